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
#include <initializer_list>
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
// A varchar input of a kept parameter list given `value`, quote-doubled as TextInput has it.
void SetText(db::ProcedureParameter& parameter, const Text& value);

// A procedure's rows read to the end at once, then walked like any cursor: the next
// procedure may then run on the same connection (a server connection serves one
// result at a time), and the handle is free while the rows are worked through.
class BufferedRows : public db::Cursor {
 public:
  explicit BufferedRows(std::unique_ptr<db::Cursor> rows);
  ~BufferedRows() override;
  BufferedRows(const BufferedRows&) = delete;
  BufferedRows& operator=(const BufferedRows&) = delete;
  bool Next() override;
  int ColumnCount() const override { return static_cast<int>(columns_.size()); }
  const Text& ColumnName(int index) const override;
  Variant Value(int index) const override;
  using db::Cursor::Value;
  uint64_t ColumnsIdentity() const override { return columns_identity_; }
  // The value moved out of the buffer, for a reader that reads each column of a row
  // once (reading it again gives Empty).
  Variant Take(int index);

 private:
  std::vector<Text> columns_;
  uint64_t columns_identity_ = 0;  // the cursor's: the names are its
  std::vector<Variant> values_;    // row after row
  size_t rows_ = 0;
  size_t next_ = 0;  // the current row is next_ - 1
};

// Moves to the first row; the database library's no-current-row error (3021) when
// there is none.
void FirstRow(db::Cursor& rows);

// A text key of a collection: a reference written in decimal.
Text KeyOf(int32_t reference);

// A 16-bit count or position of a collection; Overflow (6) past 32767.
int16_t Count16(size_t count);

// The named columns of one procedure's rows, found by name once and then read by
// position: rows whose columns are those seen last (the same names in the same order)
// keep the positions, any others are searched again. A read gives what
// rows.Value(name) gives, its error for a missing column included. Kept per call site
// and thread (thread_local), so a run of calls of one procedure searches once.
class Columns {
 public:
  Columns(std::initializer_list<const char16_t*> names);
  // Makes the positions those of `rows`' columns.
  void Of(const db::Cursor& rows);
  // The value of the `k`th name's column of the current row; from buffered rows it is
  // taken (BufferedRows::Take), so each column of a row is read once.
  Variant Value(const db::Cursor& rows, size_t k) const;
  Variant Value(BufferedRows& rows, size_t k) const;

  // Converted as RefColumn, LongColumn, FlagColumn and TextColumn convert.
  template <typename Rows>
  int16_t RefAt(Rows& rows, size_t k) const {
    return Value(rows, k).ToInteger();
  }
  template <typename Rows>
  int32_t LongAt(Rows& rows, size_t k) const {
    return Value(rows, k).ToLong();
  }
  template <typename Rows>
  Boolean FlagAt(Rows& rows, size_t k) const {
    return Value(rows, k).ToBoolean();
  }
  template <typename Rows>
  Text TextAt(Rows& rows, size_t k) const {
    return Value(rows, k).ToText();
  }

 private:
  std::vector<const char16_t*> names_;
  std::vector<Text> seen_;      // the columns the positions are for
  uint64_t seen_identity_ = 0;  // their list's identity (Cursor::ColumnsIdentity), 0 when not told
  std::vector<int> at_;         // by name; -1 for a column not there
};

// The columns of the current row, converted.
int16_t RefColumn(const db::Cursor& rows, TextView column);
int32_t LongColumn(const db::Cursor& rows, TextView column);
Boolean FlagColumn(const db::Cursor& rows, TextView column);
Text TextColumn(const db::Cursor& rows, TextView column);

}  // namespace quillon::report
