// A word-processing document engine on the WordprocessingML file format (.docx,
// .dotx): the operations the statement documents need of a word processor, with no
// word processor running. This header is the whole of its interface; the package
// and XML behind it stay inside platform/docx.
//
// A Document is a new document based on a template (.dotx or .docx). It offers:
//   - bookmarks of the main text: whether one exists, replacing its text, selecting
//     it (names compare without regard to letter case, as the word processor's do);
//   - a selection, moved and used as a word processor's is: insert a paragraph before
//     it, move it down a line, go to the end of its line, insert text after it (the
//     text then belongs to the selection), convert its lines to a table, or insert
//     text and convert its lines in one step;
//   - tables returned by the conversion: a built-in format by number with the apply
//     flags, columns fitted to their content, a cell's text in bold;
//   - protection of the whole document, and saving as .docx.
//
// The line model, which makes the selection operations predictable:
//   - a line is a paragraph or a row of a table, in the flow that holds it (the body,
//     or the cell a paragraph sits in); moving down goes to the next line of that
//     flow and stays put at its end;
//   - inserting a paragraph before the selection splits its paragraph where the
//     selection starts; the part before becomes a paragraph of its own (empty when the
//     selection starts the paragraph) and the selection that new paragraph;
//   - inserted text takes the formatting of the text before it (or, in an empty
//     paragraph, of the paragraph mark); a line break (CR LF, CR or LF) starts a new
//     paragraph, a vertical tab (11) is a line break within the paragraph, a tab a tab;
//   - converting makes one row per selected paragraph, cells split at the separator
//     (rows padded to the widest one). Lines directly below a table are joined to that
//     table, and the table returned is the joined one. A converted table is always
//     followed by a paragraph of its own (kept or made), so the next line below it is
//     a fresh one;
//   - after a conversion the selection is the new rows.
// Setting a bookmark's text replaces what it held, across runs and paragraphs, and
// the bookmark then encloses the new text, so it can be set again.
//
// What the engine does not understand (other parts, fields, drawings, markup of other
// office suites) it keeps untouched: parts it never changes are written back byte for
// byte, and changed parts keep every element they held.
//
// Failures are Error: 53 for a missing template, 321 for a file that is not a Word
// document or template, 5941 for a bookmark, table row or cell that is not there, 5
// for an argument out of range, 52/75/76 for a file name that cannot be saved to.
//
// Thread safety: a Document belongs to one thread at a time; different documents may
// be used on different threads at once.
#pragma once

#include <memory>
#include <string>

#include "core/text.h"

namespace quillon::docx {

// A table of the document, as the conversion that made it returned it.
class Table {
 public:
  Table() = default;
  bool valid() const { return id_ >= 0; }

 private:
  friend class Document;
  explicit Table(int id) : id_(id) {}
  int id_ = -1;
};

// The parts of a built-in table format to apply (the word processor's defaults).
struct AutoFormatOptions {
  bool borders = true;
  bool shading = true;
  bool font = true;
  bool color = true;
  bool heading_rows = true;
  bool last_row = false;
  bool first_column = true;
  bool last_column = false;
  bool autofit = true;
};

// The protection types, by the word processor's numbers.
enum ProtectionType : int {
  kAllowOnlyRevisions = 0,
  kAllowOnlyComments = 1,
  kAllowOnlyFormFields = 2,
  kNoEditing = 3,  // read only
};

// The highest built-in table format number (0 is no format).
constexpr int kLastTableFormat = 42;

class Document {
 public:
  // A new document based on the template file. Fails with Error.
  static std::unique_ptr<Document> FromTemplate(const std::string& path);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  bool BookmarkExists(TextView name) const;
  // Replaces the bookmark's text; 5941 when there is no such bookmark.
  void SetBookmarkText(TextView name, TextView text);
  // The selection becomes the bookmark's range; 5941 when there is no such bookmark.
  void SelectBookmark(TextView name);

  void InsertParagraphBefore();
  void MoveDownLine();
  void EndOfLine();
  void InsertAfter(TextView text);
  // Converts the selection's lines to a table, cells split at `separator`; fails
  // with 5 when the selection is already in a table.
  Table ConvertToTable(char16_t separator);
  // InsertAfter(text) then ConvertToTable(separator), the same document made, with the
  // cells built directly when the selection is collapsed at the end of a paragraph.
  Table InsertTable(TextView text, char16_t separator);

  // Applies built-in table format `format` (0 .. kLastTableFormat, else 5).
  void AutoFormat(Table table, int format, const AutoFormatOptions& options = AutoFormatOptions());
  // Sizes the columns to their content, within the text width.
  void FitToContent(Table table);
  // Row and column from 1; 5941 when the table has no such cell.
  void SetCellBold(Table table, int row, int column, bool bold);

  // Protects the whole document (a ProtectionType; 5 for any other number),
  // replacing a protection the template had.
  void Protect(int type);
  // Writes the document as .docx to `path` (replaced in one step when it exists).
  void SaveAs(const std::string& path);

 private:
  friend Text Outline(const Document& document);  // platform/docx/testing.h
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillon::docx
