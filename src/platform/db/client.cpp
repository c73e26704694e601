/*
 * Picks the database backend for a connection string and supplies the behaviour that backends
 * share. Open rejects a blank string, reads the provider, asks the matching backend for a
 * connection and passes it through the installed decorator, if there is one. The base Cursor and
 * Connection methods are built on the virtual calls a backend implements, so a backend overrides
 * them only where it can do better. The decorator is shared by the whole process, while the last
 * parsed string is remembered per thread.
 */
#include "platform/db/client.h"

#include <atomic>

#include "core/text_hash.h"
#include "platform/db/connection_string.h"
#include "platform/db/odbc_backend.h"
#include "platform/db/pool.h"
#include "platform/db/postgres_backend.h"
#include "platform/db/sqlite_backend.h"
#include "platform/db/testing.h"

namespace quillon::db {

namespace {

// Next is false from the first call, so a read loop ends at once; asking for a column name or a
// value throws instead.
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
    // When two columns share a name, the lower index wins.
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

// A type without a case here comes back unconverted.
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

std::atomic<ConnectionDecorator> g_decorator{nullptr};

// The connection as Open hands it out: decorated, when a decorator is installed.
std::unique_ptr<Connection> Decorated(std::unique_ptr<Connection> connection) {
  // Loaded once into a local, so the null test and the call use the same pointer even if another
  // thread installs a decorator in between.
  const ConnectionDecorator decorator = g_decorator.load(std::memory_order_relaxed);
  return decorator != nullptr ? decorator(std::move(connection)) : std::move(connection);
}

}  // namespace

// The key is bound as a parameter, but the table and column names are joined into the statement as
// they stand. The rows are not read: running the statement takes the lock.
void Connection::LockKeyForWrite(TextView table, TextView key_column, int32_t key) {
  Execute(u"SELECT " + Text(key_column) + u" FROM " + Text(table) + u" WITH (UPDLOCK, HOLDLOCK) WHERE " +
              Text(key_column) + u" = ?",
          {Variant(key)});
}

bool Connection::FirstText(TextView sql, std::span<const Variant> params, Text& into) {
  std::unique_ptr<Cursor> rows = Execute(sql, std::vector<Variant>(params.begin(), params.end()));
  // Both tests come before the read, which is what leaves the buffer untouched when there is no
  // value.
  if (rows->ColumnCount() == 0 || !rows->Next()) return false;
  rows->ReadText(0, into);
  return true;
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

// Affects only connections opened afterwards; a null pointer turns decoration off.
void InstallConnectionDecorator(ConnectionDecorator decorator) { g_decorator.store(decorator); }

// A missing or unrecognised Provider is not an error: it selects ODBC.
Backend BackendOf(TextView connection_string) {
  const auto provider = FindConnectionValue(connection_string, u"Provider");
  if (provider && EqualsIgnoreCase(Trim(*provider), u"SQLite")) return Backend::kSqlite;
  if (provider && EqualsIgnoreCase(Trim(*provider), u"PostgreSQL")) return Backend::kPostgres;
  return Backend::kOdbc;
}

std::unique_ptr<Connection> Open(const Text& connection_string) {
  if (connection_string.find_first_not_of(u' ') == Text::npos) {  // empty or only spaces
    throw Error(errors::kConnectionClosed,
                u"The connection cannot be used to perform this operation: the connection string is empty. "
                u"Set one with Connection or pass a connection string.",
                u"quillon.db");
  }
  thread_local Text last_string;
  thread_local Backend last_backend = Backend::kOdbc;
  // Blank strings were rejected above, so an empty last_string means this thread has parsed
  // nothing yet. Repeated opens with one string skip the parse.
  if (last_string.empty() || !SameText(last_string, connection_string)) {
    last_backend = BackendOf(connection_string);
    last_string = connection_string;
  }
  switch (last_backend) {
    case Backend::kSqlite: return Decorated(sqlite::Open(connection_string));
    case Backend::kPostgres: return Decorated(postgres::Open(connection_string));
    case Backend::kOdbc: break;
  }
  return Decorated(odbc::Open(connection_string));
}

void ClearPools() { HandlePool::Instance().Clear(); }

}  // namespace quillon::db
