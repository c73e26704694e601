// The database client: the one small interface through which the library reaches a
// database, whichever backend serves the connection string.
//
// A connection string chooses the backend: "Provider=SQLite;Data Source=PATH" is the
// embedded database (a file, or :memory:); "Provider=PostgreSQL;Host=...;Database=..."
// is the server database we run ourselves (postgres_backend.h); any other string
// ("Driver=...;", "DSN=...;") goes to ODBC, which reaches SQL Server. Every backend:
//   - run a statement or a batch of statements with `?` parameters bound in order,
//     and hand back the rows of the batch's first result set that has columns;
//   - call a stored procedure with typed input, output and return-value parameters;
//   - report failures as Error carrying the client's own code, message and source;
//   - keep a per-connection-string pool of open handles behind Open (the embedded and
//     PostgreSQL backends also keep each handle's prepared statements; SQL Server keeps
//     its own plans), so that "open, run one statement, close" stays cheap.
//
// Thread safety: Open may be called from any thread. A Connection and its cursors
// belong to the thread that opened them; handles return to the pool only when the
// Connection and every cursor of it are released.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/variant.h"

namespace quillon::db {

// Forward-only, read-only rows of one result set.
class Cursor {
 public:
  virtual ~Cursor() = default;
  // Moves to the next row (the first, on the first call); false past the last row.
  virtual bool Next() = 0;
  virtual int ColumnCount() const = 0;
  virtual const Text& ColumnName(int index) const = 0;
  // The value of a column of the current row (Null for a database NULL).
  virtual Variant Value(int index) const = 0;
  // The value as text into `into` (a NULL as the empty text), reusing its room: for a
  // loop over rows that reads a text column into one buffer.
  virtual void ReadText(int index, Text& into) const;

  // A number that names this result's list of column names: two results with the same
  // nonzero number have the same names in the same order (a reader that found its
  // columns by name once may keep their positions); 0 when the cursor does not tell.
  virtual uint64_t ColumnsIdentity() const { return 0; }

  // Index of a column by name, letter case ignored; -1 when there is none.
  int FindColumn(TextView name) const;
  // The value by column name; error 3265 when the result has no such column.
  Variant Value(TextView name) const;
};

enum class ParameterDirection { Input, Output, InputOutput, ReturnValue };

// One parameter of a stored procedure call. `type` is the declared type
// (Integer = smallint, Long = int, Double, String, Date, Boolean).
struct ProcedureParameter {
  Text name;  // with or without the leading '@'
  VarType type = VarType::String;
  ParameterDirection direction = ParameterDirection::Input;
  int32_t size = 0;  // texts: the declared length (0: as long as the value)
  Variant value;     // input value; after the call, the output or return value
};

class Connection {
 public:
  virtual ~Connection() = default;

  // Runs one statement or a batch. Returns the rows of the first result set that has
  // columns; an empty cursor (no columns, no rows) when the batch produced none.
  virtual std::unique_ptr<Cursor> Execute(TextView sql, const std::vector<Variant>& params) = 0;

  // The first column of the first row of the statement's result as text into `into` (a
  // NULL as the empty text, any other value as Cursor::ReadText gives it); false, with
  // `into` as it was, when the result has no columns or no row. The statement runs as
  // Execute runs it; a backend may read the one value without making a cursor.
  virtual bool FirstText(TextView sql, std::span<const Variant> params, Text& into);

  // Calls a stored procedure. Output, input-output and return-value parameters receive
  // their values; the procedure's first result set is returned (possibly empty).
  virtual std::unique_ptr<Cursor> CallProcedure(TextView name, std::vector<ProcedureParameter>& params) = 0;

  // An explicit transaction on this connection; without one every statement commits.
  virtual void BeginTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // A read transaction: the statements that follow see one snapshot until Commit (or
  // Rollback). Only asked of backends that keep snapshots (the embedded one).
  virtual void BeginRead() { Execute(u"BEGIN", {}); }
  // A read-only transaction whose statements all see one snapshot, for a decision that
  // may need no write: false (and nothing begun) where the backend gives none.
  virtual bool BeginSnapshot() { return false; }
  // Locks the key `key_column` = `key` of `table` until the transaction ends, whether or
  // not a row holds it yet, so that writers whose decisions rest on that owner take
  // turns (names are the library's own, never a caller's). SQL Server takes
  // "SELECT key_column FROM table WITH (UPDLOCK, HOLDLOCK) WHERE key_column = ?" (an
  // update lock on the key's range); PostgreSQL a transaction's advisory lock on the
  // pair; the embedded database nothing, as its write transaction holds the whole
  // database from its start.
  virtual void LockKeyForWrite(TextView table, TextView key_column, int32_t key);
  // False where LockKeyForWrite has nothing to do for the key: the embedded database,
  // or a key the running transaction holds already.
  virtual bool NeedsKeyLock(TextView table, int32_t key) const {
    (void)table, (void)key;
    return true;
  }
};

// Whether a failure is the server rolling back a transaction that ran into another
// (chosen as a deadlock's victim, or a serialization failure): nothing of it was
// stored, and run again from its start it may succeed.
bool IsTransactionConflict(const Error& e);

// A procedure's output value converted to the parameter's declared type (Null and
// empty stay as they are).
Variant ConvertToDeclared(VarType type, const Variant& value);

enum class Backend { kSqlite, kPostgres, kOdbc };

// The backend a connection string chooses (by its Provider).
Backend BackendOf(TextView connection_string);

// Opens a connection for the string: a pooled handle when one is idle. An empty or
// unusable string fails with Error.
std::unique_ptr<Connection> Open(const Text& connection_string);

// A cursor without columns or rows.
std::unique_ptr<Cursor> EmptyCursor();

// Drops every idle pooled handle (tests; a process that is about to fork).
void ClearPools();

}  // namespace quillon::db
