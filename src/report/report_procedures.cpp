#include "report/report_procedures.h"

#include <cstring>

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

void SetText(db::ProcedureParameter& parameter, const Text& value) { parameter.value = Variant(EscapeSql(value)); }

// Starts with an empty variant; the caller must keep the parameter list and read the slot after
// the call.
db::ProcedureParameter IntegerReturn(const char16_t* name) {
  return {name, VarType::Long, db::ParameterDirection::ReturnValue, kIntegerSize, Variant()};
}

namespace {

// The buffers of released BufferedRows, kept per thread: a load reads a few procedures'
// rows at a time and hundreds one after another, and the buffers a reader gives back
// serve the next with their room (its column names' texts included), so reading rows
// costs no allocation of the buffers once the thread has read some.
struct SpareBuffers {
  static constexpr size_t kKept = 8;
  std::vector<std::vector<Text>> columns;
  std::vector<std::vector<Variant>> values;
};
thread_local SpareBuffers t_spare;

}  // namespace

BufferedRows::BufferedRows(std::unique_ptr<db::Cursor> rows) {
  if (!t_spare.columns.empty()) {
    columns_ = std::move(t_spare.columns.back());
    t_spare.columns.pop_back();
  }
  if (!t_spare.values.empty()) {
    values_ = std::move(t_spare.values.back());
    t_spare.values.pop_back();
  }
  const int n = rows->ColumnCount();
  columns_identity_ = rows->ColumnsIdentity();
  columns_.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) columns_[static_cast<size_t>(i)] = rows->ColumnName(i);  // into the kept room
  values_.reserve(static_cast<size_t>(n) * 16);  // room for the rows a procedure usually gives
  while (rows->Next()) {
    for (int i = 0; i < n; ++i) values_.push_back(rows->Value(i));
    ++rows_;
  }
}

BufferedRows::~BufferedRows() {
  values_.clear();
  if (t_spare.columns.size() < SpareBuffers::kKept) t_spare.columns.push_back(std::move(columns_));
  if (t_spare.values.size() < SpareBuffers::kKept) t_spare.values.push_back(std::move(values_));
}

bool BufferedRows::Next() {
  if (next_ > rows_) return false;
  return ++next_ <= rows_;
}

const Text& BufferedRows::ColumnName(int index) const {
  if (index < 0 || index >= ColumnCount()) throw Error::SubscriptOutOfRange();
  return columns_[static_cast<size_t>(index)];
}

Variant BufferedRows::Value(int index) const {
  if (next_ == 0 || next_ > rows_) throw Error::NoCurrentRecord();
  if (index < 0 || index >= ColumnCount()) throw Error::SubscriptOutOfRange();
  return values_[(next_ - 1) * columns_.size() + static_cast<size_t>(index)];
}

Variant BufferedRows::Take(int index) {
  if (next_ == 0 || next_ > rows_) throw Error::NoCurrentRecord();
  if (index < 0 || index >= ColumnCount()) throw Error::SubscriptOutOfRange();
  return std::move(values_[(next_ - 1) * columns_.size() + static_cast<size_t>(index)]);
}

void FirstRow(db::Cursor& rows) {
  if (!rows.Next()) throw Error::NoCurrentRecord();
}

Text KeyOf(int32_t reference) { return DecimalText(reference); }

int16_t Count16(size_t count) {
  if (count > static_cast<size_t>(INT16_MAX)) throw Error::Overflow();
  return static_cast<int16_t>(count);
}

Columns::Columns(std::initializer_list<const char16_t*> names) : names_(names), at_(names.size(), -1) {}

namespace {

// Equal code unit for code unit (compared as bytes: only equality matters here).
bool SameUnits(const Text& a, const Text& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

}  // namespace

void Columns::Of(const db::Cursor& rows) {
  // The same list of names as last time, by its identity: nothing to compare.
  const uint64_t identity = rows.ColumnsIdentity();
  if (identity != 0 && identity == seen_identity_) return;
  seen_identity_ = identity;
  const int count = rows.ColumnCount();
  bool same = static_cast<size_t>(count) == seen_.size();
  for (int i = 0; same && i < count; ++i) same = SameUnits(rows.ColumnName(i), seen_[static_cast<size_t>(i)]);
  if (same) return;
  seen_.clear();
  for (int i = 0; i < count; ++i) seen_.push_back(rows.ColumnName(i));
  for (size_t k = 0; k < names_.size(); ++k) at_[k] = rows.FindColumn(names_[k]);
}

Variant Columns::Value(const db::Cursor& rows, size_t k) const {
  if (at_[k] < 0) return rows.Value(TextView(names_[k]));  // the missing column's error
  return rows.Value(at_[k]);
}

Variant Columns::Value(BufferedRows& rows, size_t k) const {
  if (at_[k] < 0) return rows.Value(TextView(names_[k]));
  return rows.Take(at_[k]);
}

int16_t RefColumn(const db::Cursor& rows, TextView column) { return rows.Value(column).ToInteger(); }

int32_t LongColumn(const db::Cursor& rows, TextView column) { return rows.Value(column).ToLong(); }

Boolean FlagColumn(const db::Cursor& rows, TextView column) { return rows.Value(column).ToBoolean(); }

Text TextColumn(const db::Cursor& rows, TextView column) { return rows.Value(column).ToText(); }

}  // namespace quillon::report
