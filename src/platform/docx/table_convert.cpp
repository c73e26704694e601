// Converting selected lines to a table, split at a separator, and joining it to a
// table directly above.
#include <algorithm>

#include "core/error.h"
#include "platform/docx/document_impl.h"
#include "platform/docx/tables.h"

namespace quillon::docx {

namespace {

Error NotConvertible() {
  return Error(errors::kInvalidProcedureCall, u"Invalid procedure call or argument: the selection is in a table");
}

// The lines of an inserted text, split as InsertText splits it; `trailing_break` is
// set when a break ends it.
std::vector<TextView> SplitLines(TextView text, bool* trailing_break) {
  std::vector<TextView> lines;
  for (size_t k = 0;;) {
    size_t e = k;
    while (e < text.size() && text[e] != u'\r' && text[e] != u'\n') ++e;
    lines.push_back(text.substr(k, e - k));
    if (e >= text.size()) break;
    k = e + (text[e] == u'\r' && e + 1 < text.size() && text[e + 1] == u'\n' ? 2 : 1);
    if (k >= text.size()) {
      *trailing_break = true;
      break;
    }
  }
  return lines;
}

}  // namespace

// The cells of a row made from a line: the line's content goes into the current
// cell's paragraph, its text in runs with the formatting of the runs it came from,
// and each separator in the text starts a new cell.
class Document::Impl::RowMaker {
 public:
  RowMaker(Document::Impl& doc, xml_node tr, xml_node line) : doc_(doc), w_(doc.w), tr_(tr), line_(line) { NewCell(); }

  size_t cells() const { return cells_; }

  // Each cell's text measured as it is made, into `out`, its characters at `scale`
  // (see RunScale: every run of the row's cells is made with the same formatting);
  // Finish ends the last.
  void MeasureInto(std::vector<CellMeasure>* out, double scale) {
    measures_ = out;
    scale_ = scale;
  }
  void Finish() {
    if (!measures_) return;
    measure_.EndLine();
    measures_->push_back({measure_.whole(), measure_.word()});
    measure_ = TextMeasure();
  }

  // A line of inserted text (no line breaks), as the run InsertText would make of it
  // with `formatting` (see RunFormatting and AppendText) is added.
  void AddLine(TextView text, xml_node formatting, const std::string& separator) {
    formatting_ = formatting;
    out_ = xml_node();
    size_t start = 0;
    const auto flush = [&](size_t end) {
      if (end > start) AddText(ToUtf8(text.substr(start, end - start)), separator);
    };
    for (size_t k = 0; k < text.size(); ++k) {
      const char16_t c = text[k];
      if (c == u'\t' || c == u'\v' || !Writable(c)) {
        flush(k);
        if (c == u'\t') {
          Run().append_child(w_.tab.c_str());
          measure_.Tab(scale_);
        }
        if (c == u'\v') {
          Run().append_child(w_.br.c_str());
          measure_.EndLine();
        }
        start = k + 1;
      }
    }
    flush(text.size());
  }

  // One child of the line (a run, a marker, a field...).
  void Add(xml_node c, const std::string& separator) {
    if (!doc_.IsRun(c)) {
      cell_p_.append_move(c);
      return;
    }
    formatting_ = c.child(w_.rPr.c_str());
    out_ = xml_node();
    for (xml_node rc : c.children()) {
      if (rc == formatting_) continue;
      if (Is(rc, w_.t)) {
        AddText(rc.text().get(), separator);
      } else {
        Run().append_copy(rc);
      }
    }
  }

 private:
  void NewCell() {
    if (cells_ > 0) Finish();
    xml_node tc = tr_.append_copy(doc_.Proto(kProtoCell));
    cell_p_ = tc.last_child();
    doc_.CopyParagraphProperties(line_, cell_p_, false);
    ++cells_;
  }

  // The run the text goes into in the current cell, made when first needed.
  xml_node Run() {
    if (!out_) {
      out_ = cell_p_.append_child(w_.r.c_str());
      if (formatting_) out_.append_copy(formatting_);
    }
    return out_;
  }

