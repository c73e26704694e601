#include "platform/db/client.h"

#include "core/text_hash.h"
#include "platform/db/connection_string.h"
#include "platform/db/odbc_backend.h"
#include "platform/db/pool.h"
#include "platform/db/postgres_backend.h"
#include "platform/db/sqlite_backend.h"

namespace quillon::db {

namespace {

class NoRows : public Cursor {
 public:
  bool Next() override { return false; }
  int ColumnCount() const override { return 0; }
  const Text& ColumnName(int) const override { throw Error::SubscriptOutOfRange(); }
  Variant Value(int) const override { throw Error::NoCurrentRecord(); }
};

}  // namespace

int Cursor::FindColumn(TextView name) const {
  for (int i = 0; i < ColumnCount(); ++i) {
    if (EqualsIgnoreCase(ColumnName(i), name)) return i;
  }
  return -1;
}

Variant Cursor::Value(TextView name) const {
  int i = FindColumn(name);
  if (i < 0) {
    throw Error(
        errors::kItemNotFound,
        u"Item cannot be found in the collection corresponding to the requested name or ordinal: " + Text(name));
  }
  return Value(i);
}

Variant ConvertToDeclared(VarType type, const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return v;
  switch (type) {
    case VarType::Integer: return Variant(v.ToInteger());
    case VarType::Long: return Variant(v.ToLong());
    case VarType::Byte: return Variant(v.ToByte());
    case VarType::Double: return Variant(v.ToDouble());
    case VarType::Date: return Variant(v.ToDate());
    case VarType::Boolean: return Variant(v.ToBoolean());
    case VarType::String: return Variant(v.ToText());
    default: return v;
  }
}

std::unique_ptr<Cursor> EmptyCursor() { return std::make_unique<NoRows>(); }

namespace {
thread_local int64_t g_thread_opens = 0;
thread_local int64_t g_thread_statements = 0;

// The calling thread's armed fault (see ArmStatementFault).
struct StatementFault {
  bool armed = false;
  bool raised = false;
  int64_t nth = 0;
  int64_t counted = 0;
  Error failure{0, Text()};
};
thread_local StatementFault g_fault;

// A connection whose statements are counted for the thread, and pass the thread's
// fault counter first while a fault is armed.
class WatchedConnection : public Connection {
 public:
  explicit WatchedConnection(std::unique_ptr<Connection> inner) : inner_(std::move(inner)) {}
  std::unique_ptr<Cursor> Execute(TextView sql, const std::vector<Variant>& params) override {
    ++g_thread_statements;
    Count();
    return inner_->Execute(sql, params);
  }
  std::unique_ptr<Cursor> CallProcedure(TextView name, std::vector<ProcedureParameter>& params) override {
    ++g_thread_statements;
    Count();
    return inner_->CallProcedure(name, params);
  }
  void BeginRead() override { inner_->BeginRead(); }
  bool NeedsKeyLock(TextView table, int32_t key) const override { return inner_->NeedsKeyLock(table, key); }
  void LockKeyForWrite(TextView table, TextView key_column, int32_t key) override {
    if (!inner_->NeedsKeyLock(table, key)) return;  // nothing is sent, so nothing is counted
    ++g_thread_statements;
    Count();
    inner_->LockKeyForWrite(table, key_column, key);
  }
  void BeginTransaction() override {
    Count();
    inner_->BeginTransaction();
  }
  void Commit() override {
    Count();
    inner_->Commit();
  }
  void Rollback() override { inner_->Rollback(); }

 private:
  static void Count() {
    if (!g_fault.armed || ++g_fault.counted != g_fault.nth) return;
    g_fault.raised = true;
    throw g_fault.failure;
  }
  std::unique_ptr<Connection> inner_;
};

// The connection as Open hands it out: watched.
std::unique_ptr<Connection> Watched(std::unique_ptr<Connection> connection) {
  return std::make_unique<WatchedConnection>(std::move(connection));
}

}  // namespace

void Connection::LockKeyForWrite(TextView table, TextView key_column, int32_t key) {
  Execute(u"SELECT " + Text(key_column) + u" FROM " + Text(table) + u" WITH (UPDLOCK, HOLDLOCK) WHERE " +
              Text(key_column) + u" = ?",
          {Variant(key)});
}

void Cursor::ReadText(int index, Text& into) const {
  const Variant value = Value(index);
  into = value.IsNull() ? Text() : value.ToText();
}

bool IsTransactionConflict(const Error& e) {
  // SQL Server's numbers, which the PostgreSQL backend gives too: 1205 a deadlock's victim
  // (or a serialization failure), 3960 a snapshot's update conflict.
  return e.number() == 1205 || e.number() == 3960;
}

int64_t ThreadOpenCount() { return g_thread_opens; }

int64_t ThreadStatementCount() { return g_thread_statements; }

void ArmStatementFault(int64_t nth, const Error& failure) { g_fault = StatementFault{true, false, nth, 0, failure}; }

int64_t DisarmStatementFault() {
  g_fault.armed = false;
  return g_fault.counted;
}

bool StatementFaultRaised() { return g_fault.raised; }

Backend BackendOf(TextView connection_string) {
  const auto provider = FindConnectionValue(connection_string, u"Provider");
  if (provider && EqualsIgnoreCase(Trim(*provider), u"SQLite")) return Backend::kSqlite;
  if (provider && EqualsIgnoreCase(Trim(*provider), u"PostgreSQL")) return Backend::kPostgres;
  return Backend::kOdbc;
}

std::unique_ptr<Connection> Open(const Text& connection_string) {
  ++g_thread_opens;
  if (connection_string.find_first_not_of(u' ') == Text::npos) {  // empty or only spaces
    throw Error(errors::kConnectionClosed,
                u"The connection cannot be used to perform this operation: the connection string is empty. "
                u"Set one with Connection or pass a connection string.",
                u"quillon.db");
  }
  thread_local Text last_string;
  thread_local Backend last_backend = Backend::kOdbc;
  if (last_string.empty() || !SameText(last_string, connection_string)) {
    last_backend = BackendOf(connection_string);
    last_string = connection_string;
  }
  switch (last_backend) {
    case Backend::kSqlite: return Watched(sqlite::Open(connection_string));
    case Backend::kPostgres: return Watched(postgres::Open(connection_string));
    case Backend::kOdbc: break;
  }
  return Watched(odbc::Open(connection_string));
}

void ClearPools() { HandlePool::Instance().Clear(); }

int OpenHandleCount() { return NativeHandle::LiveCount(); }

}  // namespace quillon::db
