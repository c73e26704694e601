// The server database backend's connection: batches and procedures on a pooled handle.
#include "platform/db/postgres_backend.h"

#include <algorithm>
#include <optional>

#include "core/text_hash.h"
#include "platform/db/connection_string.h"
#include "platform/db/materialised_cursor.h"
#include "platform/db/postgres_handle.h"
#include "platform/db/postgres_values.h"

namespace quillon::db::postgres {

namespace {

// The rows of one result, read from the server's result as they are asked for.
class ResultCursor : public Cursor {
 public:
  ResultCursor(Result result, std::shared_ptr<PreparedBatch> batch, const PreparedStatement* st)
      : result_(std::move(result)), batch_(std::move(batch)), st_(st), rows_(PQntuples(result_.get())) {}

  bool Next() override {
    // Stops at rows_, so calls after the end keep returning false. With two rows, row_ goes -1, 0,
    // 1, 2 and the third call is the first to fail.
    if (row_ < rows_) ++row_;
    return row_ < rows_;
  }
  int ColumnCount() const override { return static_cast<int>(st_->column_names.size()); }
  const Text& ColumnName(int index) const override {
    // Checks no row, unlike Value and ReadText, so the names can be read before the first Next and
    // also when the result has no rows.
    if (index < 0 || index >= ColumnCount()) throw Error::SubscriptOutOfRange();
    return st_->column_names[static_cast<size_t>(index)];
  }
  Variant Value(int index) const override {
    CheckColumn(index);
    // Asked first because libpq gives a NULL field as an empty string, which by itself looks the
    // same as an empty text.
    if (PQgetisnull(result_.get(), row_, index) != 0) return Variant::Null();
    return ColumnValue(PQgetvalue(result_.get(), row_, index), PQgetlength(result_.get(), row_, index),
                       st_->column_types[static_cast<size_t>(index)]);
  }
  void ReadText(int index, Text& into) const override {
    CheckColumn(index);
    // Text columns are decoded straight into the caller's buffer below; the other types take the
    // base class's way.
    if (!IsTextType(st_->column_types[static_cast<size_t>(index)])) {
      Cursor::ReadText(index, into);
      return;
    }
    if (PQgetisnull(result_.get(), row_, index) != 0) {
      into.clear();
      return;
    }
    AssignFromUtf8(into, std::string_view(PQgetvalue(result_.get(), row_, index),
                                          static_cast<size_t>(PQgetlength(result_.get(), row_, index))));
  }

 private:
  // The row is checked before the column, so a cursor not yet moved by Next, or past its end,
  // reports the missing record even when the index is wrong too.
  void CheckColumn(int index) const {
    if (row_ < 0 || row_ >= rows_) throw Error::NoCurrentRecord();
    if (index < 0 || index >= ColumnCount()) throw Error::SubscriptOutOfRange();
  }

  // Declared before rows_ because members are initialised in this order: the constructor counts
  // the rows of result_ after the parameter has been moved into it.
  Result result_;
  std::shared_ptr<PreparedBatch> batch_;  // keeps the column names and types alive
  // Points into batch_->statements, so that vector must not grow or shrink while a cursor is open.
  const PreparedStatement* st_;
  int rows_;
  int row_ = -1;
};

// The lock space of a table's keys: FNV-1a of its name in lower case.
int32_t LockSpace(TextView table) {
  // Unsigned, so the multiplication wraps instead of overflowing. Two tables whose names hash
  // alike share a lock space, which can only make a writer wait needlessly. Processes that work on
  // the same tables must agree on this hash, or their locks would not exclude each other.
  uint32_t name = 2166136261u;
  for (char16_t c : LowerCase(Text(table))) name = (name ^ c) * 16777619u;
  return static_cast<int32_t>(name);
}

// Takes off one leading @ at most: "@id" gives "id", "@@id" gives "@id".
Text StripAt(TextView name) { return Text(!name.empty() && name[0] == u'@' ? name.substr(1) : name); }

// Guards names that go into the SQL text itself, where a placeholder cannot stand. ASCII letters,
// digits and underscores pass; a quote, a space, a dot or an empty name does not.
bool IsPlainName(TextView name) {
  if (name.empty()) return false;
  for (char16_t c : name) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    if (!ok) return false;
  }
  return true;
}

// The texts of one statement's parameters, kept while the statement runs.
struct BoundValues {
  std::vector<std::optional<std::string>> texts;
  std::vector<const char*> pointers;

