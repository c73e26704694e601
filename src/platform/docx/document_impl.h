// The inside of a Document (platform/docx only): the package, the parsed main part,
// the selection and the tables handed out. document.cpp holds the text, bookmark and
// selection work and saving; tables.cpp and the table_*.cpp files the tables.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/docx/document.h"
#include "platform/docx/package.h"
#include "platform/docx/tables.h"
#include "platform/docx/xml.h"

namespace quillon::docx {

// A place in a paragraph: before one of its children, or at its end.
struct Position {
  xml_node paragraph;
  xml_node before;  // a child of `paragraph`; empty: at the end
};

struct Selection {
  bool active = false;  // nothing is selected before a bookmark is
  xml_node first_line;  // a paragraph or a table row
  xml_node last_line;
  Position start, end;  // where a paragraph break goes, where text goes
  bool collapsed = true;
};

// What an insertion of text made.
struct Inserted {
  xml_node first_run;  // empty when nothing was inserted
  Position end;        // just after the text
  xml_node last_line;  // the paragraph holding the text's last character or break
};

// One built-in table format: the look written as direct formatting.
struct TableFormat {
  enum Rules { kNone, kGrid, kBox, kRows, kColumns, kHeadRule };
  Rules rules;
  const char* rule_color;    // "auto" or RRGGBB
  int rule_size;             // eighths of a point
  const char* heading_fill;  // "" for none
  const char* heading_text;  // font colour of the heading row, "" for automatic
  bool heading_bold;
  bool heading_italic;
  const char* band_fill;  // every second body row, "" for none
  const char* body_fill;  // every body cell, "" for none
  bool first_column_bold;
  bool last_row_bold;
};
const TableFormat& BuiltInTableFormat(int format);  // 0 .. kLastTableFormat

// Characters XML 1.0 cannot hold are left out of inserted text.
inline bool Writable(char16_t c) { return (c >= 0x20 && c != 0xFFFE && c != 0xFFFF) || c == u'\t'; }

// The elements of cells copied from the prototypes of Document::Impl::Proto.
enum ProtoKind : int {
  kProtoCell,       // a cell: empty properties and an empty paragraph
  kProtoCellWidth,  // a cell width in twips (its first attribute)
  kProtoText,       // an empty text keeping its spaces
  kProtoKinds
};

struct Document::Impl {
  Package package;
  std::string main_part;  // "word/document.xml", as the package names it
  std::unique_ptr<pugi::xml_document> main;
  Names w;
  xml_node body;
  Selection selection;
  std::vector<xml_node> tables;  // by Table id; empty once a table is gone
  std::vector<xml_node> fitted;  // tables sized to their content, sized again on saving
  // The table InsertTable made last, while nothing has been edited since, when none of
  // its cells carries what a table format clears (cell borders or shading, bold,
  // italic or colour in its runs and paragraph marks): formatting it only adds. Every
  // edit empties it.
  xml_node plain_table;
  // The measures of the cells of plain tables (see plain_table), in document order,
  // taken as InsertTable made them and kept while nothing is written into them: saving
  // sizes those tables' columns without reading their cells again.
  std::vector<std::pair<xml_node, std::vector<CellMeasure>>> measured;
  std::vector<CellMeasure>* MeasuresOf(xml_node tbl);       // none: not kept
  void ForgetMeasures(xml_node tbl);                        // empty: every table's
  void EditedAt(xml_node n);                                // forgets them all when `n` is in a cell
  bool LooksPlain(xml_node run_properties) const;           // no bold, italic or colour
  bool MakesPlainCells(xml_node p, xml_node format) const;  // InsertTable's of `p`'s lines
  bool PlainInline(xml_node n) const;                       // a paragraph's child that keeps a cell plain

  std::string settings_part;  // empty until looked up
  std::unique_ptr<pugi::xml_document> settings;
  Names sw;  // names of the settings part
  bool settings_created = false;
  int default_half_points = 0;  // the default font size, read on first need
  pugi::xml_document scratch;   // holds detached copies (run formatting)
  // Prototypes of elements every cell has, parsed into the main part (under a
  // holder after its root, taken out before saving): a copy in the same document shares
  // the parsed names instead of allocating its own, which makes building a table's
  // thousands of elements cheaper. Made when first needed.
  xml_node proto_holder;
  xml_node protos[kProtoKinds];
  xml_node Proto(ProtoKind kind);
  void DropPrototypes();
  std::vector<xml_node> walk;  // the runs and paragraphs of a cell being formatted (kept for its capacity)
  // The schema's child orders: for each element the engine adds, the names that may
  // precede it (see EnsureChild).
  std::vector<std::string> run_order, table_order, cell_order, row_order, border_order, settings_order;

  // document.cpp
  void Open(const std::string& path);
  void Save(const std::string& path);
  std::string RelationshipTarget(const std::string& source_part, const std::string& type_suffix) const;

  bool IsParagraph(xml_node n) const { return Is(n, w.p); }
  bool IsRun(xml_node n) const { return Is(n, w.r); }
  bool IsMarker(xml_node n) const;  // bookmarks, comment ranges, proofing marks: no content
  bool IsEmptyParagraph(xml_node p) const;
  xml_node ParagraphOf(xml_node n) const;  // the closest enclosing paragraph
  xml_node CopyParagraphProperties(xml_node from_paragraph, xml_node to_paragraph, bool keep_section) const;
  xml_node SplitParagraph(const Position& at);  // returns the new paragraph holding what followed
  Inserted InsertText(Position at, TextView text, xml_node formatting);
  xml_node FormattingAt(const Position& at) const;  // run properties for text put there
  xml_node MakeRun(const Position& at, xml_node formatting);
  void CleanRunFormatting(xml_node props) const;  // named rPr, without revision marks
  // The run properties a run made with `formatting` gets, as a copy in scratch (none
  // when nothing is left of them).
  xml_node RunFormatting(xml_node formatting);
  void AppendText(xml_node run, TextView text) const;
  Text ParagraphText(xml_node p) const;

