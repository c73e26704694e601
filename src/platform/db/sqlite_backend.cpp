#include "platform/db/sqlite_backend.h"

#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>

#include "platform/db/connection_string.h"
#include "platform/db/pool.h"
#include "platform/db/sqlite_dialect.h"

namespace quillon::db::sqlite {

namespace {

constexpr int kBusyTimeoutMs = 30000;
constexpr size_t kMaxCachedBatches = 128;
const Text kSource = u"SQLite";

Error SqliteError(sqlite3* db, int rc, const std::string& context = std::string()) {
  int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  std::string msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (!context.empty()) msg += ": " + context;
  return Error(code, FromUtf8(msg), kSource);
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ---------------------------------------------------------------------------------
// SQL functions the dialect needs.

void GetDateFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  std::string now = IsoDateText(LocalNow());
  sqlite3_result_text(ctx, now.c_str(), static_cast<int>(now.size()), SQLITE_TRANSIENT);
}

// Reads a value as the server reads it into a datetime column.
void DateTimeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_value* v = argv[0];
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: sqlite3_result_null(ctx); return;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
      // A number counts days from 1 January 1900, as the server counts them.
      double days = sqlite3_value_double(v);
      std::string iso = IsoDateText(Date{days + 2});
      sqlite3_result_text(ctx, iso.c_str(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
      return;
    }
    default: break;
  }
  const char* raw = reinterpret_cast<const char*>(sqlite3_value_text(v));
  std::string text = raw != nullptr ? raw : "";
  std::optional<Date> date;
  if (Trim(FromUtf8(text)).empty()) {
    date = MakeDate(DateParts{1900, 1, 1});  // the server reads an empty text as 1 January 1900
  } else {
    date = ParseIsoDate(text);
    if (!date) date = ParseDateText(FromUtf8(text));
  }
  if (!date) {
    std::string msg = "Conversion failed when converting date and/or time from character string: '" + text + "'";
    sqlite3_result_error(ctx, msg.c_str(), -1);
    return;
  }
  std::string iso = IsoDateText(*date);
  sqlite3_result_text(ctx, iso.c_str(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
}

// ---------------------------------------------------------------------------------
// Column kinds, from the declared type of a result column.

enum class ColumnKind { Generic, Long, Small, Tiny, Bit, DateTime };

ColumnKind KindOf(const char* decl) {
  if (decl == nullptr) return ColumnKind::Generic;
  std::string d = Lower(decl);
  if (d.find("date") != std::string::npos || d.find("time") != std::string::npos) return ColumnKind::DateTime;
  if (d.rfind("bit", 0) == 0) return ColumnKind::Bit;
  if (d.rfind("smallint", 0) == 0) return ColumnKind::Small;
  if (d.rfind("tinyint", 0) == 0) return ColumnKind::Tiny;
  if (d.rfind("int", 0) == 0 || d.rfind("integer", 0) == 0) return ColumnKind::Long;
  return ColumnKind::Generic;
}

Variant ColumnValue(sqlite3_stmt* s, int i, ColumnKind kind) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_NULL: return Variant::Null();
    case SQLITE_INTEGER: {
      sqlite3_int64 v = sqlite3_column_int64(s, i);
      switch (kind) {
        case ColumnKind::Bit: return Variant(Boolean::Of(v != 0));
        case ColumnKind::Tiny:
          if (v >= 0 && v <= 255) return Variant(static_cast<uint8_t>(v));
          break;
        case ColumnKind::Small:
          if (v >= INT16_MIN && v <= INT16_MAX) return Variant(static_cast<int16_t>(v));
          break;
        default: break;
      }
      if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
      return Variant(static_cast<double>(v));
    }
    case SQLITE_FLOAT: return Variant(sqlite3_column_double(s, i));
    case SQLITE_BLOB: {
      const auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(s, i));
      int n = sqlite3_column_bytes(s, i);
      Text t;
      t.reserve(n);
      for (int k = 0; k < n; ++k) t.push_back(b[k]);
      return Variant(std::move(t));
    }
    default: {
      const char* raw = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      int n = sqlite3_column_bytes(s, i);
      std::string_view text(raw != nullptr ? raw : "", static_cast<size_t>(n));
      if (kind == ColumnKind::DateTime) {
        if (auto d = ParseIsoDate(text)) return Variant(*d);
      }
      return Variant(FromUtf8(text));
    }
  }
}

