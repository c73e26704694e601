// Tables of the document engine: converting lines, joining a table to the one above,
// the column grid, fitting columns to their content, built-in formats and bold cells.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <tuple>

#include "core/error.h"
#include "platform/docx/document_impl.h"

namespace quillon::docx {

namespace {

constexpr int kDefaultCellMargin = 108;  // twips at each side of a cell's text
constexpr int kGridTolerance = 20;       // column edges closer than this are one edge

// Convert's one answer to a selection that is not a run of sibling paragraphs and markers.
Error NotConvertible() {
  return Error(errors::kInvalidProcedureCall, u"Invalid procedure call or argument: the selection is in a table");
}

// Reads a leading decimal number: "12abc" gives 12, while null, empty text or text without a
// number in front gives the fallback. Callers can therefore pass the value of a missing attribute
// straight in.
int Number(const char* text, int fallback) {
  if (text == nullptr || *text == 0) return fallback;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  return end == text ? fallback : static_cast<int>(v);
}

// A missing element is off, but an element without a value is on, since only "0", "false" and
// "off" switch it off.
bool IsOn(xml_node property, const std::string& val) {
  if (!property) return false;
  std::string_view v = property.attribute(val.c_str()).value();
  return !(v == "0" || v == "false" || v == "off");
}

// A rough advance of a character, in ems, for sizing columns to their text.
double CharEm(char16_t c) {
  // The order of the tests matters: the narrow 'I' here and the wide 'M' and 'W' below must be
  // caught before the general range of capitals.
  if (c == u' ' || c == u'.' || c == u',' || c == u':' || c == u';' || c == u'\'' || c == u'!' || c == u'|' ||
      c == u'i' || c == u'l' || c == u'j' || c == u'I')
    return 0.30;
  if (c == u'f' || c == u't' || c == u'r' || c == u'(' || c == u')' || c == u'[' || c == u']' || c == u'/' || c == u'-')
    return 0.38;
  if (c == u'm' || c == u'w') return 0.82;
  if (c == u'M' || c == u'W') return 0.92;
  if (c >= u'A' && c <= u'Z') return 0.70;
  if (c >= u'0' && c <= u'9') return 0.56;
  if (c >= 0x2E80) return 1.0;  // ideographs and the like
  return 0.55;
}

// The lighter grey a fill becomes when colours are not applied.
std::string GreyOf(const std::string& fill) {
  // A fill that is not six digits long is returned as it is. Otherwise the brightness is weighed
  // from red, green and blue and moved halfway to white: "000080" has a brightness of about 14.6,
  // which becomes 134 and gives "868686". Black gives 7F, so no fill comes out darker than that.
  if (fill.size() != 6) return fill;
  const long rgb = std::strtol(fill.c_str(), nullptr, 16);
  const double lum = 0.299 * ((rgb >> 16) & 255) + 0.587 * ((rgb >> 8) & 255) + 0.114 * (rgb & 255);
  const int grey = static_cast<int>(255 - (255 - lum) / 2);
  char out[7];
  std::snprintf(out, sizeof out, "%02X%02X%02X", grey, grey, grey);
  return out;
}

}  // namespace

// A handle is an index into the list of tables. An index out of range and a slot emptied by
// ForgetTablesIn both end in the same error.
xml_node Document::Impl::TableNode(Table table) const {
  if (table.id_ < 0 || table.id_ >= static_cast<int>(tables.size()) || !tables[table.id_]) {
    throw Error(errors::kNoSuchCollectionMember, u"The requested member of the collection does not exist.");
  }
  return tables[table.id_];
}

// A node already known gets its old number back, so handles to one table compare by the same id.
// New nodes go at the end and slots are not reused here.
Table Document::Impl::Handle(xml_node tbl) {
  for (size_t k = 0; k < tables.size(); ++k) {
    if (tables[k] == tbl) return Table(static_cast<int>(k));
  }
  tables.push_back(tbl);
  return Table(static_cast<int>(tables.size() - 1));
}

// Must run while the block is still in the tree, because it climbs from each table through its
// parents; a table that is the block itself counts as inside.
void Document::Impl::ForgetTablesIn(xml_node block) {
  const auto inside = [block](xml_node n) {
    for (; n; n = n.parent()) {
      if (n == block) return true;
    }
    return false;
  };
  // The slot is emptied, not erased: erasing would shift the later tables and make their handles
  // point to the wrong ones.
  for (xml_node& t : tables) {
    if (t && inside(t)) t = xml_node();
  }
  fitted.erase(std::remove_if(fitted.begin(), fitted.end(), inside), fitted.end());
}

// The width, in twips, that a block at this place may fill; Convert and SizeToContent both divide
// it among columns.
int Document::Impl::TextWidthFor(xml_node block) const {
  xml_node container = block.parent();
  if (Is(container, w.tc)) {
    xml_node width = container.child(w.tcPr.c_str()).child(w.tcW.c_str());
    // Only a width given in twips can be used. A cell of 5000 leaves 5000 - 2 * 108 = 4784 for its
    // text, and a very narrow one still counts as 720.
    if (std::string_view(width.attribute(w.a_type.c_str()).value()) == "dxa") {
      return std::max(720, Number(width.attribute(w.a_w.c_str()).value(), 0) - 2 * kDefaultCellMargin);
    }
    return 4320;
  }
  // The section a block belongs to ends at the next paragraph carrying a section
  // break, or at the body's own section properties.
  xml_node top = block;
  while (top.parent() && top.parent() != body) top = top.parent();
  // Searching forward from the block's top-level ancestor stops at the first section found, so a
  // later section's page size is not used by mistake.
  xml_node section;
  for (xml_node n = top; n && !section; n = n.next_sibling()) {
    if (IsParagraph(n)) section = n.child(w.pPr.c_str()).child(w.sectPr.c_str());
    if (Is(n, w.sectPr)) section = n;
  }
  const xml_node size = section.child(w.pgSz.c_str()), margins = section.child(w.pgMar.c_str());
  // Missing settings fall back one by one; with none present the result is 11906 - 1440 - 1440 =
  // 9026.
  const int page = Number(size.attribute(w.a_w.c_str()).value(), 11906);
  const int left = Number(margins.attribute(w.a_left.c_str()).value(), 1440);
  const int right = Number(margins.attribute(w.a_right.c_str()).value(), 1440);
  return std::max(1440, page - left - right);
}

// ---------------------------------------------------------------------------------
// Conversion.

Table Document::Impl::Convert(char16_t separator) {
  // Makes one row from each selected paragraph, cutting its text at the separator, then evens out
  // the rows, joins them to a table directly above and sees to the paragraph after. The checks on
  // the selection come before the first change, so a refused selection leaves the document
  // untouched.
  Selection& s = selection;
  if (!s.active) {
    throw Error(errors::kInvalidProcedureCall, u"Invalid procedure call or argument: nothing is selected");
  }
  xml_node first = s.first_line, last = s.last_line;
  if (!IsParagraph(first) || !IsParagraph(last) || first.parent() != last.parent()) throw NotConvertible();
  std::vector<xml_node> blocks;
  for (xml_node n = first;; n = n.next_sibling()) {
    // Running out of siblings means the last line does not follow the first.
    if (!n) throw NotConvertible();
    if (n.type() == pugi::node_element) {
      if (!IsParagraph(n) && !IsMarker(n)) throw NotConvertible();
      blocks.push_back(n);
    }
    if (n == last) break;
  }
  xml_node parent = first.parent();
  // Measured now, while the first line is still in the document; it is removed once its row is
  // built.
  const int width = TextWidthFor(first);

  // What the last line's paragraph mark carried goes on to the paragraph after the
  // table (a section break included).
  xml_node mark = scratch.append_child(w.p.c_str());
  // Copied before the loop below removes the last line. The copy also gives the filling cells of
  // short rows their paragraph properties, and it leaves the scratch area at the end.
  CopyParagraphProperties(last, mark, true);

  // Placed before the first line, so the table takes the lines' position as they are removed one
  // after another.
  xml_node tbl = parent.insert_child_before(w.tbl.c_str(), first);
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
  xml_node grid = tbl.append_child(w.tblGrid.c_str());

  const std::string separator_utf8 = ToUtf8(Text(1, separator));
  std::vector<xml_node> rows;
  // Starting from 1 keeps the division by the column count below valid.
  size_t columns = 1;
  for (xml_node block : blocks) {
    if (!IsParagraph(block)) {
      // A marker between the lines goes into the row before it.
      if (rows.empty()) {
        parent.insert_move_before(block, tbl);
      } else {
        // The last child of the row is its last cell, and that cell's last child is its paragraph.
        // This holds because short rows are filled up only after the loop, so the marker lands
        // behind the line's real text.
        rows.back().last_child().last_child().append_move(block);
      }
      continue;
    }
    xml_node tr = tbl.append_child(w.tr.c_str());
    xml_node cell_p;
    size_t cells = 0;
    // Opens the next cell and makes its paragraph the target for whatever follows. The lambda
    // below that makes runs writes to the same variable, so both move on together.
    const auto new_cell = [&] {
      xml_node tc = tr.append_child(w.tc.c_str());
      tc.append_child(w.tcPr.c_str());
      cell_p = tc.append_child(w.p.c_str());
      CopyParagraphProperties(block, cell_p, false);
      ++cells;
    };
    // Made before any text is seen, so an empty line still yields a row with one cell.
    new_cell();
    // The children are listed first because moving them while walking the paragraph would break
    // the walk.
    std::vector<xml_node> children;
    for (xml_node c : block.children()) {
      if (!Is(c, w.pPr)) children.push_back(c);
    }
    for (xml_node c : children) {
      // An element that is not a run moves whole into the current cell, so a separator inside it
      // does not cut it.
      if (!IsRun(c)) {
        cell_p.append_move(c);
        continue;
      }
      xml_node formatting = c.child(w.rPr.c_str());
      xml_node out;
      // Makes the output run only when something goes into it, with a copy of the source run's
      // formatting. Empty pieces thus leave no empty runs behind.
      const auto run = [&] {
        if (!out) {
          out = cell_p.append_child(w.r.c_str());
          if (formatting) out.append_copy(formatting);
        }
        return out;
      };
      for (xml_node rc : c.children()) {
        if (rc == formatting) continue;
        if (!Is(rc, w.t)) {
          run().append_copy(rc);
          continue;
        }
        // The text is split where the separator is (as UTF-8: a separator outside
        // ASCII is encoded first).
        const std::string_view text = rc.text().get();
        size_t from = 0;
        // Each piece after the first opens a new cell. With ';' as the separator, "a;;b" gives the
        // pieces "a", "" and "b", hence three cells with an empty one in the middle, and "a;"
        // gives a second, empty cell.
        for (bool first_piece = true;; first_piece = false) {
          const size_t at = text.find(separator_utf8, from);
          const std::string_view piece = text.substr(from, at == std::string_view::npos ? at : at - from);
          if (!first_piece) {
            new_cell();
            // Without this reset the next piece would be added to the run in the previous cell.
            out = xml_node();
          }
          if (!piece.empty()) {
            xml_node t = run().append_child(w.t.c_str());
            // A piece may now begin or end with a space, which would be open to trimming without
            // this attribute.
            t.append_attribute("xml:space") = "preserve";
            t.text().set(std::string(piece).c_str());
          }
          if (at == std::string_view::npos) break;
          // Skips the separator by its length in bytes, which is more than one outside ASCII.
          from = at + separator_utf8.size();
        }
      }
    }
    columns = std::max(columns, cells);
    rows.push_back(tr);
    parent.remove_child(block);
  }
  // Rows as wide as the widest, cells of equal width across the text.
  const int cell_width = width / static_cast<int>(columns);
  for (xml_node tr : rows) {
    size_t cells = 0;
    for (xml_node tc : tr.children(w.tc.c_str())) {
      (void)tc;
      ++cells;
    }
    for (; cells < columns; ++cells) {
      xml_node tc = tr.append_child(w.tc.c_str());
      tc.append_child(w.tcPr.c_str());
      // The row's own paragraph is gone by now, so the filling cells take their properties from
      // the saved copy.
      CopyParagraphProperties(mark, tc.append_child(w.p.c_str()), false);
    }
    for (xml_node tc : tr.children(w.tc.c_str())) {
      xml_node cw = tc.child(w.tcPr.c_str()).append_child(w.tcW.c_str());
      cw.append_attribute(w.a_w.c_str()) = std::to_string(cell_width).c_str();
      cw.append_attribute(w.a_type.c_str()) = "dxa";
    }
  }
  for (size_t k = 0; k < columns; ++k) {
    grid.append_child(w.gridCol.c_str()).append_attribute(w.a_w.c_str()) = std::to_string(cell_width).c_str();
  }

  // Lines directly below a table join it.
  xml_node above = PreviousElement(tbl);
  while (above && IsMarker(above)) above = PreviousElement(above);
  if (Is(above, w.tbl)) {
    // Moving keeps the nodes themselves, so the list of rows stays valid for the selection set
    // below. The table above keeps its own properties, and those of the new table go with it.
    for (xml_node tr : rows) above.append_move(tr);
    parent.remove_child(tbl);
    tbl = above;
    // The joined rows may divide the width differently from the rows above, so the two sets of
    // columns must be merged.
    RebuildGrid(tbl);
  }

  // A table is always followed by a paragraph of its own.
  xml_node below = NextElement(tbl);
  while (below && IsMarker(below)) below = NextElement(below);
  xml_node section = mark.child(w.pPr.c_str()).child(w.sectPr.c_str());
  // An empty paragraph already below is reused, unless it and the last line both carry a section
  // break: one paragraph can hold only one, so a new paragraph is put in between.
  if (!IsEmptyParagraph(below) || (section && below.child(w.pPr.c_str()).child(w.sectPr.c_str()))) {
    xml_node p = parent.insert_child_after(w.p.c_str(), tbl);
    CopyParagraphProperties(mark, p, true);
  } else if (section) {
    xml_node bp = below.child(w.pPr.c_str());
    if (!bp) bp = below.prepend_child(w.pPr.c_str());
    bp.append_copy(section);
  }
  scratch.remove_child(mark);

  // The old selection pointed to paragraphs that no longer exist. It now covers the converted rows
  // only, even when they joined a larger table.
  s.first_line = rows.front();
  s.last_line = rows.back();
  s.start = StartOfLine(rows.front());
  s.end = EndOfLine(rows.back());
  s.collapsed = false;
  // After a join this is the number the table above already had, if it had one.
  return Handle(tbl);
}

// ---------------------------------------------------------------------------------
// The column grid.

namespace {

// The place of a cell in the column grid while SizeToContent works out widths.
struct CellSpan {
  xml_node cell;
  int from = 0, to = 0;  // grid columns [from, to)
};

}  // namespace

// Rewrites the grid, the spans and the empty columns before a row, but not the cells' own widths.
// Take rows of two cells of 4513 joined by rows of three cells of 3008: the edges 0, 3008, 4513,
// 6016, 9024 and 9026 merge into five, the last two being one. The new columns are 3008, 1505,
// 1503 and 3008; both upper cells span two columns, and of the lower cells only the middle one
// does.
void Document::Impl::RebuildGrid(xml_node tbl) {
  // Every row's cell edges (from the cells' widths, or the old grid where a cell has
  // none), merged into one set of columns; each cell then spans the columns between
  // its edges.
  std::vector<int> old_grid;
  xml_node grid = tbl.child(w.tblGrid.c_str());
  for (xml_node g : grid.children(w.gridCol.c_str())) old_grid.push_back(Number(g.attribute(w.a_w.c_str()).value(), 0));
  // The width of a stretch of old columns; a column past the end of the old grid counts as 1440.
  const auto old_width = [&](int from, int span) {
    int sum = 0;
    for (int k = from; k < from + span; ++k) sum += k < static_cast<int>(old_grid.size()) ? old_grid[k] : 1440;
    return sum;
  };
  struct RowEdges {
    xml_node row;
    int start = 0;
    std::vector<std::pair<xml_node, int>> cells;  // cell, right edge
  };
  std::vector<RowEdges> rows;
  std::vector<int> edges{0};
  for (xml_node tr : tbl.children(w.tr.c_str())) {
    RowEdges re;
    re.row = tr;
    // A row may begin some columns in; its first cell then starts at the width of the columns it
    // leaves out.
    int column = Number(tr.child(w.trPr.c_str()).child(w.gridBefore.c_str()).attribute(w.a_val.c_str()).value(), 0);
    int x = old_width(0, column);
    re.start = x;
    edges.push_back(x);
    for (xml_node tc : tr.children(w.tc.c_str())) {
      xml_node props = tc.child(w.tcPr.c_str());
      const int span = std::max(1, Number(props.child(w.gridSpan.c_str()).attribute(w.a_val.c_str()).value(), 1));
      xml_node cw = props.child(w.tcW.c_str());
      int width = std::string_view(cw.attribute(w.a_type.c_str()).value()) == "dxa"
                      ? Number(cw.attribute(w.a_w.c_str()).value(), 0)
                      : 0;
      // Widths given in another unit, or missing or zero, are taken from the old grid. That is why
      // the column number is counted along with the position.
      if (width <= 0) width = old_width(column, span);
      x += width;
      column += span;
      re.cells.emplace_back(tc, x);
      edges.push_back(x);
    }
    rows.push_back(std::move(re));
  }
  std::sort(edges.begin(), edges.end());
  std::vector<int> merged;
  for (int e : edges) {
    // Compared with the last edge kept, not with the one just before: of 100, 115 and 130, the
    // second is dropped and the third stays, being 30 from the first. A chain of close edges
    // therefore cannot shrink into one.
    if (merged.empty() || e - merged.back() > kGridTolerance) merged.push_back(e);
  }
  // Finds the nearest merged edge, since the exact one may have been dropped; on a tie the left
  // one wins.
  const auto index_of = [&](int x) {
    size_t best = 0;
    for (size_t k = 0; k < merged.size(); ++k) {
      if (std::abs(merged[k] - x) < std::abs(merged[best] - x)) best = k;
    }
    return static_cast<int>(best);
  };
  for (RowEdges& re : rows) {
    int from = index_of(re.start);
    xml_node row_props = re.row.child(w.trPr.c_str());
    // The old number counts columns of the old grid, so it is replaced, or removed when the row
    // now starts at the left edge.
    if (from > 0 || row_props.child(w.gridBefore.c_str())) {
      if (!row_props) row_props = re.row.prepend_child(w.trPr.c_str());
      RemoveChildren(row_props, w.gridBefore);
      if (from > 0) {
        EnsureChild(row_props, w.gridBefore, row_order).append_attribute(w.a_val.c_str()) =
            std::to_string(from).c_str();
      }
    }
    // This count also refers to the old grid and would be wrong in the new one.
    if (row_props) RemoveChildren(row_props, w.gridAfter);
    for (auto& [tc, right] : re.cells) {
      // A cell gets at least one column, even when its right edge was merged with its left one.
      const int to = std::max(from + 1, index_of(right));
      xml_node props = tc.child(w.tcPr.c_str());
      if (!props) props = tc.prepend_child(w.tcPr.c_str());
      RemoveChildren(props, w.gridSpan);
      // A span of one column is the default and is left unwritten.
      if (to - from > 1) {
        EnsureChild(props, w.gridSpan, cell_order).append_attribute(w.a_val.c_str()) =
            std::to_string(to - from).c_str();
      }
      from = to;
    }
  }
  if (!grid) grid = tbl.insert_child_after(w.tblGrid.c_str(), tbl.child(w.tblPr.c_str()));
  while (xml_node g = grid.first_child()) grid.remove_child(g);
  // Each column is the distance between two neighbouring edges, so there is one column fewer than
  // edges.
  for (size_t k = 1; k < merged.size(); ++k) {
    grid.append_child(w.gridCol.c_str()).append_attribute(w.a_w.c_str()) =
        std::to_string(merged[k] - merged[k - 1]).c_str();
  }
}

// The size of text that sets none itself, in half points, read from the styles once and then
// remembered. The default paragraph style goes before the document defaults.
int Document::Impl::DefaultHalfPoints() {
  if (default_half_points > 0) return default_half_points;
  // Set before the early returns, so a document without usable styles answers 22 (11 points) and
  // is not searched again.
  default_half_points = 22;
  const std::string part = RelationshipTarget(main_part, "/styles");
  const PackageEntry* e = part.empty() ? nullptr : package.Find(part);
  if (e == nullptr) return default_half_points;
  auto styles = ParseXml(e->data, part);
  std::string prefix;
  if (!Names::PrefixOf(styles->document_element(), &prefix)) return default_half_points;
  // The names are built anew from the styles part's own prefix, which may differ from the main
  // document's.
  Names n(prefix);
  xml_node root = styles->document_element();
  const auto size_of = [&](xml_node rpr) {
    return Number(rpr.child(n.sz.c_str()).attribute(n.a_val.c_str()).value(), 0);
  };
  if (int s = size_of(root.child(n.docDefaults.c_str()).child(n.rPrDefault.c_str()).child(n.rPr.c_str()))) {
    default_half_points = s;
  }
  for (xml_node st : root.children(n.style.c_str())) {
    const std::string_view is_default = st.attribute(n.a_default.c_str()).value();
    if (std::string_view(st.attribute(n.a_type.c_str()).value()) == "paragraph" &&
        (is_default == "1" || is_default == "true" || is_default == "on")) {
      if (int s = size_of(st.child(n.rPr.c_str()))) default_half_points = s;
      break;
    }
  }
  return default_half_points;
}

// Only notes the table, once however often it is asked; the measuring is done by SizeToContent.
// ForgetTablesIn takes a deleted table off this list.
void Document::Impl::FitToContent(xml_node tbl) {
  // The table stays fitted to its content, as a word processor keeps it, so it is
  // measured once, when saving, with everything that was written into it by then (bold
  // labels, say). Until then its columns keep the widths they were made with.
  if (std::find(fitted.begin(), fitted.end(), tbl) == fitted.end()) fitted.push_back(tbl);
}

void Document::Impl::SizeToContent(xml_node tbl) {
  // Each column as wide as its widest text when the table fits the text width. Else
  // the columns narrower than an even share keep their width, and the others share
  // what is left in proportion to their text, none below its longest word.
  const int available = TextWidthFor(tbl);
  const int base_size = DefaultHalfPoints();
  xml_node tbl_props = tbl.child(w.tblPr.c_str());
  xml_node margins = tbl_props.child(w.tblCellMar.c_str());
  // Looks for a margin under either of its two names, then falls back to the default. With no
  // margins set, the padding is 108 + 108 + 40 = 256 twips.
  const auto margin = [&](const std::string& a, const std::string& b) {
    xml_node m = margins.child(a.c_str());
    if (!m) m = margins.child(b.c_str());
    return Number(m.attribute(w.a_w.c_str()).value(), kDefaultCellMargin);
  };
  const int padding = margin(w.a_left, w("start")) + margin(w.a_right, w("end")) + 40;

  std::vector<CellSpan> cells;
  int columns = 0;
  for (xml_node g : tbl.child(w.tblGrid.c_str()).children(w.gridCol.c_str())) {
    (void)g;
    ++columns;
  }
  for (xml_node tr : tbl.children(w.tr.c_str())) {
    int column = Number(tr.child(w.trPr.c_str()).child(w.gridBefore.c_str()).attribute(w.a_val.c_str()).value(), 0);
    for (xml_node tc : tr.children(w.tc.c_str())) {
      const int span =
          std::max(1, Number(tc.child(w.tcPr.c_str()).child(w.gridSpan.c_str()).attribute(w.a_val.c_str()).value(), 1));
      cells.push_back({tc, column, column + span});
      column += span;
    }
    // The grid may be missing or shorter than a row, so the longest row counts as well; the
    // vectors below are indexed by these columns.
    columns = std::max(columns, column);
  }
  if (columns == 0) return;

  // Widths of the text, in twips: the whole of each paragraph and its longest word.
  const auto measure = [&](xml_node tc, double* whole, double* word) {
    *whole = *word = 0;
    for (xml_node p : tc.children(w.p.c_str())) {
      // Both sums run on across runs, so a word whose letters are formatted differently is still
      // measured as one word.
      double line = 0, current = 0;
      // Walks the whole subtree of the paragraph, which also reaches runs nested inside other
      // elements.
      for (xml_node r = p.first_child(); r; r = NextInOrder(r, p)) {
        if (!IsRun(r)) continue;
        xml_node rpr = r.child(w.rPr.c_str());
        const int size = Number(rpr.child(w.sz.c_str()).attribute(w.a_val.c_str()).value(), base_size);
        // A half point is 10 twips, so size 22 gives 220 twips to the em. "Name" is 0.70 + 0.55 +
        // 0.82 + 0.55 = 2.62 em, or 576.4 twips; with the reserve of 12 percent and a padding of
        // 256 it asks for about 902.
        const double scale = size * 10.0 * (IsOn(rpr.child(w.b.c_str()), w.a_val) ? 1.08 : 1.0);
        for (xml_node c : r.children()) {
          if (Is(c, w.tab)) {
            // A tab counts as four spaces and ends the word.
            line += 4 * CharEm(u' ') * scale;
            *word = std::max(*word, current);
            current = 0;
          } else if (Is(c, w.br)) {
            *whole = std::max(*whole, line);
            *word = std::max(*word, current);
            line = current = 0;
          }
          if (!Is(c, w.t)) continue;
          // UTF-8 read a character at a time: a lead byte stands for its character
          // (two-byte characters as a letter, longer ones as an ideograph).
          for (const char* q = c.text().get(); *q; ++q) {
            const unsigned char byte = static_cast<unsigned char>(*q);
            // Continuation bytes are passed over so that a character is counted once: the two
            // bytes of an accented letter add a single 0.55.
            if ((byte & 0xC0) == 0x80) continue;
            const char16_t ch = byte < 0x80 ? byte : byte < 0xE0 ? u'a' : u'\x4E00';
            const double advance = CharEm(ch) * scale;
            line += advance;
            if (ch == u' ') {
              *word = std::max(*word, current);
              current = 0;
            } else {
              current += advance;
            }
          }
        }
      }
      *word = std::max(*word, current);
      *whole = std::max(*whole, line);
    }
    *whole = *whole * 1.12 + padding;
    *word = *word * 1.12 + padding;
  };
  std::vector<double> preferred(columns, padding), minimum(columns, padding);
  // Cells over several columns wait until the single ones are done, as only then is it known what
  // their columns already offer. The pointers stay good because the list of cells no longer grows.
  std::vector<std::tuple<const CellSpan*, double, double>> spanning;
  for (const CellSpan& c : cells) {
    double whole, word;
    measure(c.cell, &whole, &word);
    if (c.to - c.from == 1) {
      preferred[c.from] = std::max(preferred[c.from], whole);
      minimum[c.from] = std::max(minimum[c.from], word);
    } else {
      spanning.emplace_back(&c, whole, word);
    }
  }
  for (const auto& [c, whole, word] : spanning) {
    // A cell over several columns widens the last of them when they are too narrow.
    double p = 0, m = 0;
    for (int k = c->from; k < c->to; ++k) p += preferred[k], m += minimum[k];
    // For columns of 800 and 700 under a cell that wants 2000, the missing 500 goes to the last
    // one, making it 1200. The next spanning cell already sees that width.
    if (whole > p) preferred[c->to - 1] += whole - p;
    if (word > m) minimum[c->to - 1] += word - m;
  }
  for (int k = 0; k < columns; ++k) {
    // A word longer than an even share of the width is broken, as word processors do.
    minimum[k] = std::min(minimum[k], static_cast<double>(available) / columns);
    preferred[k] = std::max(preferred[k], minimum[k]);
  }
  // A negative width marks a column that is still open.
  std::vector<double> chosen(columns, -1);
  double remaining = available;
  // Settles the columns that need no more than an even share, then repeats, because what they
  // leave over raises the share of the rest. With 9026 for columns wanting 1000, 2000 and 9000,
  // the share is about 3009: the first two settle, and the third is left with 6026. If all columns
  // settle, the table is simply narrower than the text.
  for (bool settled = false; !settled;) {
    settled = true;
    int open = 0;
    for (int k = 0; k < columns; ++k) open += chosen[k] < 0;
    if (open == 0) break;
    const double share = remaining / open;
    for (int k = 0; k < columns; ++k) {
      if (chosen[k] < 0 && preferred[k] <= share) {
        chosen[k] = preferred[k];
        remaining -= preferred[k];
        settled = false;
      }
    }
  }
  // Shares the rest in proportion, first fixing columns that would fall below their minimum. With
  // 9000 for columns wanting 20000, 4000 and 3500 and minimums of 3000, 1200 and 1500, the third
  // would get 1145 and is fixed at 1500. The next pass gives the others 6250 and 1250. Each
  // repeated pass fixes at least one column, so the loop ends.
  for (bool settled = false; !settled;) {
    settled = true;
    double open_preferred = 0;
    for (int k = 0; k < columns; ++k) open_preferred += chosen[k] < 0 ? preferred[k] : 0;
    if (open_preferred <= 0) break;
    for (int k = 0; k < columns; ++k) {
      if (chosen[k] < 0 && std::max(0.0, remaining) * preferred[k] / open_preferred < minimum[k]) {
        chosen[k] = minimum[k];
        remaining -= minimum[k];
        settled = false;
      }
    }
    if (settled) {
      for (int k = 0; k < columns; ++k) {
        if (chosen[k] < 0) chosen[k] = remaining * preferred[k] / open_preferred;
      }
    }
  }
  std::vector<int> widths(columns);
  for (int k = 0; k < columns; ++k) widths[k] = static_cast<int>(std::lround(chosen[k]));

  xml_node grid = tbl.child(w.tblGrid.c_str());
  if (!grid) grid = tbl.insert_child_after(w.tblGrid.c_str(), tbl_props);
  while (xml_node g = grid.first_child()) grid.remove_child(g);
  for (int v : widths) grid.append_child(w.gridCol.c_str()).append_attribute(w.a_w.c_str()) = std::to_string(v).c_str();
  // A cell's own width is the sum of the columns it spans, so the cells and the grid agree.
  for (CellSpan& c : cells) {
    int sum = 0;
    for (int k = c.from; k < c.to; ++k) sum += widths[k];
    xml_node props = c.cell.child(w.tcPr.c_str());
    if (!props) props = c.cell.prepend_child(w.tcPr.c_str());
    xml_node cw = EnsureChild(props, w.tcW, cell_order);
    SetAttribute(cw, w.a_w, std::to_string(sum));
    SetAttribute(cw, w.a_type, "dxa");
  }
  if (!tbl_props) tbl_props = tbl.prepend_child(w.tblPr.c_str());
  xml_node tw = EnsureChild(tbl_props, w.tblW, table_order);
  // A width of 0 with type "auto" leaves the table's total to its columns.
  SetAttribute(tw, w.a_w, "0");
  SetAttribute(tw, w.a_type, "auto");
  RemoveChildren(tbl_props, w.tblLayout);  // autofit is the default layout
}

// ---------------------------------------------------------------------------------
// Formats and bold.

xml_node Document::Impl::RunProperties(xml_node run) {
  // The format wants a run's properties ahead of its content, hence the insertion at the front.
  if (xml_node props = run.child(w.rPr.c_str())) return props;
  return run.prepend_child(w.rPr.c_str());
}

xml_node Document::Impl::MarkProperties(xml_node paragraph) {
  xml_node props = paragraph.child(w.pPr.c_str());
  if (!props) props = paragraph.prepend_child(w.pPr.c_str());
  if (xml_node rpr = props.child(w.rPr.c_str())) return rpr;
  // The mark's run properties must come before a section break and a recorded change. The section
  // break is tried first because it stands earlier of the two.
  for (const std::string* later : {&w.sectPr, &w.pPrChange}) {
    if (xml_node n = props.child(later->c_str())) return props.insert_child_before(w.rPr.c_str(), n);
  }
  return props.append_child(w.rPr.c_str());
}

// Switching off removes the element instead of writing a "0", so the value from the styles applies
// again. Switching on without a value leaves the bare element, which means on, as IsOn reads it.
void Document::Impl::SetRunProperty(xml_node rpr, const std::string& name, bool on, const char* value) {
  if (!on) {
    RemoveChildren(rpr, name);
    return;
  }
  xml_node p = EnsureChild(rpr, name, run_order);
  if (value != nullptr) {
    SetAttribute(p, w.a_val, value);
  } else {
    p.remove_attribute(w.a_val.c_str());
  }
}

void Document::Impl::SetBold(xml_node cell, bool bold) {
  // Goes through everything in the cell, nested content included. Paragraph marks have character
  // formatting of their own and are set with the runs; the second property is the bold of complex
  // scripts.
  for (xml_node n = cell.first_child(); n; n = NextInOrder(n, cell)) {
    if (IsRun(n)) {
      xml_node rpr = RunProperties(n);
      SetRunProperty(rpr, w.b, bold);
      SetRunProperty(rpr, w.bCs, bold);
    } else if (IsParagraph(n)) {
      xml_node rpr = MarkProperties(n);
      SetRunProperty(rpr, w.b, bold);
      SetRunProperty(rpr, w.bCs, bold);
    }
  }
}

// Each option governs its own kind of formatting: what is switched on is replaced, old settings
// included, and what is off stays as it was. Format 0 with the options on thus clears borders,
// fills and bold.
void Document::Impl::ApplyFormat(xml_node tbl, int format, const AutoFormatOptions& options) {
  // The table of formats is indexed without a check, so the range is tested here, before anything
  // is changed.
  if (format < 0 || format > kLastTableFormat) {
    throw Error(errors::kInvalidProcedureCall,
                u"Invalid procedure call or argument: table format " + DecimalText(format));
  }
  const TableFormat& f = BuiltInTableFormat(format);
  xml_node props = tbl.child(w.tblPr.c_str());
  if (!props) props = tbl.prepend_child(w.tblPr.c_str());
  std::vector<xml_node> rows;
  for (xml_node tr : tbl.children(w.tr.c_str())) rows.push_back(tr);

  if (options.borders) {
    RemoveChildren(props, w.tblBorders);
    xml_node borders = EnsureChild(props, w.tblBorders, table_order);
    // Tells which lines a family of rules draws. For the heading rule that is only top and bottom;
    // the line below the heading is added cell by cell further down.
    const auto drawn = [&f](std::string_view edge) {
      switch (f.rules) {
        case TableFormat::kGrid: return true;
        case TableFormat::kBox: return edge != "insideH" && edge != "insideV";
        case TableFormat::kRows: return edge == "top" || edge == "bottom" || edge == "insideH";
        case TableFormat::kColumns: return edge != "insideH";
        case TableFormat::kHeadRule: return edge == "top" || edge == "bottom";
        case TableFormat::kNone: break;
      }
      return false;
    };
    for (const char* edge : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
      xml_node b = borders.append_child(w(edge).c_str());
      const bool on = drawn(edge);
      // Lines that are not drawn are written as "none", because a missing one would be taken from
      // the table's style.
      b.append_attribute(w.a_val.c_str()) = on ? "single" : "none";
      b.append_attribute(w.a_sz.c_str()) = on ? std::to_string(f.rule_size).c_str() : "0";
      b.append_attribute(w.a_space.c_str()) = "0";
      b.append_attribute(w.a_color.c_str()) = options.color ? f.rule_color : "auto";
    }
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<xml_node> cells;
    for (xml_node tc : rows[r].children(w.tc.c_str())) cells.push_back(tc);
    const bool heading = r == 0 && options.heading_rows;
    // In a table of one row, that row does not count as the last one too.
    const bool last_row = r + 1 == rows.size() && r > 0 && options.last_row;
    for (size_t c = 0; c < cells.size(); ++c) {
      xml_node tc = cells[c];
      xml_node cp = tc.child(w.tcPr.c_str());
      if (!cp) cp = tc.prepend_child(w.tcPr.c_str());
      if (options.borders) {
        // A cell's own borders go before the table's and would hide the new ones.
        RemoveChildren(cp, w.tcBorders);
        if (heading && f.rules == TableFormat::kHeadRule) {
          xml_node b = EnsureChild(cp, w.tcBorders, cell_order).append_child(w("bottom").c_str());
          b.append_attribute(w.a_val.c_str()) = "single";
          // Half as thick as the outer rules: a size of 12, in eighths of a point, gives 6.
          b.append_attribute(w.a_sz.c_str()) = std::to_string(f.rule_size / 2 > 0 ? f.rule_size / 2 : 4).c_str();
          b.append_attribute(w.a_space.c_str()) = "0";
          b.append_attribute(w.a_color.c_str()) = options.color ? f.rule_color : "auto";
        }
      }
      if (options.shading) {
        RemoveChildren(cp, w.shd);
        std::string fill = heading ? f.heading_fill : f.body_fill;
        // Rows are counted from below the heading, and every second one is banded: with a heading,
        // row 1 is plain and row 2 banded; without one, row 0 is plain and row 1 banded. The
        // heading test comes first, so the unsigned subtraction cannot go below zero.
        if (!heading && *f.band_fill && (r - (options.heading_rows ? 1 : 0)) % 2 == 1) fill = f.band_fill;
        if (!fill.empty()) {
          if (!options.color) fill = GreyOf(fill);
          xml_node shd = EnsureChild(cp, w.shd, cell_order);
          shd.append_attribute(w.a_val.c_str()) = "clear";
          shd.append_attribute(w.a_color.c_str()) = "auto";
          shd.append_attribute(w.a_fill.c_str()) = fill.c_str();
        }
      }
      const bool first_column = c == 0 && options.first_column;
      const bool last_column = c + 1 == cells.size() && c > 0 && options.last_column;
      // The last column has no flag of its own and follows the one for the first column.
      const bool bold = (heading && f.heading_bold) || (first_column && f.first_column_bold) ||
                        (last_row && f.last_row_bold) || (last_column && f.first_column_bold);
      const bool italic = heading && f.heading_italic;
      const bool coloured = options.color && heading && *f.heading_text;
      // Borders and shading are done at this point; what follows concerns only the text.
      if (!options.font && !options.color) continue;
      // Properties are only added where one is set on; clearing needs no new element.
      const bool adds = (options.font && (bold || italic)) || coloured;
      for (xml_node n = tc.first_child(); n; n = NextInOrder(n, tc)) {
        if (!IsRun(n) && !IsParagraph(n)) continue;
        xml_node rpr;
        if (adds) {
          rpr = IsRun(n) ? RunProperties(n) : MarkProperties(n);
        } else {
          // Here there is only something to clear, so text without properties is passed over.
          rpr = IsRun(n) ? n.child(w.rPr.c_str()) : n.child(w.pPr.c_str()).child(w.rPr.c_str());
          if (!rpr) continue;
        }
        if (options.font) {
          SetRunProperty(rpr, w.b, bold);
          SetRunProperty(rpr, w.bCs, bold);
          SetRunProperty(rpr, w.i, italic);
          SetRunProperty(rpr, w.iCs, italic);
        }
        // Outside a coloured heading this removes the colour, so white heading text from an
        // earlier format does not stay behind on an unshaded row.
        if (options.color) SetRunProperty(rpr, w.color, coloured, coloured ? f.heading_text : nullptr);
      }
    }
  }
  // Records the choices both as single attributes and as one hexadecimal number. Heading row and
  // first column on, with no bands, give 0x0020 + 0x0080 + 0x0200 + 0x0400, written "06A0". The
  // highest sum is 07E0, so four digits and the end mark fit the buffer.
  xml_node look = EnsureChild(props, w.tblLook, table_order);
  int bits = 0;
  const auto flag = [&](const std::string& name, bool on, int bit) {
    SetAttribute(look, name, on ? "1" : "0");
    if (on) bits |= bit;
  };
  flag(w.a_firstRow, options.heading_rows, 0x0020);
  flag(w.a_lastRow, options.last_row, 0x0040);
  flag(w.a_firstColumn, options.first_column, 0x0080);
  flag(w.a_lastColumn, options.last_column, 0x0100);
  flag(w.a_noHBand, !*f.band_fill, 0x0200);
  // The formats have no column bands, so this one is fixed.
  flag(w.a_noVBand, true, 0x0400);
  char hex[5];
  std::snprintf(hex, sizeof hex, "%04X", bits);
  SetAttribute(look, w.a_val, hex);
  if (options.autofit) FitToContent(tbl);
}

}  // namespace quillon::docx
