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

}  // namespace

Table Document::Impl::Convert(char16_t separator) {
  Selection& s = selection;
  if (!s.active) {
    throw Error(errors::kInvalidProcedureCall, u"Invalid procedure call or argument: nothing is selected");
  }
  xml_node first = s.first_line, last = s.last_line;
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
  xml_node parent = first.parent();
  const int width = TextWidthFor(first);

  // What the last line's paragraph mark carried goes on to the paragraph after the
  // table (a section break included).
  xml_node mark = scratch.append_child(w.p.c_str());
  CopyParagraphProperties(last, mark, true);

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
  size_t columns = 1;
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
    xml_node cell_p;
    size_t cells = 0;
    const auto new_cell = [&] {
      xml_node tc = tr.append_child(w.tc.c_str());
      tc.append_child(w.tcPr.c_str());
      cell_p = tc.append_child(w.p.c_str());
      CopyParagraphProperties(block, cell_p, false);
      ++cells;
    };
    new_cell();
    std::vector<xml_node> children;
    for (xml_node c : block.children()) {
      if (!Is(c, w.pPr)) children.push_back(c);
    }
    for (xml_node c : children) {
      if (!IsRun(c)) {
        cell_p.append_move(c);
        continue;
      }
      xml_node formatting = c.child(w.rPr.c_str());
      xml_node out;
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
        for (bool first_piece = true;; first_piece = false) {
          const size_t at = text.find(separator_utf8, from);
          const std::string_view piece = text.substr(from, at == std::string_view::npos ? at : at - from);
          if (!first_piece) {
            new_cell();
            out = xml_node();
          }
          if (!piece.empty()) {
            xml_node t = run().append_child(w.t.c_str());
            t.append_attribute("xml:space") = "preserve";
            t.text().set(std::string(piece).c_str());
          }
          if (at == std::string_view::npos) break;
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
    for (xml_node tr : rows) above.append_move(tr);
    parent.remove_child(tbl);
    tbl = above;
    RebuildGrid(tbl);
  }

  // A table is always followed by a paragraph of its own.
  xml_node below = NextElement(tbl);
  while (below && IsMarker(below)) below = NextElement(below);
  xml_node section = mark.child(w.pPr.c_str()).child(w.sectPr.c_str());
  if (!IsEmptyParagraph(below) || (section && below.child(w.pPr.c_str()).child(w.sectPr.c_str()))) {
    xml_node p = parent.insert_child_after(w.p.c_str(), tbl);
    CopyParagraphProperties(mark, p, true);
  } else if (section) {
    xml_node bp = below.child(w.pPr.c_str());
    if (!bp) bp = below.prepend_child(w.pPr.c_str());
    bp.append_copy(section);
  }
  scratch.remove_child(mark);

  s.first_line = rows.front();
  s.last_line = rows.back();
  s.start = StartOfLine(rows.front());
  s.end = EndOfLine(rows.back());
  s.collapsed = false;
  return Handle(tbl);
}

}  // namespace quillon::docx