void BindValue(sqlite3* db, sqlite3_stmt* s, int index, const Variant& v) {
  int rc = SQLITE_OK;
  switch (v.type()) {
    case VarType::Empty:
    case VarType::Null: rc = sqlite3_bind_null(s, index); break;
    case VarType::Boolean: rc = sqlite3_bind_int(s, index, v.ToLong() != 0 ? 1 : 0); break;
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte: rc = sqlite3_bind_int64(s, index, v.ToLong()); break;
    case VarType::Double: rc = sqlite3_bind_double(s, index, v.ToDouble()); break;
    case VarType::Date: {
      std::string iso = IsoDateText(v.ToDate());
      rc = sqlite3_bind_text(s, index, iso.c_str(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
      break;
    }
    case VarType::String: {
      std::string u = ToUtf8(v.text());
      rc = sqlite3_bind_text(s, index, u.c_str(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
      break;
    }
    case VarType::Object: throw Error::TypeMismatch();
  }
  if (rc != SQLITE_OK) throw SqliteError(db, rc, "binding parameter " + std::to_string(index));
}

// ---------------------------------------------------------------------------------
// A native handle with its cache of prepared batches.

struct PreparedStatement {
  DialectStatement meta;
  sqlite3_stmt* stmt = nullptr;
  int parameter_count = 0;
  std::vector<ColumnKind> kinds;  // one per result column
};

struct PreparedBatch {
  std::vector<PreparedStatement> statements;
  int parameter_count = 0;
  bool busy = false;  // a cursor still reads from it
  ~PreparedBatch() {
    for (auto& s : statements) sqlite3_finalize(s.stmt);
  }
};

class Handle : public NativeHandle {
 public:
  explicit Handle(sqlite3* db) : db_(db) {}
  ~Handle() override {
    cache_.clear();
    lru_.clear();
    sqlite3_finalize(schema_version_);
    sqlite3_close_v2(db_);
  }

  sqlite3* db() const { return db_; }
  std::optional<int64_t> scope_identity;

  bool PrepareForReuse() override {
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    scope_identity.reset();
    return sqlite3_get_autocommit(db_) != 0;
  }

  // The prepared form of a batch, from the cache when it is there and free; a private
  // one (owned by the caller) when the cached one is still being read.
  std::shared_ptr<PreparedBatch> Prepare(const std::string& batch_sql) {
    auto it = cache_.find(batch_sql);
    if (it != cache_.end()) {
      lru_.splice(lru_.begin(), lru_, it->second.position);
      if (!it->second.batch->busy) return it->second.batch;
      return Build(batch_sql);
    }
    std::shared_ptr<PreparedBatch> batch = Build(batch_sql);
    lru_.push_front(batch_sql);
    cache_.emplace(batch_sql, CacheEntry{batch, lru_.begin()});
    if (cache_.size() > kMaxCachedBatches) Evict();
    return batch;
  }

  void RefreshInformationSchema();

 private:
  std::shared_ptr<PreparedBatch> Build(const std::string& batch_sql) {
    auto batch = std::make_shared<PreparedBatch>();
    for (auto& st : TranslateBatch(batch_sql)) {
      PreparedStatement p;
      p.meta = std::move(st);
      const char* tail = nullptr;
      int rc = sqlite3_prepare_v3(db_, p.meta.sql.c_str(), static_cast<int>(p.meta.sql.size()),
                                  SQLITE_PREPARE_PERSISTENT, &p.stmt, &tail);
      if (rc != SQLITE_OK) throw SqliteError(db_, rc);
      if (p.stmt == nullptr) continue;  // only a comment
      p.parameter_count = sqlite3_bind_parameter_count(p.stmt);
      int columns = sqlite3_column_count(p.stmt);
      for (int c = 0; c < columns; ++c) p.kinds.push_back(KindOf(sqlite3_column_decltype(p.stmt, c)));
      batch->parameter_count += p.parameter_count;
      batch->statements.push_back(std::move(p));
    }
    return batch;
  }

  // Drops the least recently used batch that no cursor is reading.
  void Evict() {
    for (auto it = std::prev(lru_.end());; --it) {
      auto entry = cache_.find(*it);
      if (!entry->second.batch->busy) {
        cache_.erase(entry);
        lru_.erase(it);
        return;
      }
      if (it == lru_.begin()) return;
    }
  }

  struct CacheEntry {
    std::shared_ptr<PreparedBatch> batch;
    std::list<std::string>::iterator position;
  };
  sqlite3* db_;
  std::unordered_map<std::string, CacheEntry> cache_;
  std::list<std::string> lru_;
  int information_schema_version_ = -1;
  sqlite3_stmt* schema_version_ = nullptr;  // kept prepared: every information-schema statement asks it
};

void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err != nullptr ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw Error(sqlite3_extended_errcode(db), FromUtf8(msg), kSource);
  }
}

// Runs `sql` and calls `row` for every result row.
void ForEachRow(sqlite3* db, const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  if (rc != SQLITE_OK) throw SqliteError(db, rc);
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) row(s);
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) throw SqliteError(db, rc);
}

