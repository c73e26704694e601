/*
 * Gives a test its own database, either a SQLite file in the temporary folder or a PostgreSQL
 * database copied from a template. The constructor creates it, opens a direct connection for the
 * test's own SQL, and builds the connection string that Use puts in the session for the library.
 * Exec, Rows and the trigger helpers run on that direct connection, apart from the library's
 * pooled ones, and report SQL errors as test failures instead of throwing. The destructor closes
 * the direct connection, empties the pools and only then removes the database.
 */
#include "support/test_database.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace quillon::testing {
namespace {

constexpr Oid kBoolOid = 16;  // PostgreSQL's boolean type

// The cluster ctest starts for this build tree (scripts/pg-test-cluster).
#ifdef QUILLON_TEST_PG_CLUSTER
constexpr const char* kBuildTreeCluster = QUILLON_TEST_PG_CLUSTER;
#else
// Empty means no cluster is known, which Connect reports instead of letting libpq pick a default
// host.
constexpr const char* kBuildTreeCluster = "";
#endif

// A variable set to the empty string counts as unset and gives the fallback.
std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? std::string(value) : std::string(fallback);
}

// Works byte by byte. The cast to unsigned char is needed because tolower is undefined for a
// negative char other than EOF.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Where the PostgreSQL cluster is and who to be there.
struct Cluster {
  std::string host = Env("QUILLON_TEST_PG_HOST", kBuildTreeCluster);
  std::string port = Env("QUILLON_TEST_PG_PORT", "5432");
  std::string user = Env("QUILLON_TEST_PG_USER", "quillon");
  std::string template_name = Env("QUILLON_TEST_PG_TEMPLATE", "quillon_template");
};

// The environment is read once, at the first call; later changes to it in the same process have no
// effect.
const Cluster& PgCluster() {
  static const Cluster cluster;
  return cluster;
}

void IgnoreNotice(void*, const char*) {}

// A connection to one database of the cluster; nullptr (and a test failure) when it cannot be made.
PGconn* Connect(const std::string& database) {
  const Cluster& c = PgCluster();
  if (c.host.empty()) {
    ADD_FAILURE() << "QUILLON_TEST_DATABASE=postgresql needs QUILLON_TEST_PG_HOST (the cluster's socket folder or "
                     "host; scripts/pg-test-cluster starts one)";
    return nullptr;
  }
  // A lock the library holds is waited for, as the embedded database's busy timeout does.
  const char* keys[] = {"host", "port", "user", "dbname", "application_name", "options", nullptr};
  // Matched to the keys by position, so an entry added to one array needs its partner in the
  // other, before the closing nullptr.
  const char* values[] = {c.host.c_str(),  c.port.c_str(),        c.user.c_str(), database.c_str(),
                          "quillon-tests", "-c lock_timeout=30s", nullptr};
  // The 0 keeps libpq from expanding a database name that looks like a connection string.
  PGconn* conn = PQconnectdbParams(keys, values, 0);
  if (PQstatus(conn) != CONNECTION_OK) {
    ADD_FAILURE() << "cannot reach database " << database << " on " << c.host << ": " << PQerrorMessage(conn);
    // libpq hands back an object even when the connection fails. It has to be released, but only
    // after its error message has been read.
    PQfinish(conn);
    return nullptr;
  }
  // Without this, libpq prints server notices to stderr among the test output.
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  return conn;
}

// A statement on `conn`; false (and the server's message in `why`) when it fails.
bool RunOn(PGconn* conn, const std::string& sql, std::string* why = nullptr, std::string* state = nullptr) {
  if (conn == nullptr) {
    if (why != nullptr) *why = "no connection";
    return false;
  }
  // PQexec accepts several statements in one string and, without explicit transaction commands,
  // runs them as one transaction; Refuse relies on this to send a function and its trigger
  // together.
  PGresult* result = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
  if (!ok) {
    if (why != nullptr) *why = PQerrorMessage(conn);
    // The code belongs to the result and must be copied before PQclear. It is null when the error
    // arose in the client, and the state is then empty.
    const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (state != nullptr) *state = code != nullptr ? code : "";
  }
  PQclear(result);
  return ok;
}

// The connection that creates and drops the tests' databases, one per process.
class Maintenance {
 public:
  static Maintenance& Instance() {
    static Maintenance instance;
    return instance;
  }
  ~Maintenance() { PQfinish(conn_); }

  // Runs under the lock because two threads may not use one PGconn at the same time. A missing or
  // broken connection is replaced before the statement, but a statement that fails is not
  // repeated.
  bool Run(const std::string& sql, std::string* why, std::string* state = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
      // PQfinish accepts null, so the first call needs no separate case.
      PQfinish(conn_);
      // Connects to the postgres database because a session cannot drop the database it is in, and
      // a template cannot be copied while other sessions are connected to it.
      conn_ = Connect("postgres");
    }
    return RunOn(conn_, sql, why, state);
  }

 private:
  std::mutex mutex_;
  PGconn* conn_ = nullptr;
};