  // The text is split where the separator is (as UTF-8: a separator outside ASCII is
  // encoded first).
  void AddText(std::string_view text, const std::string& separator) {
    size_t from = 0;
    for (bool first_piece = true;; first_piece = false) {
      const size_t at = text.find(separator, from);
      const std::string_view piece = text.substr(from, at == std::string_view::npos ? at : at - from);
      if (!first_piece) {
        NewCell();
        out_ = xml_node();
      }
      if (!piece.empty()) {
        xml_node t = Run().append_copy(doc_.Proto(kProtoText));
        t.text().set(piece.data(), piece.size());
        if (measures_) MeasureText(piece, scale_, measure_);
      }
      if (at == std::string_view::npos) break;
      from = at + separator.size();
    }
  }

  Document::Impl& doc_;
  const Names& w_;
  xml_node tr_, line_;
  xml_node cell_p_;      // the paragraph of the current cell
  xml_node formatting_;  // the run properties of the run being copied
  xml_node out_;         // its copy in the current cell, once made
  size_t cells_ = 0;
  std::vector<CellMeasure>* measures_ = nullptr;  // none: not measured
  double scale_ = 0;
  TextMeasure measure_;
};

Table Document::Impl::Convert(char16_t separator) {
  plain_table = xml_node();
  ForgetMeasures(xml_node());
  Selection& s = selection;
  if (!s.active) {
    throw Error(errors::kInvalidProcedureCall, u"Invalid procedure call or argument: nothing is selected");
  }
  const std::vector<xml_node> blocks = SelectedLines();
  xml_node first = s.first_line, last = s.last_line;
  const int width = TextWidthFor(first);

  // What the last line's paragraph mark carried goes on to the paragraph after the
  // table (a section break included).
  xml_node mark = scratch.append_child(w.p.c_str());
  CopyParagraphProperties(last, mark, true);

  xml_node tbl = NewTable(first.parent(), first);
  size_t columns = 1;
  const std::vector<xml_node> rows = LinesToRows(tbl, blocks, ToUtf8(Text(1, separator)), &columns);
  return FinishTable(tbl, rows, columns, width, mark);
}

Table Document::Impl::FinishTable(xml_node tbl, const std::vector<xml_node>& rows, size_t columns, int width,
                                  xml_node mark, bool joined) {
  // Rows made in the table above are evened as a new table's, whose grid the join
  // would drop.
  EvenColumns(joined ? xml_node() : tbl, rows, columns, width, mark);
  if (joined) {
    RebuildGrid(tbl);
  } else {
    tbl = JoinTableAbove(tbl, rows);
  }
  EndTableWithParagraph(tbl, mark);
  scratch.remove_child(mark);

  Selection& s = selection;
  s.first_line = rows.front();
  s.last_line = rows.back();
  s.start = StartOfLine(rows.front());
  s.end = EndOfLine(rows.back());
  s.collapsed = false;
  return Handle(tbl);
}

bool Document::Impl::MakesPlainCells(xml_node p, xml_node format) const {
  // The cells take their looks from the run formatting, the paragraph's mark and the
  // children of its first line.
  if (!LooksPlain(format) || !LooksPlain(p.child(w.pPr.c_str()).child(w.rPr.c_str()))) return false;
  for (xml_node c = p.first_child(); c; c = c.next_sibling()) {
    if (!Is(c, w.pPr) && !PlainInline(c)) return false;
  }
  return true;
}

bool Document::Impl::PlainInline(xml_node n) const {
  // A marker, or a run of text, tabs and breaks without bold, italic or colour.
  if (IsMarker(n)) return true;
  if (!IsRun(n) || !LooksPlain(n.child(w.rPr.c_str()))) return false;
  for (xml_node c : n.children()) {
    if (!Is(c, w.rPr) && !Is(c, w.t) && !Is(c, w.tab) && !Is(c, w.br)) return false;
  }
  return true;
}

bool Document::Impl::CanInsertTable(TextView text) const {
  // The selection at the end of a paragraph whose mark ends no section: the lines the
  // text would make all carry that paragraph's properties.
  const Selection& s = selection;
  return s.active && s.collapsed && !text.empty() && IsParagraph(s.end.paragraph) && !s.end.before &&
         !s.end.paragraph.child(w.pPr.c_str()).child(w.sectPr.c_str());
}

Table Document::Impl::InsertTable(TextView text, char16_t separator) {
  // What inserting the text and converting its lines makes, with each line's cells
  // built directly instead of as a paragraph first: the text is split into lines as
  // InsertText splits it, and each line fed to its row as the run InsertText would
  // have made of it.
  xml_node p = selection.end.paragraph;
  xml_node parent = p.parent();
  const int width = TextWidthFor(p);
  xml_node format = RunFormatting(FormattingAt(selection.end));
  xml_node mark = scratch.append_child(w.p.c_str());
  CopyParagraphProperties(p, mark, true);

  bool trailing_break = false;
  const std::vector<TextView> lines = SplitLines(text, &trailing_break);
  // A break at the end leaves an empty paragraph below the lines.
  if (trailing_break) CopyParagraphProperties(p, parent.insert_child_after(w.p.c_str(), p), true);

  // Lines directly below a table join it: their rows are made in that table.
  xml_node above = PreviousElement(p);
  while (above && IsMarker(above)) above = PreviousElement(above);
  const bool join = Is(above, w.tbl);
  xml_node tbl = join ? above : NewTable(parent, p);
  const bool plain = (!join || above == plain_table) && MakesPlainCells(p, format);
  // A plain table's cells are measured as they are made (the first line's markers
  // have no text; runs it had would be measured without their texts, so they end it).
  EditedAt(p);
  std::vector<CellMeasure>* kept = join ? MeasuresOf(above) : nullptr;
  bool measuring = plain && (!join || kept != nullptr);
  for (xml_node c = p.first_child(); c && measuring; c = c.next_sibling()) measuring = Is(c, w.pPr) || IsMarker(c);
  const double scale = measuring ? RunScale(w, format, DefaultHalfPoints()) : 0;
  const std::string cut = ToUtf8(Text(1, separator));
  size_t columns = 1;
  std::vector<xml_node> rows;
  rows.reserve(lines.size());
  std::vector<std::vector<CellMeasure>> row_rows;
  for (size_t k = 0; k < lines.size(); ++k) {
    xml_node tr = tbl.append_child(w.tr.c_str());
    RowMaker row(*this, tr, p);
    std::vector<CellMeasure> row_measures;
    if (measuring) row.MeasureInto(&row_measures, scale);
    if (k == 0) {
      std::vector<xml_node> children;
      for (xml_node c : p.children()) {
        if (!Is(c, w.pPr)) children.push_back(c);
      }
      for (xml_node c : children) row.Add(c, cut);
    }
    row.AddLine(lines[k], format, cut);
    row.Finish();
    columns = std::max(columns, row.cells());
    rows.push_back(tr);
    row_rows.push_back(std::move(row_measures));
  }
  parent.remove_child(p);
  if (format) scratch.remove_child(format);
  Table table = FinishTable(tbl, rows, columns, width, mark, join);
  plain_table = plain ? TableNode(table) : xml_node();
  if (!measuring) {
    ForgetMeasures(TableNode(table));
    return table;
  }
  // The cells evening the rows are empty.
  if (!kept) kept = &measured.emplace_back(plain_table, std::vector<CellMeasure>()).second;
  for (std::vector<CellMeasure>& row_measures : row_rows) {
    row_measures.resize(columns);
    kept->insert(kept->end(), row_measures.begin(), row_measures.end());
  }
  return table;
}

std::vector<xml_node> Document::Impl::SelectedLines() const {
  xml_node first = selection.first_line, last = selection.last_line;
  if (!IsParagraph(first) || !IsParagraph(last) || first.parent() != last.parent()) throw NotConvertible();
  std::vector<xml_node> blocks;
  for (xml_node n = first;; n = n.next_sibling()) {
    if (!n) throw NotConvertible();
    if (n.type() == pugi::node_element) {
      if (!IsParagraph(n) && !IsMarker(n)) throw NotConvertible();
      blocks.push_back(n);
    }
    if (n == last) break;
  }
  return blocks;
}

xml_node Document::Impl::NewTable(xml_node parent, xml_node before) {
  xml_node tbl = parent.insert_child_before(w.tbl.c_str(), before);
  xml_node props = tbl.append_child(w.tblPr.c_str());
  xml_node tw = props.append_child(w.tblW.c_str());
  tw.append_attribute(w.a_w.c_str()) = "0";
  tw.append_attribute(w.a_type.c_str()) = "auto";
  xml_node borders = props.append_child(w.tblBorders.c_str());
  for (const char* edge : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
    xml_node b = borders.append_child(w(edge).c_str());
    b.append_attribute(w.a_val.c_str()) = "single";
    b.append_attribute(w.a_sz.c_str()) = "4";
    b.append_attribute(w.a_space.c_str()) = "0";
    b.append_attribute(w.a_color.c_str()) = "auto";
  }
  tbl.append_child(w.tblGrid.c_str());
  return tbl;
}

std::vector<xml_node> Document::Impl::LinesToRows(xml_node tbl, const std::vector<xml_node>& blocks,
                                                  const std::string& separator, size_t* columns) {
  xml_node parent = tbl.parent();
  std::vector<xml_node> rows;
  for (xml_node block : blocks) {
    if (!IsParagraph(block)) {
      // A marker between the lines goes into the row before it.
      if (rows.empty()) {
        parent.insert_move_before(block, tbl);
      } else {
        rows.back().last_child().last_child().append_move(block);
      }
      continue;
    }
    xml_node tr = tbl.append_child(w.tr.c_str());
    RowMaker row(*this, tr, block);
    std::vector<xml_node> children;
    for (xml_node c : block.children()) {
      if (!Is(c, w.pPr)) children.push_back(c);
    }
    for (xml_node c : children) row.Add(c, separator);
    *columns = std::max(*columns, row.cells());
    rows.push_back(tr);
    parent.remove_child(block);
  }
  return rows;
}

void Document::Impl::EvenColumns(xml_node tbl, const std::vector<xml_node>& rows, size_t columns, int width,
                                 xml_node mark) {
  // Rows as wide as the widest, cells of equal width across the text.
  const int cell_width = width / static_cast<int>(columns);
  const std::string cell_twips = std::to_string(cell_width);
  std::vector<xml_node> cells;
  for (xml_node tr : rows) {
    cells.clear();
    for (xml_node tc : tr.children(w.tc.c_str())) cells.push_back(tc);
    while (cells.size() < columns) {
      xml_node tc = tr.append_copy(Proto(kProtoCell));
      CopyParagraphProperties(mark, tc.last_child(), false);
      cells.push_back(tc);
    }
    for (xml_node tc : cells) {
      tc.child(w.tcPr.c_str()).append_copy(Proto(kProtoCellWidth)).first_attribute().set_value(cell_twips.c_str());
    }
  }
  if (!tbl) return;
  xml_node grid = tbl.child(w.tblGrid.c_str());
  for (size_t k = 0; k < columns; ++k) {
    grid.append_child(w.gridCol.c_str()).append_attribute(w.a_w.c_str()) = cell_twips.c_str();
  }
}

xml_node Document::Impl::JoinTableAbove(xml_node tbl, const std::vector<xml_node>& rows) {
  // Lines directly below a table join it.
  xml_node above = PreviousElement(tbl);
  while (above && IsMarker(above)) above = PreviousElement(above);
  if (!Is(above, w.tbl)) return tbl;
  for (xml_node tr : rows) above.append_move(tr);
  tbl.parent().remove_child(tbl);
  RebuildGrid(above);
  return above;
}

void Document::Impl::EndTableWithParagraph(xml_node tbl, xml_node mark) {
  // A table is always followed by a paragraph of its own.
  xml_node below = NextElement(tbl);
  while (below && IsMarker(below)) below = NextElement(below);
  xml_node section = mark.child(w.pPr.c_str()).child(w.sectPr.c_str());
  if (!IsEmptyParagraph(below) || (section && below.child(w.pPr.c_str()).child(w.sectPr.c_str()))) {
    xml_node p = tbl.parent().insert_child_after(w.p.c_str(), tbl);
    CopyParagraphProperties(mark, p, true);
  } else if (section) {
    xml_node bp = below.child(w.pPr.c_str());
    if (!bp) bp = below.prepend_child(w.pPr.c_str());
    bp.append_copy(section);
  }
}

}  // namespace quillon::docx