std::string Col(sqlite3_stmt* s, int i) {
  const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return t != nullptr ? t : "";
}

std::string QuoteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

struct ColumnInfo {
  std::string table, column, type, default_value;
  int ordinal = 0;
  bool not_null = false;
};

std::vector<ColumnInfo> ReadColumns(sqlite3* db) {
  std::vector<ColumnInfo> cols;
  ForEachRow(db,
             "SELECT m.name, p.cid, p.name, p.type, p.\"notnull\", p.dflt_value "
             "FROM main.sqlite_master AS m, pragma_table_info(m.name) AS p "
             "WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
             "ORDER BY m.name, p.cid",
             [&](sqlite3_stmt* s) {
               ColumnInfo c;
               c.table = Col(s, 0);
               c.ordinal = sqlite3_column_int(s, 1) + 1;
               c.column = Col(s, 2);
               c.type = Col(s, 3);
               c.not_null = sqlite3_column_int(s, 4) != 0;
               c.default_value = Col(s, 5);
               cols.push_back(std::move(c));
             });
  return cols;
}

// Server type name, length, precision and scale of a declared type.
struct ServerType {
  std::string name;
  std::optional<int> length, precision, scale;
};

ServerType ServerTypeOf(const std::string& declared) {
  ServerType t;
  std::string d = Lower(declared);
  size_t open = d.find('(');
  std::string base = d.substr(0, open);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "integer") base = "int";
  if (base.empty()) base = "sql_variant";
  t.name = base;
  if (open != std::string::npos) {
    std::string args = d.substr(open + 1, d.find(')') - open - 1);
    size_t comma = args.find(',');
    int a = std::atoi(args.c_str());
    if (base == "decimal" || base == "numeric") {
      t.precision = a;
      t.scale = comma != std::string::npos ? std::atoi(args.c_str() + comma + 1) : 0;
    } else if (args == "max") {
      t.length = -1;
    } else {
      t.length = a;
    }
  }
  return t;
}

