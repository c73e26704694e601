// The column grid of a table: rebuilt from its cells' edges, and columns fitted to
// their content.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "core/error.h"
#include "platform/docx/document_impl.h"
#include "platform/docx/tables.h"

namespace quillon::docx {

namespace {

constexpr int kGridTolerance = 20;  // column edges closer than this are one edge

bool IsOn(xml_node property, const std::string& val) {
  if (!property) return false;
  std::string_view v = property.attribute(val.c_str()).value();
  return !(v == "0" || v == "false" || v == "off");
}

// A rough advance of a character, in ems, for sizing columns to their text.
double CharEm(char16_t c) {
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

struct CellSpan {
  xml_node cell;
  int from = 0, to = 0;  // grid columns [from, to)
};

}  // namespace

void Document::Impl::RebuildGrid(xml_node tbl) {
  // Every row's cell edges (from the cells' widths, or the old grid where a cell has
  // none), merged into one set of columns; each cell then spans the columns between
  // its edges.
  std::vector<int> old_grid;
  xml_node grid = tbl.child(w.tblGrid.c_str());
  for (xml_node g : grid.children(w.gridCol.c_str())) old_grid.push_back(Number(g.attribute(w.a_w.c_str()).value(), 0));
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
    if (merged.empty() || e - merged.back() > kGridTolerance) merged.push_back(e);
  }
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
    if (from > 0 || row_props.child(w.gridBefore.c_str())) {
      if (!row_props) row_props = re.row.prepend_child(w.trPr.c_str());
      RemoveChildren(row_props, w.gridBefore);
      if (from > 0) {
        EnsureChild(row_props, w.gridBefore, row_order).append_attribute(w.a_val.c_str()) =
            std::to_string(from).c_str();
      }
    }
    if (row_props) RemoveChildren(row_props, w.gridAfter);
    for (auto& [tc, right] : re.cells) {
      const int to = std::max(from + 1, index_of(right));
      xml_node props = tc.child(w.tcPr.c_str());
      if (!props) props = tc.prepend_child(w.tcPr.c_str());
      RemoveChildren(props, w.gridSpan);
      if (to - from > 1) {
        EnsureChild(props, w.gridSpan, cell_order).append_attribute(w.a_val.c_str()) =
            std::to_string(to - from).c_str();
      }
      from = to;
    }
  }
  if (!grid) grid = tbl.insert_child_after(w.tblGrid.c_str(), tbl.child(w.tblPr.c_str()));
  while (xml_node g = grid.first_child()) grid.remove_child(g);
  for (size_t k = 1; k < merged.size(); ++k) {
    grid.append_child(w.gridCol.c_str()).append_attribute(w.a_w.c_str()) =
        std::to_string(merged[k] - merged[k - 1]).c_str();
  }
}

int Document::Impl::DefaultHalfPoints() {
  if (default_half_points > 0) return default_half_points;
  default_half_points = 22;
  const std::string part = RelationshipTarget(main_part, "/styles");
  const PackageEntry* e = part.empty() ? nullptr : package.Find(part);
  if (e == nullptr) return default_half_points;
  auto styles = ParseXml(e->data, part);
  std::string prefix;
  if (!Names::PrefixOf(styles->document_element(), &prefix)) return default_half_points;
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
    columns = std::max(columns, column);
  }
  if (columns == 0) return;

  // Widths of the text, in twips: the whole of each paragraph and its longest word.
  const auto measure = [&](xml_node tc, double* whole, double* word) {
    *whole = *word = 0;
    for (xml_node p : tc.children(w.p.c_str())) {
      double line = 0, current = 0;
      for (xml_node r = p.first_child(); r; r = NextInOrder(r, p)) {
        if (!IsRun(r)) continue;
        xml_node rpr = r.child(w.rPr.c_str());
        const int size = Number(rpr.child(w.sz.c_str()).attribute(w.a_val.c_str()).value(), base_size);
        const double scale = size * 10.0 * (IsOn(rpr.child(w.b.c_str()), w.a_val) ? 1.08 : 1.0);
        for (xml_node c : r.children()) {
          if (Is(c, w.tab)) {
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
    if (whole > p) preferred[c->to - 1] += whole - p;
    if (word > m) minimum[c->to - 1] += word - m;
  }
  for (int k = 0; k < columns; ++k) {
    // A word longer than an even share of the width is broken, as word processors do.
    minimum[k] = std::min(minimum[k], static_cast<double>(available) / columns);
    preferred[k] = std::max(preferred[k], minimum[k]);
  }
  std::vector<double> chosen(columns, -1);
  double remaining = available;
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
  SetAttribute(tw, w.a_w, "0");
  SetAttribute(tw, w.a_type, "auto");
  RemoveChildren(tbl_props, w.tblLayout);  // autofit is the default layout
}

}  // namespace quillon::docx
