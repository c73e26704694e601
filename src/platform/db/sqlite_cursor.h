// Values between the library and the embedded database, and the cursor that reads a
// batch's last result straight from its statement.
//
//   - a bound Variant: empty and Null as NULL, Booleans as 0/1, whole numbers as
//     integers, doubles as reals, dates as ISO-8601 text, texts as UTF-8;
//   - a column value read back by its declared type (ColumnKind): bit as Boolean,
//     tinyint/smallint/int in their widths, datetime text as a Date.
//
// Thread safety: as client.h.
#pragma once

#include <memory>
#include <vector>

#include "platform/db/client.h"
#include "platform/db/recycled.h"
#include "platform/db/sqlite_handle.h"

namespace quillon::db::sqlite {

void BindValue(Statement& statement, int index, const Variant& value);
// As BindValue, a text (or a date's text) written into the statement's own buffer for
// the parameter, which keeps its room from run to run, and bound from there without a
// copy: binding a text costs no allocation once the statement has run.
void BindKept(PreparedStatement& st, int index, const Variant& value);
Variant ColumnValue(sqlite3_stmt* s, int index, ColumnKind kind);

// Column 0 of the statement's current row as text into `into`, as Cursor::ReadText
// reads it (a NULL as the empty text): a stored text decoded straight into the buffer.
void ReadFirstText(PreparedStatement& st, Text& into);

// Every remaining row of a statement whose first step gave `has_row`, read into memory.
std::vector<std::vector<Variant>> ReadAllRows(PreparedStatement& st, bool has_row);

// Rows read straight from the statement; it keeps the handle and the batch alive, and
// resets the statement and frees the batch when released.
class StreamingCursor final : public Cursor {
 public:
  StreamingCursor(std::shared_ptr<NativeHandle> owner, std::shared_ptr<PreparedBatch> batch, PreparedStatement* st,
                  bool has_row);
  ~StreamingCursor() override;
  // A cursor is made and released for every procedure and query that returns rows: its
  // memory is the thread's recycled block.
  static void* operator new(size_t size) {
    return size == sizeof(StreamingCursor) ? RecycledBlocks<sizeof(StreamingCursor)>::Take() : ::operator new(size);
  }
  static void operator delete(void* block, size_t size) noexcept {
    if (size == sizeof(StreamingCursor)) {
      RecycledBlocks<sizeof(StreamingCursor)>::Give(block);
    } else {
      ::operator delete(block);
    }
  }
  bool Next() override;
  int ColumnCount() const override;
  const Text& ColumnName(int index) const override;
  Variant Value(int index) const override;
  uint64_t ColumnsIdentity() const override { return st_->names_identity; }
  void ReadText(int index, Text& into) const override;

 private:
  // Error 3021 off a row, 9 for a column the result does not have.
  void CheckColumn(int index) const;

  std::shared_ptr<NativeHandle> owner_;
  std::shared_ptr<PreparedBatch> batch_;
  PreparedStatement* st_;
  const std::vector<Text>& names_;  // the batch's, which the cursor keeps alive
  bool pending_;
  bool done_;
  bool on_row_ = false;
};

}  // namespace quillon::db::sqlite