void Handle::RefreshInformationSchema() {
  if (schema_version_ == nullptr) {
    int rc =
        sqlite3_prepare_v3(db_, "PRAGMA main.schema_version", -1, SQLITE_PREPARE_PERSISTENT, &schema_version_, nullptr);
    if (rc != SQLITE_OK) throw SqliteError(db_, rc);
  }
  const int step = sqlite3_step(schema_version_);
  const int version = step == SQLITE_ROW ? sqlite3_column_int(schema_version_, 0) : 0;
  sqlite3_reset(schema_version_);
  if (step != SQLITE_ROW) throw SqliteError(db_, step);
  if (version == information_schema_version_) return;
  Exec(db_, "DELETE FROM information_schema.columns");
  sqlite3_stmt* ins = nullptr;
  int rc = sqlite3_prepare_v2(db_,
                              "INSERT INTO information_schema.columns (table_catalog, table_schema, table_name, "
                              "column_name, ordinal_position, column_default, is_nullable, data_type, "
                              "character_maximum_length, numeric_precision, numeric_scale) "
                              "VALUES ('main', 'dbo', ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                              -1, &ins, nullptr);
  if (rc != SQLITE_OK) throw SqliteError(db_, rc);
  for (const auto& c : ReadColumns(db_)) {
    ServerType t = ServerTypeOf(c.type);
    sqlite3_bind_text(ins, 1, c.table.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, c.column.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 3, c.ordinal);
    if (c.default_value.empty())
      sqlite3_bind_null(ins, 4);
    else
      sqlite3_bind_text(ins, 4, c.default_value.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 5, c.not_null ? "NO" : "YES", -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 6, t.name.c_str(), -1, SQLITE_TRANSIENT);
    if (t.length)
      sqlite3_bind_int(ins, 7, *t.length);
    else
      sqlite3_bind_null(ins, 7);
    if (t.precision)
      sqlite3_bind_int(ins, 8, *t.precision);
    else
      sqlite3_bind_null(ins, 8);
    if (t.scale)
      sqlite3_bind_int(ins, 9, *t.scale);
    else
      sqlite3_bind_null(ins, 9);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  information_schema_version_ = version;
}

// Every datetime column reads what it is given as the server would (see DateTimeFunction):
// one trigger after insert and one after update per table that has such columns.
void EnsureDateTriggers(sqlite3* db) {
  std::vector<ColumnInfo> cols = ReadColumns(db);
  std::unordered_map<std::string, bool> existing;
  ForEachRow(db, "SELECT name FROM main.sqlite_master WHERE type = 'trigger'",
             [&](sqlite3_stmt* s) { existing[Col(s, 0)] = true; });
  std::vector<std::pair<std::string, std::vector<std::string>>> tables;
  for (const auto& c : cols) {
    if (ServerTypeOf(c.type).name.find("date") == std::string::npos) continue;
    if (tables.empty() || tables.back().first != c.table) tables.push_back({c.table, {}});
    tables.back().second.push_back(c.column);
  }
  for (const auto& [table, columns] : tables) {
    std::string when, set, list;
    for (const auto& col : columns) {
      std::string q = QuoteIdentifier(col);
      if (!when.empty()) when += " OR ", set += ", ", list += ", ";
      when += "NEW." + q + " IS NOT quillon_datetime(NEW." + q + ")";
      set += q + " = quillon_datetime(NEW." + q + ")";
      list += q;
    }
    std::string body =
        " WHEN " + when + " BEGIN UPDATE " + QuoteIdentifier(table) + " SET " + set + " WHERE rowid = NEW.rowid; END;";
    std::string ins = "quillon_dates_" + table + "_insert";
    std::string upd = "quillon_dates_" + table + "_update";
    if (!existing.count(ins)) {
      Exec(db, "CREATE TRIGGER IF NOT EXISTS " + QuoteIdentifier(ins) + " AFTER INSERT ON " + QuoteIdentifier(table) +
                   body);
    }
    if (!existing.count(upd)) {
      Exec(db, "CREATE TRIGGER IF NOT EXISTS " + QuoteIdentifier(upd) + " AFTER UPDATE OF " + list + " ON " +
                   QuoteIdentifier(table) + body);
    }
  }
}

void ScopeIdentityFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  auto* handle = static_cast<Handle*>(sqlite3_user_data(ctx));
  if (handle->scope_identity) {
    sqlite3_result_int64(ctx, *handle->scope_identity);
  } else {
    sqlite3_result_null(ctx);
  }
}

void RegisterFunctions(sqlite3* db, Handle* handle) {
  const int flags = SQLITE_UTF8;
  sqlite3_create_function_v2(db, "getdate", 0, flags, nullptr, GetDateFunction, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "quillon_datetime", 1, flags | SQLITE_DETERMINISTIC, nullptr, DateTimeFunction,
                             nullptr, nullptr, nullptr);
  RegisterConversionFunctions(db);
  if (handle != nullptr) {
    sqlite3_create_function_v2(db, "scope_identity", 0, flags, handle, ScopeIdentityFunction, nullptr, nullptr,
                               nullptr);
  }
}

// Opens the file (or shared memory database) with the settings every handle needs.
sqlite3* OpenNative(const std::string& target, bool memory, bool create) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (create) flags |= SQLITE_OPEN_CREATE;
  if (memory) flags |= SQLITE_OPEN_URI | SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(target.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error e = SqliteError(db, rc, memory ? std::string(":memory:") : target);
    sqlite3_close_v2(db);
    throw e;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  try {
    if (!memory) Exec(db, "PRAGMA journal_mode=WAL");
    Exec(db, "PRAGMA synchronous=NORMAL");
  } catch (...) {
    sqlite3_close_v2(db);
    throw;
  }
  RegisterFunctions(db, nullptr);
  return db;
}

struct Target {
  std::string path;
  bool memory = false;
};

Target TargetOf(const Text& connection_string) {
  auto source = FindConnectionValue(connection_string, u"Data Source");
  if (!source) source = FindConnectionValue(connection_string, u"DataSource");
  if (!source || Trim(*source).empty()) {
    throw Error(errors::kInvalidProcedureCall,
                u"The embedded database connection string has no Data Source: " + connection_string, kSource);
  }
  Target t;
  if (*source == u":memory:") {
    t.memory = true;
    t.path = "file:quillon-memory-" + std::to_string(std::hash<std::string>{}(ToUtf8(connection_string))) +
             "?mode=memory&cache=shared";
  } else {
    t.path = ToUtf8(*source);
  }
  return t;
}

std::unique_ptr<NativeHandle> MakeHandle(const Target& target) {
  sqlite3* db = OpenNative(target.path, target.memory, false);
  auto handle = std::make_unique<Handle>(db);
  RegisterFunctions(db, handle.get());
  Exec(db,
       "ATTACH DATABASE ':memory:' AS information_schema;"
       "CREATE TABLE information_schema.columns (table_catalog varchar(128), table_schema varchar(128), "
       "table_name varchar(128) COLLATE NOCASE, column_name varchar(128) COLLATE NOCASE, ordinal_position int, "
       "column_default varchar(4000), is_nullable varchar(3), data_type varchar(128), "
       "character_maximum_length int, numeric_precision int, numeric_scale int);");
  EnsureDateTriggers(db);
  return handle;
}

// ---------------------------------------------------------------------------------
// Cursors.

class MaterialisedCursor : public Cursor {
 public:
  MaterialisedCursor(std::vector<Text> names, std::vector<std::vector<Variant>> rows)
      : names_(std::move(names)), rows_(std::move(rows)) {}
  bool Next() override {
    if (position_ + 1 >= static_cast<long>(rows_.size())) {
      position_ = static_cast<long>(rows_.size());
      return false;
    }
    ++position_;
    return true;
  }
  int ColumnCount() const override { return static_cast<int>(names_.size()); }
  const Text& ColumnName(int i) const override {
    if (i < 0 || i >= static_cast<int>(names_.size())) throw Error::SubscriptOutOfRange();
    return names_[i];
  }
  Variant Value(int i) const override {
    if (position_ < 0 || position_ >= static_cast<long>(rows_.size())) throw Error::NoCurrentRecord();
    if (i < 0 || i >= static_cast<int>(names_.size())) throw Error::SubscriptOutOfRange();
    return rows_[position_][i];
  }

 private:
  std::vector<Text> names_;
  std::vector<std::vector<Variant>> rows_;
  long position_ = -1;
};

std::vector<Text> ColumnNames(sqlite3_stmt* s) {
  std::vector<Text> names;
  int n = sqlite3_column_count(s);
  names.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) names.push_back(FromUtf8(sqlite3_column_name(s, i)));
  return names;
}