  void Add(std::optional<std::string> text) { texts.push_back(std::move(text)); }
  // Call this after the last Add: the pointers lead into the strings of texts, and a growing
  // vector moves those. An absent text becomes a null pointer, which libpq sends as NULL.
  const std::vector<const char*>& Pointers() {
    pointers.clear();
    for (const auto& t : texts) pointers.push_back(t ? t->c_str() : nullptr);
    return pointers;
  }
};

// One caller's hold on a pooled handle; releasing owner_ gives the handle back. Statements and
// procedures both end in Run, which turns values into parameter texts. State that outlives a call,
// such as scope_identity and locked_keys, sits on the handle, so it must be reset here before the
// next use.
class PostgresConnection : public Connection {
 public:
  explicit PostgresConnection(std::shared_ptr<NativeHandle> handle) : owner_(std::move(handle)) {}

  std::unique_ptr<Cursor> Execute(TextView sql, const std::vector<Variant>& params) override {
    return RunBatch(sql, params);
  }

  // As Execute's first value (Connection::FirstText), the values taken as they lie.
  bool FirstText(TextView sql, std::span<const Variant> params, Text& into) override {
    std::unique_ptr<Cursor> rows = RunBatch(sql, params);
    // On false `into` is left as it was. A NULL in a text column is a value: `into` is emptied and
    // the answer is true.
    if (rows->ColumnCount() == 0 || !rows->Next()) return false;
    rows->ReadText(0, into);
    return true;
  }

  // Runs the statements in order and deals out params by each one's parameter_count: with counts 2
  // and 1, the first takes params 0 and 1, the second param 2. The counts together must not exceed
  // params.size(). Statements after the one whose rows are returned still run, for their effects.
  std::unique_ptr<Cursor> RunBatch(TextView sql, std::span<const Variant> params) {
    Handle& h = handle();
    std::shared_ptr<PreparedBatch> batch = h.Prepare(sql, params.size());
    // The handle may come from an earlier batch or user, whose identity must not show up here. A
    // batch that has inserted nothing yet therefore reads Null.
    h.scope_identity.reset();
    std::unique_ptr<Cursor> result;
    size_t next = 0;
    for (PreparedStatement& st : batch->statements) {
      const size_t first = next;
      next += static_cast<size_t>(st.meta.parameter_count);
      if (st.meta.selects_identity) {
        // Answered from the handle without asking the server, with the identity as it stands at
        // this point of the batch; an insert further on does not change the row.
        if (!result) result = IdentityRow(st, h.scope_identity);
        continue;
      }
      // Starts as a Double and is narrowed to a 32-bit integer when it fits: 42 goes as an
      // integer, 3000000000 as a Double.
      Variant identity = h.scope_identity ? Variant(static_cast<double>(*h.scope_identity)) : Variant::Null();
      if (h.scope_identity && *h.scope_identity >= INT32_MIN && *h.scope_identity <= INT32_MAX) {
        identity = Variant(static_cast<int32_t>(*h.scope_identity));
      }
      std::vector<Variant> values(params.begin() + static_cast<std::ptrdiff_t>(first),
                                  params.begin() + static_cast<std::ptrdiff_t>(next));
      // Must be the last value: the translator numbers this parameter one past the statement's
      // own. In a statement with two ? markers, SCOPE_IDENTITY() is $3.
      if (st.meta.identity_parameter != 0) values.push_back(identity);
      Result r = Run(h, st, values);
      if (st.meta.returns_identity) {
        const int rows = PQntuples(r.get());
        // An insert of several rows returns one identity for each, and the last is kept. When no
        // row was stored, or the value is NULL, the earlier identity stands.
        if (rows > 0 && PQgetisnull(r.get(), rows - 1, 0) == 0) {
          h.scope_identity = std::stoll(PQgetvalue(r.get(), rows - 1, 0));
        }
        continue;
      }
      // A select that found no rows still counts as the batch's result, while an update without
      // returned columns does not. The cursor shares the batch because &st points into it.
      if (!result && PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQnfields(r.get()) > 0) {
        result = std::make_unique<ResultCursor>(std::move(r), batch, &st);
      }
    }
    return result ? std::move(result) : EmptyCursor();
  }

