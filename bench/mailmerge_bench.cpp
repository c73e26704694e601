// BuildEmailText beside the raw work it must do, on a database of 1,000 members, each
// with one e-mail row, and a merge group of five fields:
//
//   BM_BuildEmailText_OneRecipient/R   one recipient's text with the five fields; R = 1:
//                                      clearSqlMergeObj True (the group's statements read
//                                      again on every call, as a new object does), R = 0:
//                                      the list loaded once
//   BM_Raw_OneRecipient                the e-mail row query, the member query and the five
//                                      field statements through raw prepared sqlite3
//                                      statements on one open handle (prepared once), and
//                                      the same replacements on a plain string
//   BM_BuildEmailText_AllRecipients/R  the same text merged for each of the 1,000 members
//   BM_Raw_AllRecipients               the raw work for 1,000: the field statements differ
//                                      per member (the reference is in their text), so
//                                      each is prepared, stepped and finalised
//
// Every raw step's result is checked; a failure stops the case with an error.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "general/database.h"
#include "general/session_state.h"
#include "mailmerge/mailmerge.h"
#include "platform/db/client.h"
#include "platform/db/database_setup.h"
#include "platform/db/sqlite_backend.h"
#include "platform/db/testing.h"

namespace {

using quillon::Text;

constexpr int kMembers = 1000;
constexpr int kGroup = 1;

struct Field {
  const char* key;
  const char* sql;  // with [/MEM] where the member reference goes
};

const Field kFields[] = {
    {"[FIRSTNAME]",
     "SELECT i.known_as FROM member m INNER JOIN individual i ON i.individual_ref = m.individual_ref WHERE "
     "m.member_ref = [/MEM]"},
    {"[SURNAME]",
     "SELECT i.surname FROM member m INNER JOIN individual i ON i.individual_ref = m.individual_ref WHERE "
     "m.member_ref = [/MEM]"},
    {"[SALUTATION]",
     "SELECT i.salutation FROM member m INNER JOIN individual i ON i.individual_ref = m.individual_ref WHERE "
     "m.member_ref = [/MEM]"},
    {"[MEMBERNO]", "SELECT m.member_ref FROM member m WHERE m.member_ref = [/MEM]"},
    {"[COMPANY]",
     "SELECT o.company_name FROM member m INNER JOIN contact c ON c.individual_ref = m.individual_ref INNER JOIN "
     "organisation o ON o.organisation_ref = c.organisation_ref WHERE m.member_ref = [/MEM] AND c.valid_to IS NULL"},
};

const char kBody[] =
    "Dear [SALUTATION],\r\n\r\nYour membership [MEMBERNO] is due for renewal. [FIRSTNAME] [SURNAME] of [COMPANY], "
    "please renew before the end of the month.\r\n";

const char kEmailRowSql[] =
    "SELECT ifnull(individual_ref, 0), ifnull(organisation_ref, 0) FROM email WHERE email_ref = ?";
const char kMemberSql[] = "SELECT member_ref FROM member WHERE individual_ref = ?";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string Quoted(const std::string& sql) { return "'" + Replace(sql, "'", "''") + "'"; }

struct BenchDatabase {
  std::string path;
  Text connection_string;

  BenchDatabase() {
    path = "/tmp/quillon-mailmerge-bench-" + std::to_string(getpid()) + ".db";
    Remove();
    quillon::db::CreateEmbeddedDatabase(path, false);
    connection_string = u"Provider=SQLite;Data Source=" + quillon::FromUtf8(path);
    std::string sql =
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
        "INSERT INTO individual (individual_ref, forenames, surname, known_as, salutation) "
        "SELECT i, 'Forename' || i, 'Surname' || i, 'Known' || i, 'Dr Surname' || i FROM n;"
        "INSERT INTO organisation (organisation_ref, company_name) VALUES (1, 'Hartley & Webb Consulting Ltd');"
        "INSERT INTO member (member_ref, individual_ref) SELECT individual_ref + 5000, individual_ref FROM "
        "individual;"
        "INSERT INTO contact (organisation_ref, individual_ref) SELECT 1, individual_ref FROM individual;"
        "INSERT INTO email (email_ref, individual_ref, email_address) SELECT individual_ref, individual_ref, "
        "'member' || individual_ref || '@example.com' FROM individual;";
    int ref = 1;
    for (const Field& f : kFields) {
      sql += "INSERT INTO web_mailmerge (web_mailmerge_ref, merge_field, merge_description, merge_sql) VALUES (" +
             std::to_string(ref) + ", '" + f.key + "', '" + f.key + "', " + Quoted(f.sql) + ");" +
             "INSERT INTO web_mailmerge_permission (web_mailmerge_ref, web_mailmerge_group_ref) VALUES (" +
             std::to_string(ref) + ", " + std::to_string(kGroup) + ");";
      ++ref;
    }
    sql += "COMMIT;";
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    quillon::db::sqlite::RegisterDialectFunctions(db);
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "bench data: %s\n", error ? error : "?");
      sqlite3_free(error);
    }
    sqlite3_close(db);
  }
  ~BenchDatabase() {
    quillon::db::ClearPools();
    Remove();
  }
  void Remove() const {
    for (const char* s : {"", "-wal", "-shm"}) unlink((path + s).c_str());
  }
};

BenchDatabase& Database() {
  static BenchDatabase db;
  return db;
}

// One recipient through the library.
Text Merge(quillon::MailMerge& merge, int32_t email) {
  Text body = quillon::FromUtf8(kBody);
  int32_t group = kGroup;
  quillon::Boolean skip = quillon::kTrue;
  Text connection;
  quillon::CallScope call;  // as the host runs every member it invokes
  return merge.BuildEmailText(body, email, group, skip, connection);
}

