/*
 * Reads the declared columns of the main database's tables and views and derives two things from
 * them: the rows of information_schema.columns, and the triggers that normalize datetime values.
 * Both start from the same catalog query; ServerTypeOf turns a declaration into the server's type
 * name and sizes, and that name also decides which columns count as dates. CreateInformationSchema
 * must have run on a connection before FillInformationSchema, because an attached in-memory
 * database belongs to that connection alone. The triggers are stored in the main database and call
 * quillon_datetime, so a connection that fires them needs that function registered.
 */
#include "platform/db/sqlite_schema.h"

#include <cstdlib>
#include <unordered_set>

#include "platform/db/sqlite_statement.h"

namespace quillon::db::sqlite {

namespace {

struct ColumnInfo {
  std::string table, column, type, default_value;
  int ordinal = 0;
  bool not_null = false;
  bool in_view = false;
};

std::vector<ColumnInfo> ReadColumns(sqlite3* db) {
  std::vector<ColumnInfo> cols;
  // In LIKE a bare underscore matches any character, so it is escaped to exclude just the names
  // that begin with "sqlite_". The order by table name keeps a table's columns adjacent, which
  // EnsureDateTriggers relies on to group them.
  Statement s(db,
              "SELECT m.name, p.cid, p.name, p.type, p.\"notnull\", p.dflt_value, m.type = 'view' "
              "FROM main.sqlite_master AS m, pragma_table_info(m.name) AS p "
              "WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
              "ORDER BY m.name, p.cid");
  while (s.Step()) {
    ColumnInfo c;
    c.table = ColumnText(s.get(), 0);
    // SQLite counts cid from 0, ordinal_position from 1.
    c.ordinal = sqlite3_column_int(s.get(), 1) + 1;
    c.column = ColumnText(s.get(), 2);
    c.type = ColumnText(s.get(), 3);
    c.not_null = sqlite3_column_int(s.get(), 4) != 0;
    c.default_value = ColumnText(s.get(), 5);
    c.in_view = sqlite3_column_int(s.get(), 6) != 0;
    cols.push_back(std::move(c));
  }
  return cols;
}

// A substring test on the lower-cased base name, so "date", "DATETIME" and "smalldatetime" all
// match.
bool IsDateType(const std::string& declared) { return ServerTypeOf(declared).name.find("date") != std::string::npos; }

// Doubles embedded quotes, so a"b becomes "a""b" and stays one identifier.
std::string QuoteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

ServerType ServerTypeOf(const std::string& declared) {
  ServerType t;
  std::string d = AsciiLower(declared);
  size_t open = d.find('(');
  std::string base = d.substr(0, open);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "integer") base = "int";
  // A column declared without a type, or a view's computed column, has an empty declaration.
  if (base.empty()) base = "sql_variant";
  t.name = base;
  if (open != std::string::npos) {
    size_t close = d.find(')', open);
    // For "Decimal(9, 2)" args is "9, 2": atoi stops at the comma and gives 9, then skips the
    // space after it and gives 2. Without a closing parenthesis, the rest of the text is taken.
    std::string args = d.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    size_t comma = args.find(',');
    int a = std::atoi(args.c_str());
    if (base == "decimal" || base == "numeric") {
      t.precision = a;
      t.scale = comma != std::string::npos ? std::atoi(args.c_str() + comma + 1) : 0;
    } else if (args == "max") {
      // The server reports -1 as the length of a (max) type.
      t.length = -1;
    } else {
      t.length = a;
    }
  }
  return t;
}

void CreateInformationSchema(sqlite3* db) {
  Exec(db,
       "ATTACH DATABASE ':memory:' AS information_schema;"
       "CREATE TABLE information_schema.columns (table_catalog varchar(128), table_schema varchar(128), "
       "table_name varchar(128) COLLATE NOCASE, column_name varchar(128) COLLATE NOCASE, ordinal_position int, "
       "column_default varchar(4000), is_nullable varchar(3), data_type varchar(128), "
       "character_maximum_length int, numeric_precision int, numeric_scale int);");
}

void FillInformationSchema(sqlite3* db) {
  // Read before the delete, so a failure while reading leaves the earlier rows in place.
  const std::vector<ColumnInfo> columns = ReadColumns(db);
  Exec(db, "DELETE FROM information_schema.columns");
  Statement ins(db,
                "INSERT INTO information_schema.columns (table_catalog, table_schema, table_name, "
                "column_name, ordinal_position, column_default, is_nullable, data_type, "
                "character_maximum_length, numeric_precision, numeric_scale) "
                "VALUES ('main', 'dbo', ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  auto bind_optional = [&](int index, const std::optional<int>& v) {
    if (v) {
      ins.BindInt(index, *v);
    } else {
      ins.BindNull(index);
    }
  };
  // Every parameter is bound for each column, NULLs included, so nothing carries over from the row
  // before.
  for (const auto& c : columns) {
    const ServerType t = ServerTypeOf(c.type);
    ins.BindText(1, c.table);
    ins.BindText(2, c.column);
    ins.BindInt(3, c.ordinal);
    // SQLite gives a default as its SQL text, so a default of '' arrives as two quote characters
    // and is not mistaken for no default.
    if (c.default_value.empty()) {
      ins.BindNull(4);
    } else {
      ins.BindText(4, c.default_value);
    }
    ins.BindText(5, c.not_null ? "NO" : "YES");
    ins.BindText(6, t.name);
    bind_optional(7, t.length);
    bind_optional(8, t.precision);
    bind_optional(9, t.scale);
    ins.Finish();
    ins.Reset();
  }
}

std::vector<std::pair<std::string, std::string>> ReadDateColumns(sqlite3* db) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& c : ReadColumns(db)) {
    // Views are left out because SQLite allows no AFTER trigger on a view.
    if (!c.in_view && IsDateType(c.type)) out.emplace_back(std::move(c.table), std::move(c.column));
  }
  return out;
}