// libpq allocates the quoted text, so it is copied and then freed with PQfreemem, which accepts
// null. If quoting fails, the result is an empty quoted name, which the server rejects.
std::string Identifier(PGconn* conn, const std::string& name) {
  char* quoted = PQescapeIdentifier(conn, name.data(), name.size());
  std::string out = quoted != nullptr ? quoted : "\"\"";
  PQfreemem(quoted);
  return out;
}

// The result already has its surrounding quotes, so callers add none.
std::string Literal(PGconn* conn, const std::string& text) {
  char* quoted = PQescapeLiteral(conn, text.data(), text.size());
  std::string out = quoted != nullptr ? quoted : "''";
  PQfreemem(quoted);
  return out;
}

// An inner double quote is doubled: a"b becomes "a""b".
std::string SqliteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// An inner single quote is doubled: it's becomes 'it''s'.
std::string SqliteLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

}  // namespace

// Only postgresql, in upper or lower case, selects that backend; another value or none gives
// SQLite. The choice is fixed for the life of the process.
Backend ConfiguredBackend() {
  static const Backend backend =
      Lower(Env("QUILLON_TEST_DATABASE", "sqlite")) == "postgresql" ? Backend::kPostgresql : Backend::kSqlite;
  return backend;
}

TestDatabase::TestDatabase(Backend backend) : backend_(backend) {
  if (backend_ == Backend::kPostgresql) {
    CreatePostgresql();
  } else {
    CreateEmbedded();
  }
}