  // Builds a call with named arguments, such as "SELECT * FROM add_item(name => $1, price => $2)",
  // so the order of params need not match the function's. The result then either sets output
  // parameters or is returned as rows.
  std::unique_ptr<Cursor> CallProcedure(TextView name, std::vector<ProcedureParameter>& params) override {
    Handle& h = handle();
    Text function(name);
    // The bare text "dbo." is not shortened, and the name check below refuses it for its dot.
    if (function.size() > 4 && EqualsIgnoreCase(TextView(function).substr(0, 4), u"dbo.")) function.erase(0, 4);
    if (!IsPlainName(function)) {
      throw Error(errors::kInvalidProcedureCall, u"Not a procedure name: " + Text(name), kLibrarySource);
    }
    std::string sql = "SELECT * FROM " + ToUtf8(LowerCase(function)) + "(";
    std::vector<Variant> values;
    for (auto& p : params) {
      // The default for a procedure that returns no RETURN_VALUE column; TakeOutputs overwrites it
      // when there is one.
      if (p.direction == ParameterDirection::ReturnValue) p.value = Variant(static_cast<int32_t>(0));
      if (p.direction != ParameterDirection::Input && p.direction != ParameterDirection::InputOutput) continue;
      const Text parameter = StripAt(p.name);
      if (!IsPlainName(parameter)) {
        throw Error(errors::kInvalidProcedureCall, u"Not a parameter name: " + p.name, kLibrarySource);
      }
      // Goes by the values gathered so far, not by the position in params, because output and
      // return parameters are skipped: an output parameter followed by an input one gives $1 to
      // the input.
      if (!values.empty()) sql += ", ";
      values.push_back(p.value);
      sql += ToUtf8(LowerCase(parameter)) + " => $" + std::to_string(values.size());
    }
    sql += ")";
    std::shared_ptr<PreparedBatch> batch;
    try {
      batch = h.PrepareNative(sql, static_cast<int>(values.size()));
    } catch (const Error& e) {
      // SQLSTATE 42883 is PostgreSQL's undefined function, which it also reports when the name
      // exists but the arguments do not fit. Only the preparing is inside the try, so the same
      // error raised while the function runs keeps its own text.
      if (e.source() != kSource + u" 42883") throw;
      throw Error(errors::kServerNoSuchProcedure, u"Could not find stored procedure '" + Text(name) + u"'.",
                  e.source());
    }
    PreparedStatement& st = batch->statements.front();
    Result r = Run(h, st, values);
    // PostgreSQL answers a void function with a row of one void column, which would otherwise
    // reach the caller as data.
    if (st.column_types.size() == 1 && st.column_types[0] == oid::kVoid) return EmptyCursor();
    if (TakeOutputs(st, r, params)) return EmptyCursor();
    return std::make_unique<ResultCursor>(std::move(r), batch, &st);
  }

  void BeginTransaction() override {
    // Advisory locks taken for a transaction end with it, so keys noted earlier on this handle are
    // no longer held. Left in the list, they would make LockKeyForWrite skip a lock it needs.
    handle().locked_keys.clear();
    handle().RunSimple("BEGIN");
  }

