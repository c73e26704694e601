// The embedded backend's connection: running batches and procedures on a pooled handle.
#include "platform/db/sqlite_backend.h"

#include <cstring>
#include <functional>

#include "core/text_hash.h"
#include "platform/db/connection_string.h"
#include "platform/db/materialised_cursor.h"
#include "platform/db/recycled.h"
#include "platform/db/sqlite_collation.h"
#include "platform/db/sqlite_cursor.h"
#include "platform/db/sqlite_functions.h"
#include "platform/db/sqlite_handle.h"

namespace quillon::db::sqlite {

namespace {

// A parameter's or marker's name without its leading '@' (a view of it: binding costs
// no copy of any name).
TextView StripAt(TextView name) { return !name.empty() && name[0] == u'@' ? name.substr(1) : name; }

// Whether a result's column names an output parameter (or is RETURN_VALUE, the
// return value's).
bool NamesOutput(const Text& column, const ProcedureParameter& p) {
  if (p.direction == ParameterDirection::Input) return false;
  if (p.direction == ParameterDirection::ReturnValue && EqualsIgnoreCase(column, u"RETURN_VALUE")) return true;
  return EqualsIgnoreCase(StripAt(p.name), StripAt(column));
}

// Equal code unit for code unit.
bool SameUnits(TextView a, TextView b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// For each marker of a procedure's statement, the position of the parameter of its name
// in `params` (the last of a name).
void FindNamedParameters(PreparedStatement& st, const std::vector<ProcedureParameter>& params) {
  st.bound_names.clear();
  st.bound_from.clear();
  for (int k = 1; k <= st.stmt.parameter_count(); ++k) {
    const TextView wanted = StripAt(st.parameters[static_cast<size_t>(k - 1)]);
    size_t found = params.size();
    for (size_t j = 0; j < params.size(); ++j) {
      const TextView name = StripAt(params[j].name);
      if (SameUnits(name, wanted) || EqualsIgnoreCase(name, wanted)) found = j;  // mostly written alike
    }
    if (found == params.size()) {
      throw Error(errors::kServerUndeclaredVariable, u"Must declare the scalar variable \"@" + Text(wanted) + u"\".",
                  kSource);
    }
    st.bound_from.push_back(found);
  }
  for (const auto& p : params) st.bound_names.push_back(p.name);
}

// Binds a statement of a procedure's body: its parameters by name.
void BindNamedParameters(PreparedStatement& st, const std::vector<ProcedureParameter>& params) {
  bool same =
      st.bound_names.size() == params.size() && st.bound_from.size() == static_cast<size_t>(st.stmt.parameter_count());
  for (size_t j = 0; same && j < params.size(); ++j) same = SameUnits(st.bound_names[j], params[j].name);
  if (!same) FindNamedParameters(st, params);
  for (size_t k = 0; k < st.bound_from.size(); ++k)
    BindKept(st, static_cast<int>(k) + 1, params[st.bound_from[k]].value);
}

// A result whose every column names an output parameter (or RETURN_VALUE) sets them.
bool AssignsOutputs(PreparedStatement& st, const std::vector<ProcedureParameter>& params) {
  const int n = st.stmt.column_count();
  if (n == 0) return false;
  for (int c = 0; c < n; ++c) {
    const Text& column = st.names[static_cast<size_t>(c)];
    bool matched = false;
    for (const auto& p : params) matched = matched || NamesOutput(column, p);
    if (!matched) return false;
  }
  return true;
}

// The output parameters from such a result's current row.
void TakeOutputs(PreparedStatement& st, std::vector<ProcedureParameter>& params) {
  for (int c = 0; c < st.stmt.column_count(); ++c) {
    const Text& column = st.names[static_cast<size_t>(c)];
    const Variant v = ColumnValue(st.stmt.get(), c, st.kinds[static_cast<size_t>(c)]);
    for (auto& p : params) {
      if (NamesOutput(column, p)) p.value = ConvertToDeclared(p.type, v);
    }
  }
}

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(std::shared_ptr<NativeHandle> handle) : owner_(std::move(handle)) {}

  // A connection is made and released for every statement outside a call: its memory is
  // the thread's recycled block.
  static void* operator new(size_t size) {
    return size == sizeof(SqliteConnection) ? RecycledBlocks<sizeof(SqliteConnection)>::Take() : ::operator new(size);
  }
  static void operator delete(void* block, size_t size) noexcept {
    if (size == sizeof(SqliteConnection)) {
      RecycledBlocks<sizeof(SqliteConnection)>::Give(block);
    } else {
      ::operator delete(block);
    }
  }

  std::unique_ptr<Cursor> Execute(TextView sql, const std::vector<Variant>& params) override {
    Handle& h = handle();
    std::shared_ptr<PreparedBatch> batch = h.Prepare(sql);
    CheckParameterCount(*batch, params.size());
    h.scope_identity.reset();
    size_t next = 0;
    auto bind = [&](PreparedStatement& st) {
      for (int k = 1; k <= st.stmt.parameter_count(); ++k) BindKept(st, k, params[next++]);
    };
    return Run(
        batch, bind, [](PreparedStatement&) { return false; }, [](PreparedStatement&) {});
  }

  // A statement of one result read in place: bound, stepped to its first row, its first
  // value read and the statement reset, with no cursor made. Anything else (a batch of
  // several statements, one without columns) runs as Execute runs it.
  bool FirstText(TextView sql, std::span<const Variant> params, Text& into) override {
    Handle& h = handle();
    std::shared_ptr<PreparedBatch> batch = h.Prepare(sql);
    if (batch->statements.size() != 1 || batch->statements[0].stmt.column_count() == 0) {
      return Connection::FirstText(sql, params, into);
    }
    CheckParameterCount(*batch, params.size());
    h.scope_identity.reset();
    PreparedStatement& st = batch->statements[0];
    if (batch->writes) h.RequireCurrentFile();
    if (st.meta.uses_information_schema) h.RefreshInformationSchema();
    ResetGuard guard(st.stmt);
    h.Running(st);
    for (int k = 1; k <= st.stmt.parameter_count(); ++k) BindKept(st, k, params[static_cast<size_t>(k - 1)]);
    const bool has_row = st.stmt.Step();
    KeepColumnsCurrent(st);
    if (!has_row) return false;
    ReadFirstText(st, into);
    return true;
  }

  std::unique_ptr<Cursor> CallProcedure(TextView name, std::vector<ProcedureParameter>& params) override {
    Handle& h = handle();
    const Text* body = h.ProcedureBody(name);
    if (body == nullptr) {
      throw Error(errors::kServerNoSuchProcedure, u"Could not find stored procedure '" + Text(name) + u"'.", kSource);
    }
    std::shared_ptr<PreparedBatch> batch = h.Prepare(*body);
    h.scope_identity.reset();
    for (auto& p : params) {
      if (p.direction == ParameterDirection::ReturnValue) p.value = Variant(static_cast<int32_t>(0));
    }
    const auto bind_named = [&](PreparedStatement& st) { BindNamedParameters(st, params); };
    const auto assigns_outputs = [&](PreparedStatement& st) { return AssignsOutputs(st, params); };
    const auto take_outputs = [&](PreparedStatement& st) { TakeOutputs(st, params); };
    return Run(batch, bind_named, assigns_outputs, take_outputs);
  }

  void BeginTransaction() override {
    handle().RequireCurrentFile();
    handle().Run(Control::BeginImmediate);
  }
  // BEGIN IMMEDIATE takes the database's write lock: no other writer runs beside it.
  void LockKeyForWrite(TextView, TextView, int32_t) override {}
  bool NeedsKeyLock(TextView, int32_t) const override { return false; }
  void BeginRead() override { handle().Run(Control::Begin); }
  // A deferred transaction reads one snapshot (from its first read) and locks nothing.
  bool BeginSnapshot() override {
    BeginRead();
    return true;
  }
  void Commit() override { handle().Run(Control::Commit); }
  void Rollback() override {
    Handle& h = handle();
    if (sqlite3_get_autocommit(h.db()) != 0) return;
    h.RolledBack();
    h.Run(Control::Rollback);
  }

 private:
  // The unchecked cast relies on Open, whose factory makes Handle objects for the keys it interns.
  Handle& handle() { return static_cast<Handle&>(*owner_); }

  static void CheckParameterCount(const PreparedBatch& batch, size_t given) {
    if (batch.parameter_count == static_cast<int>(given)) return;
    throw Error(errors::kInvalidProcedureCall,
                u"The statement has " + DecimalText(batch.parameter_count) + u" parameter markers but " +
                    DecimalText(static_cast<int64_t>(given)) + u" values were given",
                kSource);
  }

  // Runs the statements of a batch in order and returns the first result set that has
  // columns: streamed when it comes from the last statement, read into memory otherwise.
  // Results that set output parameters are taken by `take_output` instead.
  template <typename BindFn, typename IsOutputFn, typename TakeOutputFn>
  std::unique_ptr<Cursor> Run(const std::shared_ptr<PreparedBatch>& batch, BindFn bind, IsOutputFn is_output,
                              TakeOutputFn take_output) {
    Handle& h = handle();
    if (batch->writes) h.RequireCurrentFile();
    std::unique_ptr<Cursor> result;
    for (size_t i = 0; i < batch->statements.size(); ++i) {
      PreparedStatement& st = batch->statements[i];
      if (st.meta.uses_information_schema) h.RefreshInformationSchema();
      const bool last = i + 1 == batch->statements.size();
      const bool has_columns = st.stmt.column_count() > 0;
      h.Running(st);
      if (last && has_columns && !result && !is_output(st)) {
        batch->busy = true;
        bool has_row = false;
        try {
          bind(st);
          has_row = st.stmt.Step();
          KeepColumnsCurrent(st);
        } catch (...) {
          st.stmt.Reset();
          batch->busy = false;
          throw;
        }
        return std::make_unique<StreamingCursor>(owner_, batch, &st, has_row);
      }
      ResetGuard guard(st.stmt);
      bind(st);
      const bool has_row = st.stmt.Step();
      KeepColumnsCurrent(st);
      if (has_columns && !result && !is_output(st)) {
        result = std::make_unique<MaterialisedCursor>(st.names, ReadAllRows(st, has_row));
        continue;
      }
      if (has_columns && has_row && is_output(st)) take_output(st);
      if (has_row) st.stmt.Finish();
      if (!has_columns && st.meta.is_insert && sqlite3_changes(h.db()) > 0) {
        h.scope_identity = sqlite3_last_insert_rowid(h.db());
      }
    }
    return result ? std::move(result) : EmptyCursor();
  }

  std::shared_ptr<NativeHandle> owner_;
};

// The path is a file name, or a SQLite URI when memory is set.
struct Target {
  std::string path;
  bool memory = false;
};

// Accepts either spelling of the key, "Data Source" first. A missing or blank value is an error
// whose text leaves password values out.
Target TargetOf(const Text& connection_string) {
  auto source = FindConnectionValue(connection_string, u"Data Source");
  if (!source) source = FindConnectionValue(connection_string, u"DataSource");
  if (!source || Trim(*source).empty()) {
    throw Error(
        errors::kInvalidProcedureCall,
        u"The embedded database connection string has no Data Source: " + WithoutPasswordValues(connection_string),
        kSource);
  }
  Target t;
  if (*source == u":memory:") {
    t.memory = true;
    // The name is derived from the whole connection string, so handles opened with the same string
    // reach the same shared-cache database.
    t.path = "file:quillon-memory-" + std::to_string(std::hash<std::string>{}(ToUtf8(connection_string))) +
             "?mode=memory&cache=shared";
  } else {
    t.path = ToUtf8(*source);
  }
  return t;
}

}  // namespace

void RegisterDialectFunctions(sqlite3* db) {
  RegisterFunctions(db, nullptr);
  RegisterCollation(db);
}

std::unique_ptr<Connection> Open(const Text& connection_string) {
  // Pages use one connection string for many statements: keep its reading per thread.
  thread_local struct {
    Text connection_string;
    const HandlePool::Key* key = nullptr;
    Target target;
  } last;
  if (last.key == nullptr || !SameText(last.connection_string, connection_string)) {
    // The string is stored last: if TargetOf throws, the remembered string, key and target still
    // belong together and the next call reads the new string again.
    last.target = TargetOf(connection_string);
    // The prefix keeps these keys apart from those another backend may intern for the same string.
    last.key = HandlePool::Instance().Intern("sqlite:" + ToUtf8(connection_string));
    last.connection_string = connection_string;
  }
  // The factory runs only when the pool has no idle handle for the key, and within this call, so
  // capturing by reference is sound.
  auto handle = HandlePool::Instance().Acquire(last.key, [&] {
    try {
      return std::unique_ptr<NativeHandle>(std::make_unique<Handle>(last.target.path, last.target.memory));
    } catch (const Error& e) {
      // The file name may come from the string: keep any password of it out of the message.
      throw Error(e.number(), WithoutPasswordsIn(e.description(), connection_string), e.source());
    }
  });
  return std::make_unique<SqliteConnection>(std::move(handle));
}

}  // namespace quillon::db::sqlite