void TestDatabase::CreateEmbedded() {
  static std::atomic<int> counter{0};
  // The process number separates test programs running at once, and the counter separates
  // databases within one: the second in process 4711 ends in quillon-test-4711-1.db.
  path_ = Env("TMPDIR", "/tmp") + "/quillon-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".db";
  // Removes what an earlier process with the same number may have left, including SQLite's
  // write-ahead log and shared-memory files, which belong to the old database. A file that does
  // not exist is no problem.
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((path_ + suffix).c_str());
  db::CreateEmbeddedDatabase(path_, false);
  connection_string_ = u"Provider=SQLite;Data Source=" + FromUtf8(path_);
  // Opened without the create flag, so a file that CreateEmbeddedDatabase failed to make is
  // reported here and not replaced by an empty one.
  if (sqlite3_open_v2(path_.c_str(), &sqlite_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path_;
  }
  // 30000 milliseconds, the same 30 seconds as lock_timeout on PostgreSQL.
  sqlite3_busy_timeout(sqlite_, 30000);
  // SQLite keeps registered functions per connection, so this one needs them as well as the
  // library's own.
  db::sqlite::RegisterDialectFunctions(sqlite_);
}

void TestDatabase::CreatePostgresql() {
  static std::atomic<int> counter{0};
  const Cluster& c = PgCluster();
  // Made only of lower-case letters, digits and underscores, so the statements below can use it
  // unquoted.
  name_ = "quillon_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  Maintenance& maintenance = Maintenance::Instance();
  // The template's name is the environment's: quoted as an identifier, by hand since
  // there is no connection to quote it with yet.
  std::string template_identifier = "\"";
  for (char ch : c.template_name) template_identifier += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  template_identifier += "\"";
  // Copied file by file: with fsync off its checkpoints cost little, and many copies at
  // once (ctest -j) finish in half the time they take written through the WAL.
  const std::string create = "CREATE DATABASE " + name_ + " TEMPLATE " + template_identifier + " STRATEGY FILE_COPY";
  std::string why, state;
  bool created = maintenance.Run(create, &why, &state);
  if (!created && state == "42P04") {  // left behind by a killed process of the same number
    // The result is not checked here: if the drop fails, the second CREATE fails too and supplies
    // the message.
    maintenance.Run("DROP DATABASE " + name_ + " WITH (FORCE)", nullptr);
    created = maintenance.Run(create, &why, &state);
  }
  if (!created) {
    ADD_FAILURE() << "cannot create the test database " << name_ << " from " << c.template_name << ": " << why;
    return;
  }
  connection_string_ = u"Provider=PostgreSQL;Host=" + FromUtf8(c.host) + u";Port=" + FromUtf8(c.port) + u";Database=" +
                       FromUtf8(name_) + u";User ID=" + FromUtf8(c.user);
  pg_ = Connect(name_);
}

TestDatabase::~TestDatabase() {
  if (backend_ == Backend::kPostgresql) {
    PQfinish(pg_);
    db::ClearPools();
    std::string why;
    // FORCE ends sessions still connected, which would otherwise block the drop; IF EXISTS covers
    // a database that was never created.
    if (!name_.empty() && !Maintenance::Instance().Run("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)", &why)) {
      ADD_FAILURE() << "cannot drop the test database " << name_ << ": " << why;
    }
    return;
  }
  sqlite3_close_v2(sqlite_);
  // The pools go before the files, since a pooled connection would keep a deleted file open.
  db::ClearPools();
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((path_ + suffix).c_str());
}

// SQLite's extended code for RAISE(ABORT) in a trigger (SQLITE_CONSTRAINT_TRIGGER). A
// RAISE EXCEPTION on PostgreSQL (SQLSTATE P0001) has no SQL Server number: the client's
// unspecified failure, its SQLSTATE in the Source.
int32_t TestDatabase::RefusedNumber() const { return backend_ == Backend::kPostgresql ? -2147467259 : 1811; }

Text TestDatabase::RefusedSource() const { return backend_ == Backend::kPostgresql ? u"PostgreSQL P0001" : u"SQLite"; }

Text TestDatabase::MissingTableSource() const {
  return backend_ == Backend::kPostgresql ? u"PostgreSQL 42P01" : u"SQLite";
}

// PostgreSQL folds unquoted names to lower case, so a table written NoSuch is reported as nosuch;
// SQLite repeats the name as written.
std::string TestDatabase::MissingTableText(const std::string& table) const {
  return backend_ == Backend::kPostgresql ? "relation \"" + Lower(table) + "\" does not exist"
                                          : "no such table: " + table;
}

void TestDatabase::Use() const {
  SessionState& s = Session();
  // The whole session state is reset first, so settings from an earlier test on this thread do not
  // carry over.
  s = SessionState();
  s.ConnectionString = connection_string_;
}

void TestDatabase::Exec(const std::string& sql) const {
  if (backend_ == Backend::kPostgresql) {
    std::string why;
    // On success the identities are moved on as well: on PostgreSQL, rows inserted with explicit
    // references do not advance the sequence, and a later insert could be given a reference
    // already in use.
    if (!RunOn(pg_, sql, &why)) {
      ADD_FAILURE() << "SQL failed: " << why << "\n" << sql;
    } else if (!RunOn(pg_, "SELECT quillon_sync_identities()", &why)) {
      ADD_FAILURE() << "the identities could not be moved on: " << why;
    }
    return;
  }
  char* err = nullptr;
  if (sqlite3_exec(sqlite_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    ADD_FAILURE() << "SQL failed: " << (err ? err : "?") << "\n" << sql;
    // SQLite allocates the message, so it is freed here; sqlite3_free accepts null.
    sqlite3_free(err);
  }
}

// Both backends give their values as text, with a null as NULL, so that one expected table serves
// for either. After a failure the result is empty.
TableRows TestDatabase::Rows(const std::string& sql) const {
  TableRows rows;
  if (backend_ == Backend::kPostgresql) {
    if (pg_ == nullptr) {
      ADD_FAILURE() << "no database to query\n" << sql;
      return rows;
    }
    // Unlike PQexec, this takes a single statement; the last 0 asks for values as text.
    PGresult* result = PQexecParams(pg_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
      ADD_FAILURE() << "query failed: " << PQerrorMessage(pg_) << "\n" << sql;
    } else {
      for (int r = 0; r < PQntuples(result); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < PQnfields(result); ++c) {
          const char* value = PQgetvalue(result, r, c);
          if (PQgetisnull(result, r, c)) {
            row.push_back("NULL");
          } else if (PQftype(result, c) == kBoolOid) {
            // PostgreSQL writes booleans as t and f; they become 1 and 0 to match the numbers
            // SQLite gives.
            row.push_back(value[0] == 't' ? "1" : "0");
          } else {
            row.push_back(value);
          }
        }
        rows.push_back(std::move(row));
      }
    }
    PQclear(result);
    return rows;
  }
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(sqlite_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "query failed: " << sqlite3_errmsg(sqlite_) << "\n" << sql;
    return rows;
  }
  while (sqlite3_step(s) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      // The pointer is valid only until the next step, so the text is copied into the row at once.
      const unsigned char* t = sqlite3_column_text(s, i);
      row.push_back(t == nullptr ? "NULL" : reinterpret_cast<const char*>(t));
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(s);
  return rows;
}

// The first column of the first row. No rows gives an empty string, while a null value gives NULL.
std::string TestDatabase::Scalar(const std::string& sql) const {
  TableRows rows = Rows(sql);
  return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

std::vector<std::string> TestDatabase::Tables() const {
  const char* query = backend_ == Backend::kPostgresql
                          ? "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema() "
                            "AND table_type = 'BASE TABLE' ORDER BY table_name"
                          : "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name";
  std::vector<std::string> names;
  for (auto& row : Rows(query)) names.push_back(std::move(row[0]));
  return names;
}

// For PostgreSQL only, as it reads the system catalogs. The table name is quoted twice because
// regclass parses its text as an identifier: Report becomes "report", then '"report"'. The columns
// come in key order, not table order, so a key on (b, a) gives b, a.
std::vector<std::string> TestDatabase::KeyColumns(const std::string& table) const {
  std::vector<std::string> keys;
  const std::string query =
      "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey) "
      "WHERE i.indrelid = " +
      Literal(pg_, Identifier(pg_, Lower(table))) +
      "::regclass AND i.indisprimary ORDER BY array_position(i.indkey::int2[], a.attnum)";
  for (auto& row : Rows(query)) keys.push_back(std::move(row[0]));
  return keys;
}

TableRows TestDatabase::RowsInOrder(const std::string& table) const {
  if (backend_ == Backend::kSqlite) return Rows("SELECT * FROM " + SqliteIdentifier(table) + " ORDER BY rowid");
  // The references count up as rows are inserted: the key orders them so.
  std::string order;
  // Two key columns a and b give ORDER BY "a", "b"; without a key the clause stays empty.
  for (const std::string& key : KeyColumns(table))
    order += (order.empty() ? " ORDER BY " : ", ") + Identifier(pg_, key);
  TableRows rows = Rows("SELECT * FROM " + Identifier(pg_, Lower(table)) + order);
  if (order.empty()) std::sort(rows.begin(), rows.end());  // no key: one order at least, for comparisons
  return rows;
}

void TestDatabase::Refuse(const std::string& event, const std::string& table, const std::string& message) const {
  if (backend_ == Backend::kSqlite) {
    // SQLite trigger names are unique in the whole database, so one table at a time can refuse; on
    // PostgreSQL they are unique per table.
    Exec("CREATE TRIGGER refuse BEFORE " + event + " ON " + SqliteIdentifier(table) + " BEGIN SELECT RAISE(ABORT, " +
         SqliteLiteral(message) + "); END;");
    return;
  }
  std::string why;
  // The message travels as a trigger argument and fills the % placeholder, so a percent sign
  // inside it is printed as it is. OR REPLACE lets a later call define the function again.
  if (!RunOn(pg_,
             "CREATE OR REPLACE FUNCTION quillon_test_refuse() RETURNS trigger LANGUAGE plpgsql AS "
             "$$BEGIN RAISE EXCEPTION '%', TG_ARGV[0]; END$$;"
             "CREATE TRIGGER refuse BEFORE " +
                 event + " ON " + Identifier(pg_, Lower(table)) +
                 " FOR EACH ROW EXECUTE FUNCTION quillon_test_refuse(" + Literal(pg_, message) + ")",
             &why)) {
    ADD_FAILURE() << "cannot refuse " << event << " on " << table << ": " << why;
  }
}

void TestDatabase::StopRefusing(const std::string& table) const {
  if (backend_ == Backend::kSqlite) {
    Exec("DROP TRIGGER refuse");
    return;
  }
  std::string why;
  // The function stays behind, ready for another Refuse, until the database is dropped.
  if (!RunOn(pg_, "DROP TRIGGER refuse ON " + Identifier(pg_, Lower(table)), &why)) {
    ADD_FAILURE() << "cannot drop the trigger on " << table << ": " << why;
  }
}

// Sets the last number used, not the next one: on PostgreSQL, setval with two arguments makes the
// next row last + 1, so 32767 leads to 32768. SQLite continues from the larger of this number and
// the highest rowid present.
void TestDatabase::SetLastIdentity(const std::string& table, int64_t last) const {
  if (backend_ == Backend::kSqlite) {
    // SQLite adds a table's row to sqlite_sequence at its first insert, so before that the update
    // changes nothing.
    Exec("UPDATE sqlite_sequence SET seq = " + std::to_string(last) + " WHERE name = " + SqliteLiteral(table));
    return;
  }
  const std::vector<std::string> keys = KeyColumns(table);
  if (keys.size() != 1) {
    ADD_FAILURE() << table << " has no single key column";
    return;
  }
  std::string why;
  // pg_get_serial_sequence parses the table argument as an identifier but takes the column name
  // literally, so only the table is quoted twice.
  if (!RunOn(pg_,
             "SELECT setval(pg_get_serial_sequence(" + Literal(pg_, Identifier(pg_, Lower(table))) + ", " +
                 Literal(pg_, keys[0]) + "), " + std::to_string(last) + ")",
             &why)) {
    ADD_FAILURE() << "cannot move the identity of " << table << ": " << why;
  }
}

}  // namespace quillon::testing
