// How the report classes call their stored procedures, and read what comes back.
//
// Every report statement is a stored procedure called with typed parameters: integer
// (a 32-bit integer of size 4), boolean (size 0) and varchar (size 255). Text
// arguments are handed over quote-doubled (each ' as ''), the form the procedures
// take. Result columns are converted the way the report records hold them:
// references and orders to 16-bit integers (a reference above 32767 fails with
// Overflow, 6), value types and states to 32-bit integers, flags to Booleans, names
// and prompts to texts; a Null in any of them fails with Invalid use of Null (94).
//
// Internal to the reports subsystem. Thread safety: works on the caller's connection
// and cursor only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/variant.h"
#include "platform/db/client.h"

namespace quillon::report {

using ProcedureParameters = std::vector<db::ProcedureParameter>;

db::ProcedureParameter IntegerInput(const char16_t* name, int32_t value);
db::ProcedureParameter BooleanInput(const char16_t* name, Boolean value);
// A varchar input holding `value` quote-doubled.
db::ProcedureParameter TextInput(const char16_t* name, const Text& value);
// The procedure's return value, an integer.
db::ProcedureParameter IntegerReturn(const char16_t* name);

// A procedure's rows read to the end at once, then walked like any cursor: the next
// procedure may then run on the same connection (a server connection serves one
// result at a time), and the handle is free while the rows are worked through.
class BufferedRows : public db::Cursor {
 public:
  explicit BufferedRows(std::unique_ptr<db::Cursor> rows);
  bool Next() override;
  int ColumnCount() const override { return static_cast<int>(columns_.size()); }
  const Text& ColumnName(int index) const override;
  Variant Value(int index) const override;
  using db::Cursor::Value;

 private:
  std::vector<Text> columns_;
  std::vector<std::vector<Variant>> rows_;
  size_t next_ = 0;  // the current row is next_ - 1
};

// Moves to the first row; the database library's no-current-row error (3021) when
// there is none.
void FirstRow(db::Cursor& rows);

// A text key of a collection: a reference written in decimal.
Text KeyOf(int32_t reference);

// A 16-bit count or position of a collection; Overflow (6) past 32767.
int16_t Count16(size_t count);

// The columns of the current row, converted.
int16_t RefColumn(const db::Cursor& rows, TextView column);
int32_t LongColumn(const db::Cursor& rows, TextView column);
Boolean FlagColumn(const db::Cursor& rows, TextView column);
Text TextColumn(const db::Cursor& rows, TextView column);

}  // namespace quillon::report