  // lines
  xml_node FirstLineIn(xml_node block) const;  // a paragraph, a table's first row, into content controls
  xml_node LineAfter(xml_node line) const;
  Position StartOfLine(xml_node line) const;
  Position EndOfLine(xml_node line) const;

  // bookmarks
  xml_node FindBookmarkStart(TextView name) const;
  xml_node FindBookmarkEnd(xml_node start) const;
  void PlaceBookmarkInParagraphs(xml_node& start, xml_node& end);
  xml_node ParagraphBefore(xml_node marker) const;       // the paragraph ending before it, or none
  void LiftToParagraph(xml_node marker, bool to_front);  // out of a wrapper, to its edge
  // Joins `last` to `first` (siblings), the paragraphs between them gone.
  void JoinParagraphs(xml_node first, xml_node last);
  // Empties the paragraphs between two in different cells or blocks.
  void EmptyParagraphsBetween(xml_node first, xml_node last);
  // Removes the children of one paragraph strictly between `from` and `to` (an empty
  // one: that edge of `paragraph`), keeping the paragraph's properties and markers.
  void RemoveContentBetween(xml_node from, xml_node to, xml_node paragraph = xml_node());

  // tables.cpp, table_convert.cpp, table_layout.cpp, table_style.cpp
  Table Convert(char16_t separator);
  // Inserting text after the selection and converting its lines in one step, when the
  // selection is where that needs no paragraph of its own (CanInsertTable).
  bool CanInsertTable(TextView text) const;
  Table InsertTable(TextView text, char16_t separator);
  // The steps of a conversion: the selected lines (and markers between them), a new
  // table before them, a row of each line, columns made even, the join to a table
  // directly above, and the paragraph after the table.
  class RowMaker;  // the cells of a row made from a line
  std::vector<xml_node> SelectedLines() const;
  xml_node NewTable(xml_node parent, xml_node before);
  std::vector<xml_node> LinesToRows(xml_node tbl, const std::vector<xml_node>& lines, const std::string& separator,
                                    size_t* columns);
  // The grid of `tbl` is written too (none: the rows only).
  void EvenColumns(xml_node tbl, const std::vector<xml_node>& rows, size_t columns, int width, xml_node mark);
  xml_node JoinTableAbove(xml_node tbl, const std::vector<xml_node>& rows);  // the table the rows are in
  // Columns evened, the join above (`joined`: the rows were made in the table above),
  // the paragraph below, the selection the new rows.
  Table FinishTable(xml_node tbl, const std::vector<xml_node>& rows, size_t columns, int width, xml_node mark,
                    bool joined = false);
  void EndTableWithParagraph(xml_node tbl, xml_node mark);
  xml_node TableNode(Table table) const;
  Table Handle(xml_node tbl);
  int TextWidthFor(xml_node block) const;
  void RebuildGrid(xml_node tbl);
  // Sets a row's gridBefore and its cells' spans from their edges (cells with their
  // right edge, in twips) and the table's merged column edges.
  void SetRowSpans(xml_node row, int start, const std::vector<std::pair<xml_node, int>>& cells,
                   const std::vector<int>& edges);
  void FitToContent(xml_node tbl);
  void SizeToContent(xml_node tbl);
  void ForgetTablesIn(xml_node block);  // before `block` is removed
  void ApplyFormat(xml_node tbl, int format, const AutoFormatOptions& options);
  // The steps of a format: the table's borders, each cell by its place, the look flags.
  struct CellPlace {
    size_t row = 0;
    bool plain = false;  // the cell carries no look a format clears
    bool heading = false, last_row = false, first_column = false, last_column = false;
  };
  struct CellText {
    bool bold = false, italic = false;
    const char* colour = nullptr;  // the heading's text colour, when one is applied
  };
  void WriteTableBorders(xml_node table_properties, const TableFormat& format, const AutoFormatOptions& options);
  // The same in the borders the table has, when they are the six edges a new table gets
  // (false: they are not, and nothing is changed).
  bool RewriteTableBorders(xml_node table_properties, const TableFormat& format, const AutoFormatOptions& options);
  // True when the cell's text got a property (bold, italic or colour).
  bool FormatCell(xml_node cell, const TableFormat& format, const AutoFormatOptions& options, const CellPlace& place);
  void ShadeCell(xml_node cell_properties, const TableFormat& format, const AutoFormatOptions& options,
                 const CellPlace& place);
  void SetCellText(xml_node cell, const AutoFormatOptions& options, const CellText& look);
  void WriteTableLook(xml_node table_properties, const TableFormat& format, const AutoFormatOptions& options);
  void SetBold(xml_node cell, bool bold);
  void SetRunProperty(xml_node run_properties, const std::string& name, bool on, const char* value = nullptr);
  xml_node RunProperties(xml_node run);         // made when missing
  xml_node MarkProperties(xml_node paragraph);  // the paragraph mark's
  int DefaultHalfPoints();

  // settings
  void LoadSettings();
  void Protect(int type);
};

}  // namespace quillon::docx