// Rows read straight from the statement; it keeps the handle and the batch alive and
// resets the statement when released.
class StreamingCursor : public Cursor {
 public:
  StreamingCursor(std::shared_ptr<NativeHandle> owner, std::shared_ptr<PreparedBatch> batch, PreparedStatement* st,
                  bool has_row)
      : owner_(std::move(owner)),
        batch_(std::move(batch)),
        st_(st),
        names_(ColumnNames(st->stmt)),
        pending_(has_row),
        done_(!has_row) {}
  ~StreamingCursor() override {
    sqlite3_reset(st_->stmt);
    sqlite3_clear_bindings(st_->stmt);
    batch_->busy = false;
  }
  bool Next() override {
    if (pending_) {
      pending_ = false;
      on_row_ = true;
      return true;
    }
    if (done_) {
      on_row_ = false;
      return false;
    }
    int rc = sqlite3_step(st_->stmt);
    if (rc == SQLITE_ROW) {
      on_row_ = true;
      return true;
    }
    done_ = true;
    on_row_ = false;
    if (rc != SQLITE_DONE) throw SqliteError(sqlite3_db_handle(st_->stmt), rc);
    return false;
  }
  int ColumnCount() const override { return static_cast<int>(names_.size()); }
  const Text& ColumnName(int i) const override {
    if (i < 0 || i >= static_cast<int>(names_.size())) throw Error::SubscriptOutOfRange();
    return names_[i];
  }
  Variant Value(int i) const override {
    if (!on_row_) throw Error::NoCurrentRecord();
    if (i < 0 || i >= static_cast<int>(names_.size())) throw Error::SubscriptOutOfRange();
    return ColumnValue(st_->stmt, i, st_->kinds[i]);
  }

