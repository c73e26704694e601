/*
 * Builds typed procedure parameters and converts result columns for the report classes, so that
 * sizes, quote doubling and 16-bit limits are settled in one place. The input builders carry a
 * value to the procedure, while IntegerReturn leaves a slot to read after the call. BufferedRows
 * copies a cursor's rows so the column readers can work on them later.
 */
#include "report/report_procedures.h"

#include "core/text_helpers.h"

namespace quillon::report {

namespace {

constexpr int32_t kIntegerSize = 4;
constexpr int32_t kVarcharSize = 255;

}  // namespace

db::ProcedureParameter IntegerInput(const char16_t* name, int32_t value) {
  return {name, VarType::Long, db::ParameterDirection::Input, kIntegerSize, Variant(value)};
}

db::ProcedureParameter BooleanInput(const char16_t* name, Boolean value) {
  return {name, VarType::Boolean, db::ParameterDirection::Input, 0, Variant(value)};
}

db::ProcedureParameter TextInput(const char16_t* name, const Text& value) {
  return {name, VarType::String, db::ParameterDirection::Input, kVarcharSize, Variant(EscapeSql(value))};
}

// Starts with an empty variant; the caller must keep the parameter list and read the slot after
// the call.
db::ProcedureParameter IntegerReturn(const char16_t* name) {
  return {name, VarType::Long, db::ParameterDirection::ReturnValue, kIntegerSize, Variant()};
}

// Names and values are both copied, because the source cursor is owned by this call and does not
// outlive it.
BufferedRows::BufferedRows(std::unique_ptr<db::Cursor> rows) {
  const int n = rows->ColumnCount();
  for (int i = 0; i < n; ++i) columns_.push_back(rows->ColumnName(i));
  while (rows->Next()) {
    std::vector<Variant> row;
    row.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) row.push_back(rows->Value(i));
    rows_.push_back(std::move(row));
  }
}

// With two rows next_ goes 1, 2, 3 and the third call returns false; the first test then keeps it
// at 3, so further calls stay false.
bool BufferedRows::Next() {
  if (next_ > rows_.size()) return false;
  return ++next_ <= rows_.size();
}

const Text& BufferedRows::ColumnName(int index) const {
  if (index < 0 || index >= ColumnCount()) throw Error::SubscriptOutOfRange();
  return columns_[static_cast<size_t>(index)];
}

Variant BufferedRows::Value(int index) const {
  // 0 means Next has not been called yet, and a number past the row count means the rows are used
  // up.
  if (next_ == 0 || next_ > rows_.size()) throw Error::NoCurrentRecord();
  if (index < 0 || index >= ColumnCount()) throw Error::SubscriptOutOfRange();
  return rows_[next_ - 1][static_cast<size_t>(index)];
}

void FirstRow(db::Cursor& rows) {
  if (!rows.Next()) throw Error::NoCurrentRecord();
}

Text KeyOf(int32_t reference) { return DecimalText(reference); }

int16_t Count16(size_t count) {
  if (count > static_cast<size_t>(INT16_MAX)) throw Error::Overflow();
  return static_cast<int16_t>(count);
}

int16_t RefColumn(const db::Cursor& rows, TextView column) { return rows.Value(column).ToInteger(); }

int32_t LongColumn(const db::Cursor& rows, TextView column) { return rows.Value(column).ToLong(); }

Boolean FlagColumn(const db::Cursor& rows, TextView column) { return rows.Value(column).ToBoolean(); }

Text TextColumn(const db::Cursor& rows, TextView column) { return rows.Value(column).ToText(); }

}  // namespace quillon::report