  // Repeatable read keeps the transaction's first snapshot for all its statements.
  bool BeginSnapshot() override {
    handle().locked_keys.clear();
    handle().RunSimple("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
    return true;
  }

  // A transaction's advisory lock on (the table's name, the key): it holds whether or not
  // a row has the key, and ends with the transaction. A key the transaction holds already
  // is not asked for again.
  void LockKeyForWrite(TextView table, TextView key_column, int32_t key) override {
    (void)key_column;
    Handle& h = handle();
    if (!NeedsKeyLock(table, key)) return;
    const std::string sql = "SELECT pg_catalog.pg_advisory_xact_lock($1::integer, $2::integer)";
    std::shared_ptr<PreparedBatch> batch = h.PrepareNative(sql, 2);
    const std::string space = std::to_string(LockSpace(table));
    const std::string value = std::to_string(key);
    h.Run(batch->statements.front(), {space.c_str(), value.c_str()});
    // Noted after the server has granted the lock, and only inside a transaction: outside one the
    // statement is its own transaction, and the lock is gone when it returns.
    if (PQtransactionStatus(h.conn()) == PQTRANS_INTRANS) h.locked_keys.emplace_back(LockSpace(table), key);
  }

  bool NeedsKeyLock(TextView table, int32_t key) const override {
    const Handle& h = static_cast<const Handle&>(*owner_);
    // Outside an open transaction, or in one that has failed, the list proves nothing, so the
    // answer is yes.
    if (PQtransactionStatus(h.conn()) != PQTRANS_INTRANS) return true;
    const std::pair<int32_t, int32_t> wanted{LockSpace(table), key};
    return std::find(h.locked_keys.begin(), h.locked_keys.end(), wanted) == h.locked_keys.end();
  }

  void Commit() override {
    // Cleared before the command is sent, so the list is empty even when COMMIT throws.
    handle().locked_keys.clear();
    const Result r = handle().RunSimple("COMMIT");
    // A transaction that failed earlier ends rolled back, and the server says so only
    // by the command's tag: that is a failure, not a commit.
    if (std::string(PQcmdStatus(r.get())) == "ROLLBACK") {
      throw Error(kUnspecifiedFailure,
                  u"The transaction was rolled back after an earlier failure in it: nothing of it was stored",
                  kSource + u" 25P02");
    }
  }

  void Rollback() override {
    Handle& h = handle();
    h.locked_keys.clear();
    // Makes a repeated Rollback, or one after Commit, do nothing. On a broken link no command can
    // be sent, and the server drops the transaction with the session.
    if (h.broken() || PQtransactionStatus(h.conn()) == PQTRANS_IDLE) return;
    h.RunSimple("ROLLBACK");
  }

 private:
  Handle& handle() { return static_cast<Handle&>(*owner_); }

  static Result Run(Handle& h, PreparedStatement& st, const std::vector<Variant>& values) {
    // Types taken from the values must be settled before the loop below, which writes each text to
    // suit its parameter's type.
    if (st.typed_by_values && st.parameter_types.empty()) {
      std::vector<Oid> types;
      types.reserve(values.size());
      for (const Variant& v : values) types.push_back(TypeOfValue(v));
      h.PrepareWithTypes(st, types);
    }
    BoundValues bound;
    for (size_t k = 0; k < values.size(); ++k) {
      const Oid type = k < st.parameter_types.size() ? st.parameter_types[k] : oid::kUnknown;
      bound.Add(ParameterText(values[k], type));
    }
    // bound owns the texts and has to outlive this call, as the pointers lead into it.
    return h.Run(st, bound.Pointers());
  }

  static std::unique_ptr<Cursor> IdentityRow(const PreparedStatement& st, const std::optional<int64_t>& identity) {
    std::vector<std::vector<Variant>> rows(1);
    if (!identity) {
      rows[0].push_back(Variant::Null());
    } else if (*identity >= INT32_MIN && *identity <= INT32_MAX) {
      rows[0].emplace_back(static_cast<int32_t>(*identity));
    } else {
      rows[0].emplace_back(static_cast<double>(*identity));
    }
    return std::make_unique<MaterialisedCursor>(std::vector<Text>{FromUtf8(st.meta.identity_name)}, std::move(rows));
  }

  // A result whose every column names an output parameter (or RETURN_VALUE) sets them.
  static bool TakeOutputs(const PreparedStatement& st, const Result& r, std::vector<ProcedureParameter>& params) {
    // RETURN_VALUE matches the return parameter whatever that parameter is called; other names are
    // compared without their @ and without regard to case.
    auto names_output = [](const Text& column, const ProcedureParameter& p) {
      if (p.direction == ParameterDirection::Input) return false;
      if (p.direction == ParameterDirection::ReturnValue && EqualsIgnoreCase(column, u"RETURN_VALUE")) return true;
      return EqualsIgnoreCase(StripAt(p.name), StripAt(column));
    };
    if (st.column_names.empty()) return false;
    // The columns are all checked before any parameter is set, so a result with one unknown column
    // leaves params untouched and is returned as rows.
    for (const Text& column : st.column_names) {
      bool matched = false;
      for (const auto& p : params) matched = matched || names_output(column, p);
      if (!matched) return false;
    }
    // With no row the parameters keep their values, yet the result counts as taken and the caller
    // gets an empty cursor.
    if (PQntuples(r.get()) == 0) return true;
    for (size_t c = 0; c < st.column_names.size(); ++c) {
      const int column = static_cast<int>(c);
      const Variant v =
          PQgetisnull(r.get(), 0, column) != 0
              ? Variant::Null()
              : ColumnValue(PQgetvalue(r.get(), 0, column), PQgetlength(r.get(), 0, column), st.column_types[c]);
      for (auto& p : params) {
        if (names_output(st.column_names[c], p)) p.value = ConvertToDeclared(p.type, v);
      }
    }
    return true;
  }

  std::shared_ptr<NativeHandle> owner_;
};

}  // namespace

std::unique_ptr<Connection> Open(const Text& connection_string) {
  // Pages use one connection string for many statements: keep its reading per thread.
  thread_local struct {
    Text connection_string;
    const HandlePool::Key* key = nullptr;
    Settings settings;
  } last;
  // Reads into a local first: if ReadSettings refuses the string, `last` still holds the previous
  // string, key and settings together. The key pointer can be kept because the pool holds its keys
  // for the life of the process.
  if (last.key == nullptr || !SameText(last.connection_string, connection_string)) {
    Settings settings = ReadSettings(connection_string);
    last.key = HandlePool::Instance().Intern("postgres:" + ToUtf8(connection_string), settings.pool);
    last.settings = std::move(settings);
    last.connection_string = connection_string;
  }
  auto handle = HandlePool::Instance().Acquire(last.key, [&] {
    return std::unique_ptr<NativeHandle>(std::make_unique<Handle>(last.settings, connection_string));
  });
  return std::make_unique<PostgresConnection>(std::move(handle));
}

namespace {

// Doubles each quote inside the name: a"b becomes "a""b".
std::string QuotedName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string DatabaseOf(const Settings& s) {
  for (const auto& [k, v] : s.keywords) {
    if (k == "dbname") return v;
  }
  return std::string();
}

// Runs a script through the simple protocol: one implicit transaction, all or nothing.
void RunScript(Handle& h, const std::string& script, const char* what) {
  // A blank script is skipped, so a caller may leave one out by passing an empty string.
  if (script.find_first_not_of(" \t\r\n") == std::string::npos) return;
  try {
    h.RunSimple(script.c_str());
  } catch (const Error& e) {
    // Keeps the number and source, so callers can still act on them; only the description gains
    // the script's name.
    throw Error(e.number(), FromUtf8(what) + u": " + e.description(), e.source());
  }
}

}  // namespace

void CreateDatabase(const Text& connection_string, bool replace, const std::string& schema_sql,
                    const std::string& procedures_sql, const std::string& sample_sql) {
  Settings settings = ReadSettings(connection_string);
  settings.command_timeout_ms = 0;  // a script takes as long as it takes
  const std::string database = DatabaseOf(settings);
  {
    // The database itself, made (or made again) from the server's maintenance database.
    Settings maintenance = settings;
    // PostgreSQL can neither drop nor create the database a session is connected to, and the one
    // named may not exist yet.
    for (auto& [k, v] : maintenance.keywords) {
      if (k == "dbname") v = "postgres";
    }
    // Made directly, not taken from the pool, so a handle without a command timeout does not end
    // up serving other callers.
    Handle server(maintenance, connection_string);
    const std::string name = QuotedName(database);
    // Dropping and creating a database cannot run inside a transaction block, so each goes as a
    // command of its own. The name is quoted here as an identifier, but passed plain as a value to
    // the lookup below.
    if (replace) server.RunSimple(("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)").c_str());
    const std::vector<const char*> values{database.c_str()};
    const std::shared_ptr<PreparedBatch> exists =
        server.PrepareNative("SELECT 1 FROM pg_catalog.pg_database WHERE datname = $1", 1);
    // Looked up after the drop, so a replaced database is missing here and is made anew, while
    // without `replace` an existing one is kept.
    if (PQntuples(server.Run(exists->statements.front(), values).get()) == 0) {
      server.RunSimple(("CREATE DATABASE " + name).c_str());
    }
  }
  Handle h(settings, connection_string);
  // Each script commits by itself: when a later one fails, the database and the objects of the
  // earlier ones stay.
  RunScript(h, schema_sql, "the schema");
  RunScript(h, procedures_sql, "the procedures");
  if (!sample_sql.empty()) {
    RunScript(h, sample_sql, "the sample data");
    // Rows stored with explicit ids do not advance a PostgreSQL sequence, so without this step a
    // later insert could draw an id already in use.
    h.RunSimple("SELECT quillon_sync_identities()");
  }
}

}  // namespace quillon::db::postgres