 private:
  std::shared_ptr<NativeHandle> owner_;
  std::shared_ptr<PreparedBatch> batch_;
  PreparedStatement* st_;
  std::vector<Text> names_;
  bool pending_;
  bool done_;
  bool on_row_ = false;
};

// Resets a statement of a batch when a step leaves it, on every path.
struct ResetGuard {
  sqlite3_stmt* stmt;
  ~ResetGuard() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

std::vector<std::vector<Variant>> ReadAllRows(sqlite3* db, PreparedStatement& st, int first_rc) {
  std::vector<std::vector<Variant>> rows;
  int rc = first_rc;
  int n = sqlite3_column_count(st.stmt);
  while (rc == SQLITE_ROW) {
    std::vector<Variant> row;
    row.reserve(n);
    for (int i = 0; i < n; ++i) row.push_back(ColumnValue(st.stmt, i, st.kinds[i]));
    rows.push_back(std::move(row));
    rc = sqlite3_step(st.stmt);
  }
  if (rc != SQLITE_DONE) throw SqliteError(db, rc);
  return rows;
}

Text StripAt(TextView name) { return Text(!name.empty() && name[0] == u'@' ? name.substr(1) : name); }

// ---------------------------------------------------------------------------------
// The connection.

class SqliteConnection : public Connection {
 public:
  explicit SqliteConnection(std::shared_ptr<NativeHandle> handle) : owner_(std::move(handle)) {}

  std::unique_ptr<Cursor> Execute(TextView sql, const std::vector<Variant>& params) override {
    Handle& h = handle();
    std::shared_ptr<PreparedBatch> batch = h.Prepare(ToUtf8(sql));
    if (batch->parameter_count != static_cast<int>(params.size())) {
      throw Error(errors::kInvalidProcedureCall,
                  u"The statement has " + DecimalText(batch->parameter_count) + u" parameter markers but " +
                      DecimalText(static_cast<int64_t>(params.size())) + u" values were given",
                  kSource);
    }
    h.scope_identity.reset();
    size_t next = 0;
    return Run(*batch, batch, [&](PreparedStatement& st) {
      for (int k = 1; k <= st.parameter_count; ++k) BindValue(h.db(), st.stmt, k, params[next++]);
    });
  }

