// Database creation and the procedure loader of the embedded backend (declared in
// sqlite_backend.h).
#include "platform/db/sqlite_backend.h"
#include "platform/db/sqlite_handle.h"
#include "platform/db/sqlite_schema.h"

namespace quillon::db::sqlite {

// Reads line by line. Text before the first marker, or between "-- end" and the next marker,
// belongs to no procedure and is skipped.
std::vector<std::pair<std::string, std::string>> ParseProcedures(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string marker = "-- procedure:";
  std::string name, body;
  bool in_body = false;
  size_t pos = 0;
  // Closes the procedure being collected, if there is one, with trailing blanks and line breaks
  // removed. It may be called at any time, so a marker, "-- end" and the end of the text all use
  // it.
  auto finish = [&]() {
    if (in_body) {
      while (!body.empty() && (body.back() == '\n' || body.back() == '\r' || body.back() == ' ')) body.pop_back();
      out.emplace_back(name, body);
    }
    in_body = false;
    body.clear();
  };
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // Drops the '\r' of a CRLF file, so markers compare equal and bodies hold plain '\n' breaks.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(marker, 0) == 0) {
      finish();
      name = ToUtf8(Trim(FromUtf8(line.substr(marker.size()))));
      // A marker without a name starts nothing; its lines are skipped.
      in_body = !name.empty();
    } else if (line == "-- end") {
      finish();
    } else if (in_body) {
      body += line + "\n";
    }
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  finish();
  return out;
}

void CreateDatabase(const std::string& path, const std::string& schema_sql, const std::string& procedures_sql,
                    const std::string& sample_sql) {
  Database database(path, false, true);
  sqlite3* db = database.get();
  // The schema runs before the transaction opens; the steps after it succeed or are undone
  // together.
  Exec(db, schema_sql);
  Exec(db, "BEGIN IMMEDIATE");
  try {
    // The inner SELECT finds the reference of a procedure already installed, so replacing its body
    // keeps its number.
    Statement ins(db,
                  "INSERT OR REPLACE INTO sql_procedure (sql_procedure_ref, procedure_name, procedure_body) "
                  "VALUES ((SELECT sql_procedure_ref FROM sql_procedure WHERE procedure_name = ?1), ?1, ?2)");
    for (const auto& [name, body] : ParseProcedures(procedures_sql)) {
      ins.BindText(1, name);
      ins.BindText(2, body);
      try {
        ins.Finish();
      } catch (const Error& e) {
        throw Error(e.number(), e.description() + u": installing procedure " + FromUtf8(name), e.source());
      }
      // SQLite refuses new bindings on a statement that has not been reset.
      ins.Reset();
    }
    // The triggers come before the sample rows so that they apply to those rows too.
    EnsureDateTriggers(db);
    if (!sample_sql.empty()) Exec(db, sample_sql);
    Exec(db, "COMMIT");
  } catch (...) {
    // Called directly with its result ignored, so a failing rollback cannot hide the error being
    // rethrown.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace quillon::db::sqlite