void EnsureDateTriggers(sqlite3* db) {
  std::unordered_set<std::string> existing;
  {
    Statement s(db, "SELECT name FROM main.sqlite_master WHERE type = 'trigger'");
    while (s.Step()) existing.insert(ColumnText(s.get(), 0));
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> tables;
  for (auto& [table, column] : ReadDateColumns(db)) {
    // Starts a new group when the table name changes: (a,x), (a,y), (b,z) become a with x and y,
    // then b with z.
    if (tables.empty() || tables.back().first != table) tables.push_back({table, {}});
    tables.back().second.push_back(column);
  }
  for (const auto& [table, columns] : tables) {
    std::string when, set, list;
    for (const auto& col : columns) {
      std::string q = QuoteIdentifier(col);
      if (!when.empty()) when += " OR ", set += ", ", list += ", ";
      // IS NOT yields true or false even for NULL, where <> would yield NULL. Once the stored
      // values equal their converted form the condition is false, so the trigger's own UPDATE sets
      // off no further rewriting.
      when += "NEW." + q + " IS NOT quillon_datetime(NEW." + q + ")";
      set += q + " = quillon_datetime(NEW." + q + ")";
      list += q;
    }
    // Shared by both triggers. One differing column is enough to fire, and then all the date
    // columns are set. The row is found by rowid, so the table must have one.
    std::string body =
        " WHEN " + when + " BEGIN UPDATE " + QuoteIdentifier(table) + " SET " + set + " WHERE rowid = NEW.rowid; END;";
    std::string ins = "quillon_dates_" + table + "_insert";
    std::string upd = "quillon_dates_" + table + "_update";
    // A trigger counts as present by its name alone; one already stored keeps the body it was
    // created with.
    if (!existing.count(ins)) {
      Exec(db, "CREATE TRIGGER IF NOT EXISTS " + QuoteIdentifier(ins) + " AFTER INSERT ON " + QuoteIdentifier(table) +
                   body);
    }
    if (!existing.count(upd)) {
      // With the column list, an UPDATE that assigns none of the date columns does not fire the
      // trigger.
      Exec(db, "CREATE TRIGGER IF NOT EXISTS " + QuoteIdentifier(upd) + " AFTER UPDATE OF " + list + " ON " +
                   QuoteIdentifier(table) + body);
    }
  }
}

}  // namespace quillon::db::sqlite
