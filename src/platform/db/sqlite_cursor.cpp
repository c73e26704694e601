#include "platform/db/sqlite_cursor.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace quillon::db::sqlite {

void BindValue(Statement& statement, int index, const Variant& v) {
  switch (v.type()) {
    case VarType::Empty:
    case VarType::Null: statement.BindNull(index); break;
    // Stores exactly 0 or 1, whatever nonzero number a true Boolean converts to.
    case VarType::Boolean: statement.BindInt(index, v.ToLong() != 0 ? 1 : 0); break;
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte: statement.BindInt(index, v.ToLong()); break;
    case VarType::Double: statement.BindDouble(index, v.ToDouble()); break;
    case VarType::Date: statement.BindText(index, IsoDateText(v.ToDate())); break;
    case VarType::String: statement.BindText(index, ToUtf8(v.text())); break;
    case VarType::Object: throw Error::TypeMismatch();
  }
}

namespace {

// `text` as UTF-8 into `out`, reusing its room; ASCII (a statement's usual parameter) is
// narrowed four code units at a time.
void AssignUtf8(std::string& out, TextView text) {
  const size_t n = text.size();
  out.resize(n);
  char* d = out.data();
  const char16_t* s = text.data();
  uint64_t seen = 0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t word;
    std::memcpy(&word, s + i, sizeof word);
    seen |= word;
    d[i] = static_cast<char>(word);
    d[i + 1] = static_cast<char>(word >> 16);
    d[i + 2] = static_cast<char>(word >> 32);
    d[i + 3] = static_cast<char>(word >> 48);
  }
  for (; i < n; ++i) {
    seen |= s[i];
    d[i] = static_cast<char>(s[i]);
  }
  if ((seen & 0xFF80FF80FF80FF80ULL) != 0) out = ToUtf8(text);  // a unit past ASCII
}

}  // namespace

void BindKept(PreparedStatement& st, int index, const Variant& v) {
  const bool text = v.type() == VarType::String;
  if (!text && v.type() != VarType::Date) {
    BindValue(st.stmt, index, v);
    return;
  }
  // Sized once for every marker: SQLite keeps pointers into the buffers (a short text's
  // lies inside its string), so they never move while the statement is bound.
  if (st.bound_texts.empty()) st.bound_texts.resize(static_cast<size_t>(st.stmt.parameter_count()));
  if (static_cast<size_t>(index) > st.bound_texts.size()) {
    BindValue(st.stmt, index, v);  // past the markers: SQLite's own error
    return;
  }
  std::string& buffer = st.bound_texts[static_cast<size_t>(index - 1)];
  if (text) {
    AssignUtf8(buffer, v.text());
  } else {
    buffer = IsoDateText(v.ToDate());
  }
  st.stmt.BindKeptText(index, buffer);
}

namespace {

// A stored text as a Text: ASCII (nearly every stored text) widened four bytes at a
// time as it is copied, anything else decoded as FromUtf8 decodes it.
Text TextOfStored(std::string_view utf8) {
  if constexpr (std::endian::native != std::endian::little) return FromUtf8(utf8);
  const size_t n = utf8.size();
  Text out(n, u'\0');
  char16_t* d = out.data();
  const char* p = utf8.data();
  uint32_t seen = 0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t word;
    std::memcpy(&word, p + i, sizeof word);
    seen |= word;
    uint64_t units = word;
    units = (units | (units << 16)) & 0x0000FFFF0000FFFFULL;
    units = (units | (units << 8)) & 0x00FF00FF00FF00FFULL;
    std::memcpy(d + i, &units, sizeof units);  // little-endian: byte k becomes unit k
  }
  for (; i < n; ++i) {
    seen |= static_cast<unsigned char>(p[i]);
    d[i] = static_cast<unsigned char>(p[i]);
  }
  if ((seen & 0x80808080U) != 0) return FromUtf8(utf8);
  return out;
}

}  // namespace