void UseDatabase() {
  quillon::SessionState& s = quillon::Session();
  s = quillon::SessionState();
  s.ConnectionString = Database().connection_string;
}

void BM_BuildEmailText_OneRecipient(benchmark::State& state) {
  UseDatabase();
  quillon::MailMerge merge;
  if (Merge(merge, 1).empty()) state.SkipWithError("the merge came back empty");
  merge.clearSqlMergeObj = state.range(0) != 0 ? quillon::kTrue : quillon::kFalse;
  const int64_t opens = quillon::db::ThreadOpenCount();
  for (auto _ : state) {
    Text out = Merge(merge, 1);
    benchmark::DoNotOptimize(out);
  }
  state.counters["db_visits"] =
      static_cast<double>(quillon::db::ThreadOpenCount() - opens) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BuildEmailText_OneRecipient)->Arg(1)->Arg(0);

// A prepared statement on the raw handle; every step checked.
class Raw {
 public:
  Raw(sqlite3* db, const std::string& sql, benchmark::State& state) : state_(state) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
  }
  ~Raw() { sqlite3_finalize(stmt_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  void Bind(int value) {
    if (sqlite3_bind_int(stmt_, 1, value) != SQLITE_OK) Fail("bind");
  }
  // Steps to the first row: true with a row, false without one.
  bool Row() {
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail("step");
    return rc == SQLITE_ROW;
  }
  int Int(int column) { return sqlite3_column_int(stmt_, column); }
  // The first column as the merge takes it: its text, or "" for none.
  std::string Text0() {
    const unsigned char* t = sqlite3_column_text(stmt_, 0);
    return t == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(t));
  }
  void Reset() {
    if (sqlite3_reset(stmt_) != SQLITE_OK) Fail("reset");
    sqlite3_clear_bindings(stmt_);
  }

 private:
  void Fail(const char* what) {
    if (!failed_) state_.SkipWithError(what);
    failed_ = true;
  }
  sqlite3_stmt* stmt_ = nullptr;
  benchmark::State& state_;
  bool failed_ = false;
};

sqlite3* OpenRaw(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(Database().path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    state.SkipWithError("open");
  }
  quillon::db::sqlite::RegisterDialectFunctions(db);  // the text columns' collation
  return db;
}

// The member of an e-mail row through the two prepared queries; 0 when none.
int RawMember(Raw& email_row, Raw& member, int email, benchmark::State& state) {
  email_row.Bind(email);
  if (!email_row.Row()) state.SkipWithError("no e-mail row");
  const int individual = email_row.Int(0);
  email_row.Reset();
  member.Bind(individual);
  const int ref = member.Row() ? member.Int(0) : 0;
  member.Reset();
  return ref;
}

// One field's value put into the text; an empty value fails the check.
void RawReplace(std::string& body, const char* key, Raw& field, benchmark::State& state) {
  if (!field.Row()) state.SkipWithError("a field found nothing");
  body = Replace(body, key, field.Text0());
  field.Reset();
}

void BM_Raw_OneRecipient(benchmark::State& state) {
  sqlite3* db = OpenRaw(state);
  {
    Raw email_row(db, kEmailRowSql, state), member(db, kMemberSql, state);
    const int member_ref = RawMember(email_row, member, 1, state);
    std::vector<std::unique_ptr<Raw>> fields;
    for (const Field& f : kFields) {
      fields.push_back(std::make_unique<Raw>(db, Replace(f.sql, "[/MEM]", std::to_string(member_ref)), state));
    }
    // The same text as the library's.
    UseDatabase();
    quillon::MailMerge merge;
    std::string expected = quillon::ToUtf8(Merge(merge, 1));
    for (auto _ : state) {
      std::string body = kBody;
      benchmark::DoNotOptimize(RawMember(email_row, member, 1, state));
      for (size_t i = 0; i < fields.size(); ++i) RawReplace(body, kFields[i].key, *fields[i], state);
      if (body != expected) state.SkipWithError("the raw text differs from the merge");
      benchmark::DoNotOptimize(body);
    }
  }
  sqlite3_close(db);
}
BENCHMARK(BM_Raw_OneRecipient);

void BM_BuildEmailText_AllRecipients(benchmark::State& state) {
  UseDatabase();
  quillon::MailMerge merge;
  if (Merge(merge, 1).empty()) state.SkipWithError("the merge came back empty");
  merge.clearSqlMergeObj = state.range(0) != 0 ? quillon::kTrue : quillon::kFalse;
  for (auto _ : state) {
    for (int32_t email = 1; email <= kMembers; ++email) {
      Text out = Merge(merge, email);
      if (out.empty()) state.SkipWithError("a merge came back empty");
      benchmark::DoNotOptimize(out);
    }
  }
  state.counters["recipients"] = kMembers;
}
BENCHMARK(BM_BuildEmailText_AllRecipients)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_Raw_AllRecipients(benchmark::State& state) {
  sqlite3* db = OpenRaw(state);
  {
    Raw email_row(db, kEmailRowSql, state), member(db, kMemberSql, state);
    for (auto _ : state) {
      for (int email = 1; email <= kMembers; ++email) {
        std::string body = kBody;
        const std::string member_ref = std::to_string(RawMember(email_row, member, email, state));
        for (const Field& f : kFields) {
          Raw field(db, Replace(f.sql, "[/MEM]", member_ref), state);
          RawReplace(body, f.key, field, state);
        }
        benchmark::DoNotOptimize(body);
      }
    }
  }
  sqlite3_close(db);
  state.counters["recipients"] = kMembers;
}
BENCHMARK(BM_Raw_AllRecipients)->Unit(benchmark::kMillisecond);

}  // namespace