  std::unique_ptr<Cursor> CallProcedure(TextView name, std::vector<ProcedureParameter>& params) override {
    Handle& h = handle();
    std::string body = ProcedureBody(name);
    std::shared_ptr<PreparedBatch> batch = h.Prepare(body);
    h.scope_identity.reset();
    for (auto& p : params) {
      if (p.direction == ParameterDirection::ReturnValue) p.value = Variant(static_cast<int32_t>(0));
    }
    auto bind_named = [&](PreparedStatement& st) {
      for (int k = 1; k <= st.parameter_count; ++k) {
        const char* pname = sqlite3_bind_parameter_name(st.stmt, k);
        Text wanted = StripAt(FromUtf8(pname != nullptr ? pname : ""));
        const ProcedureParameter* found = nullptr;
        for (const auto& p : params) {
          if (EqualsIgnoreCase(StripAt(p.name), wanted)) found = &p;
        }
        if (found == nullptr) {
          throw Error(errors::kServerUndeclaredVariable, u"Must declare the scalar variable \"@" + wanted + u"\".",
                      kSource);
        }
        BindValue(h.db(), st.stmt, k, found->value);
      }
    };
    auto assigns_outputs = [&](PreparedStatement& st) {
      int n = sqlite3_column_count(st.stmt);
      if (n == 0) return false;
      for (int c = 0; c < n; ++c) {
        Text col = FromUtf8(sqlite3_column_name(st.stmt, c));
        bool matched = false;
        for (const auto& p : params) {
          bool out = p.direction != ParameterDirection::Input;
          bool is_return = p.direction == ParameterDirection::ReturnValue && EqualsIgnoreCase(col, u"RETURN_VALUE");
          if (out && (is_return || EqualsIgnoreCase(StripAt(p.name), StripAt(col)))) matched = true;
        }
        if (!matched) return false;
      }
      return true;
    };
    auto take_outputs = [&](PreparedStatement& st) {
      int n = sqlite3_column_count(st.stmt);
      for (int c = 0; c < n; ++c) {
        Text col = FromUtf8(sqlite3_column_name(st.stmt, c));
        Variant v = ColumnValue(st.stmt, c, st.kinds[c]);
        for (auto& p : params) {
          if (p.direction == ParameterDirection::Input) continue;
          bool is_return = p.direction == ParameterDirection::ReturnValue && EqualsIgnoreCase(col, u"RETURN_VALUE");
          if (is_return || EqualsIgnoreCase(StripAt(p.name), StripAt(col))) p.value = ConvertToDeclared(p.type, v);
        }
      }
    };
    return Run(*batch, batch, bind_named, assigns_outputs, take_outputs);
  }

  void BeginTransaction() override { Exec(handle().db(), "BEGIN IMMEDIATE"); }
  void Commit() override { Exec(handle().db(), "COMMIT"); }
  void Rollback() override {
    if (sqlite3_get_autocommit(handle().db()) == 0) Exec(handle().db(), "ROLLBACK");
  }

 private:
  Handle& handle() { return static_cast<Handle&>(*owner_); }