Variant ColumnValue(sqlite3_stmt* s, int i, ColumnKind kind) {
  // The column's value taken once and read through the value interface: what the
  // column interface does on every call (taking the handle's mutex, checking for a
  // failed allocation) is done once instead of two or three times. The handle is used by
  // one thread at a time, so the unprotected value is read safely; a text that cannot
  // be had (no memory) reads as the empty text, as a missing one always did.
  sqlite3_value* value = sqlite3_column_value(s, i);
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL: return Variant::Null();
    case SQLITE_INTEGER: {
      sqlite3_int64 v = sqlite3_value_int64(value);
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
    case SQLITE_FLOAT: return Variant(sqlite3_value_double(value));
    case SQLITE_BLOB: {
      const auto* b = static_cast<const unsigned char*>(sqlite3_value_blob(value));
      int n = sqlite3_value_bytes(value);
      Text t;
      t.reserve(static_cast<size_t>(n));
      for (int k = 0; k < n; ++k) t.push_back(b[k]);
      return Variant(std::move(t));
    }
    default: {
      const char* raw = reinterpret_cast<const char*>(sqlite3_value_text(value));
      int n = sqlite3_value_bytes(value);
      std::string_view text(raw != nullptr ? raw : "", static_cast<size_t>(n));
      if (kind == ColumnKind::DateTime) {
        if (auto d = ParseIsoDate(text)) return Variant(*d);
      }
      return Variant(TextOfStored(text));
    }
  }
}

namespace {

// Column `i` of the current row as text into `into`; false (nothing read) when it is not
// a stored text the buffer can take as it is (a datetime column's reads as a date).
bool ReadStoredText(const PreparedStatement& st, int i, Text& into) {
  sqlite3_stmt* s = st.stmt.get();
  if (sqlite3_column_type(s, i) != SQLITE_TEXT || st.kinds[static_cast<size_t>(i)] == ColumnKind::DateTime) {
    return false;
  }
  const char* raw = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  AssignFromUtf8(into, std::string_view(raw != nullptr ? raw : "", static_cast<size_t>(sqlite3_column_bytes(s, i))));
  return true;
}

}  // namespace

void ReadFirstText(PreparedStatement& st, Text& into) {
  if (ReadStoredText(st, 0, into)) return;
  const Variant value = ColumnValue(st.stmt.get(), 0, st.kinds[0]);
  into = value.IsNull() ? Text() : value.ToText();
}

std::vector<std::vector<Variant>> ReadAllRows(PreparedStatement& st, bool has_row) {
  std::vector<std::vector<Variant>> rows;
  const int n = st.stmt.column_count();
  // The first row is already there, so the loop reads before it steps.
  for (bool row = has_row; row; row = st.stmt.Step()) {
    std::vector<Variant> values;
    values.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) values.push_back(ColumnValue(st.stmt.get(), i, st.kinds[static_cast<size_t>(i)]));
    rows.push_back(std::move(values));
  }
  return rows;
}

StreamingCursor::StreamingCursor(std::shared_ptr<NativeHandle> owner, std::shared_ptr<PreparedBatch> batch,
                                 PreparedStatement* st, bool has_row)
    : owner_(std::move(owner)),
      batch_(std::move(batch)),
      st_(st),
      names_(st->names),
      pending_(has_row),
      done_(!has_row) {}

StreamingCursor::~StreamingCursor() {
  // Reset comes before the flag is cleared, so a batch that counts as free has no statement still
  // running.
  st_->stmt.Reset();
  batch_->busy = false;
}

// The first call only hands over the row stepped before construction. With two rows the calls give
// true, true, false, and done_ keeps later calls from stepping again, which could restart the
// statement.
bool StreamingCursor::Next() {
  if (pending_) {
    pending_ = false;
    on_row_ = true;
    return true;
  }
  on_row_ = false;
  if (done_) return false;
  done_ = true;  // a failing step ends the rows too
  if (!st_->stmt.Step()) return false;
  done_ = false;
  on_row_ = true;
  return true;
}

int StreamingCursor::ColumnCount() const { return static_cast<int>(names_.size()); }

// Needs no current row, unlike Value and ReadText, so names can be read before the first Next.
const Text& StreamingCursor::ColumnName(int i) const {
  if (i < 0 || i >= ColumnCount()) throw Error::SubscriptOutOfRange();
  return names_[static_cast<size_t>(i)];
}

void StreamingCursor::CheckColumn(int i) const {
  if (!on_row_) throw Error::NoCurrentRecord();
  if (i < 0 || i >= ColumnCount()) throw Error::SubscriptOutOfRange();
}

Variant StreamingCursor::Value(int i) const {
  CheckColumn(i);
  return ColumnValue(st_->stmt.get(), i, st_->kinds[static_cast<size_t>(i)]);
}

void StreamingCursor::ReadText(int i, Text& into) const {
  CheckColumn(i);
  // A stored text is decoded straight into the buffer; anything else reads as its value does.
  if (!ReadStoredText(*st_, i, into)) Cursor::ReadText(i, into);
}

}  // namespace quillon::db::sqlite
