#include "platform/db/client.h"

#include "platform/db/connection_string.h"
#include "platform/db/odbc_backend.h"
#include "platform/db/pool.h"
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
}  // namespace

int64_t ThreadOpenCount() { return g_thread_opens; }

std::unique_ptr<Connection> Open(const Text& connection_string) {
  ++g_thread_opens;
  if (Trim(connection_string).empty()) {
    throw Error(errors::kConnectionClosed,
                u"The connection cannot be used to perform this operation: the connection string is empty. "
                u"Set one with Connection or pass a connection string.",
                u"quillon.db");
  }
  thread_local Text last_string;
  thread_local bool last_is_sqlite = false;
  if (last_string.empty() || last_string != connection_string) {
    auto provider = FindConnectionValue(connection_string, u"Provider");
    last_is_sqlite = provider && EqualsIgnoreCase(Trim(*provider), u"SQLite");
    last_string = connection_string;
  }
  if (last_is_sqlite) return sqlite::Open(connection_string);
  return odbc::Open(connection_string);
}

void ClearPools() { HandlePool::Instance().Clear(); }

int OpenHandleCount() { return NativeHandle::LiveCount(); }

}  // namespace quillon::db