  std::string ProcedureBody(TextView name) {
    sqlite3* db = handle().db();
    sqlite3_stmt* s = nullptr;
    int rc =
        sqlite3_prepare_v2(db, "SELECT procedure_body FROM sql_procedure WHERE procedure_name = ?", -1, &s, nullptr);
    if (rc != SQLITE_OK) throw SqliteError(db, rc);
    std::string n = ToUtf8(name);
    sqlite3_bind_text(s, 1, n.c_str(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(s);
    std::string body = rc == SQLITE_ROW ? Col(s, 0) : std::string();
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW) {
      if (rc != SQLITE_DONE) throw SqliteError(db, rc);
      throw Error(errors::kServerNoSuchProcedure, u"Could not find stored procedure '" + Text(name) + u"'.", kSource);
    }
    return body;
  }

  // Runs the statements of a batch in order and returns the first result set that has
  // columns: streamed when it comes from the last statement, read into memory otherwise.
  template <typename BindFn>
  std::unique_ptr<Cursor> Run(PreparedBatch& batch, const std::shared_ptr<PreparedBatch>& keep, BindFn bind) {
    return Run(
        batch, keep, bind, [](PreparedStatement&) { return false; }, [](PreparedStatement&) {});
  }

  template <typename BindFn, typename IsOutputFn, typename TakeOutputFn>
  std::unique_ptr<Cursor> Run(PreparedBatch& batch, const std::shared_ptr<PreparedBatch>& keep, BindFn bind,
                              IsOutputFn is_output, TakeOutputFn take_output) {
    Handle& h = handle();
    sqlite3* db = h.db();
    std::unique_ptr<Cursor> result;
    for (size_t i = 0; i < batch.statements.size(); ++i) {
      PreparedStatement& st = batch.statements[i];
      if (st.meta.uses_information_schema) h.RefreshInformationSchema();
      bool last = i + 1 == batch.statements.size();
      bool has_columns = sqlite3_column_count(st.stmt) > 0;
      bool stream = last && has_columns && !result && !is_output(st);
      if (stream) {
        batch.busy = true;
        int rc;
        try {
          bind(st);
          rc = sqlite3_step(st.stmt);
        } catch (...) {
          sqlite3_reset(st.stmt);
          sqlite3_clear_bindings(st.stmt);
          batch.busy = false;
          throw;
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
          Error e = SqliteError(db, rc);
          sqlite3_reset(st.stmt);
          sqlite3_clear_bindings(st.stmt);
          batch.busy = false;
          throw e;
        }
        return std::make_unique<StreamingCursor>(owner_, keep, &st, rc == SQLITE_ROW);
      }
      ResetGuard guard{st.stmt};
      bind(st);
      int rc = sqlite3_step(st.stmt);
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw SqliteError(db, rc);
      if (has_columns) {
        if (is_output(st)) {
          if (rc == SQLITE_ROW) take_output(st);
          while (rc == SQLITE_ROW) rc = sqlite3_step(st.stmt);
          if (rc != SQLITE_DONE) throw SqliteError(db, rc);
        } else if (!result) {
          result = std::make_unique<MaterialisedCursor>(ColumnNames(st.stmt), ReadAllRows(db, st, rc));
        } else {
          while (rc == SQLITE_ROW) rc = sqlite3_step(st.stmt);
          if (rc != SQLITE_DONE) throw SqliteError(db, rc);
        }
      } else {
        while (rc == SQLITE_ROW) rc = sqlite3_step(st.stmt);
        if (st.meta.is_insert && sqlite3_changes(db) > 0) h.scope_identity = sqlite3_last_insert_rowid(db);
      }
    }
    return result ? std::move(result) : EmptyCursor();
  }

  std::shared_ptr<NativeHandle> owner_;
};

}  // namespace

void RegisterDialectFunctions(sqlite3* db) { RegisterFunctions(db, nullptr); }

std::unique_ptr<Connection> Open(const Text& connection_string) {
  // Pages use one connection string for many statements: keep its reading per thread.
  thread_local struct {
    Text connection_string;
    std::string key;
    Target target;
  } last;
  if (last.key.empty() || last.connection_string != connection_string) {
    last.target = TargetOf(connection_string);
    last.key = "sqlite:" + ToUtf8(connection_string);
    last.connection_string = connection_string;
  }
  auto handle = HandlePool::Instance().Acquire(last.key, [&] { return MakeHandle(last.target); });
  return std::make_unique<SqliteConnection>(std::move(handle));
}

std::vector<std::pair<std::string, std::string>> ParseProcedures(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string marker = "-- procedure:";
  std::string name, body;
  bool in_body = false;
  size_t pos = 0;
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
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(marker, 0) == 0) {
      finish();
      name = ToUtf8(Trim(FromUtf8(line.substr(marker.size()))));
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
  sqlite3* db = OpenNative(path, false, true);
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close_v2(db); }
  } closer{db};
  Exec(db, schema_sql);
  Exec(db, "BEGIN IMMEDIATE");
  try {
    sqlite3_stmt* ins = nullptr;
    int rc =
        sqlite3_prepare_v2(db,
                           "INSERT OR REPLACE INTO sql_procedure (sql_procedure_ref, procedure_name, procedure_body) "
                           "VALUES ((SELECT sql_procedure_ref FROM sql_procedure WHERE procedure_name = ?1), ?1, ?2)",
                           -1, &ins, nullptr);
    if (rc != SQLITE_OK) throw SqliteError(db, rc);
    for (const auto& [name, body] : ParseProcedures(procedures_sql)) {
      sqlite3_bind_text(ins, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, body.c_str(), -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(ins);
      sqlite3_reset(ins);
      if (rc != SQLITE_DONE) {
        sqlite3_finalize(ins);
        throw SqliteError(db, rc, "installing procedure " + name);
      }
    }
    sqlite3_finalize(ins);
    EnsureDateTriggers(db);
    if (!sample_sql.empty()) Exec(db, sample_sql);
    Exec(db, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace quillon::db::sqlite
