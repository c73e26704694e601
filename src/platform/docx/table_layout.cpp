// The column grid of a table: rebuilt from its cells' edges, and columns fitted to
// their content.
#include <algorithm>
#include <array>
#include <charconv>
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
double CharEmOf(char16_t c) {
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

// The advances of the ASCII characters, looked up: every character of every cell is
// measured when a document is saved.
const std::array<double, 128> kAsciiEm = [] {
  std::array<double, 128> em{};
  for (size_t c = 0; c < em.size(); ++c) em[c] = CharEmOf(static_cast<char16_t>(c));
  return em;
}();

double CharEm(char16_t c) { return c < kAsciiEm.size() ? kAsciiEm[c] : CharEmOf(c); }

struct CellSpan {
  xml_node cell;
  int from = 0, to = 0;  // grid columns [from, to)
};

// A row's cell edges, in twips from the table's left: where its first cell starts,
// and each cell with its right edge.
struct RowEdges {
  xml_node row;
  int start = 0;
  std::vector<std::pair<xml_node, int>> cells;
};

// The width of columns [from, from + span) of a grid (1440 for a column past its end).
int GridWidth(const std::vector<int>& grid, int from, int span) {
  int sum = 0;
  for (int k = from; k < from + span; ++k) sum += k < static_cast<int>(grid.size()) ? grid[k] : 1440;
  return sum;
}

// A row's edges from its cells' widths, or from the old grid where a cell has none.
RowEdges ReadRowEdges(const Names& w, xml_node tr, const std::vector<int>& old_grid) {
  RowEdges re;
  re.row = tr;
  int column = Number(tr.child(w.trPr.c_str()).child(w.gridBefore.c_str()).attribute(w.a_val.c_str()).value(), 0);
  int x = GridWidth(old_grid, 0, column);
  re.start = x;
  for (xml_node tc : tr.children(w.tc.c_str())) {
    xml_node props = tc.child(w.tcPr.c_str());
    const int span = std::max(1, Number(props.child(w.gridSpan.c_str()).attribute(w.a_val.c_str()).value(), 1));
    xml_node cw = props.child(w.tcW.c_str());
    int width = std::string_view(cw.attribute(w.a_type.c_str()).value()) == "dxa"
                    ? Number(cw.attribute(w.a_w.c_str()).value(), 0)
                    : 0;
    if (width <= 0) width = GridWidth(old_grid, column, span);
    x += width;
    column += span;
    re.cells.emplace_back(tc, x);
  }
  return re;
}

// The edges in order, those closer than the tolerance to the one before taken as it.
std::vector<int> MergeEdges(std::vector<int> edges) {
  std::sort(edges.begin(), edges.end());
  std::vector<int> merged;
  for (int e : edges) {
    if (merged.empty() || e - merged.back() > kGridTolerance) merged.push_back(e);
  }
  return merged;
}

// The index of the edge nearest `x` (the first of two as near).
int NearestEdge(const std::vector<int>& edges, int x) {
  size_t best = 0;
  for (size_t k = 0; k < edges.size(); ++k) {
    if (std::abs(edges[k] - x) < std::abs(edges[best] - x)) best = k;
  }
  return static_cast<int>(best);
}

// The grid columns each cell of a table covers; `columns` is set to the number of
// columns (the grid's, or more when a row reaches further).
std::vector<CellSpan> CellSpans(const Names& w, xml_node tbl, int* columns) {
  std::vector<CellSpan> cells;
  *columns = 0;
  for (xml_node g : tbl.child(w.tblGrid.c_str()).children(w.gridCol.c_str())) {
    (void)g;
    ++*columns;
  }
  for (xml_node tr : tbl.children(w.tr.c_str())) {
    int column = Number(tr.child(w.trPr.c_str()).child(w.gridBefore.c_str()).attribute(w.a_val.c_str()).value(), 0);
    for (xml_node tc : tr.children(w.tc.c_str())) {
      const int span =
          std::max(1, Number(tc.child(w.tcPr.c_str()).child(w.gridSpan.c_str()).attribute(w.a_val.c_str()).value(), 1));
      cells.push_back({tc, column, column + span});
      column += span;
    }
    *columns = std::max(*columns, column);
  }
  return cells;
}

// The characters of a UTF-8 text, one at a time: a lead byte stands for its character
// (two-byte characters as a letter, longer ones as an ideograph).
void MeasureText(const char* text, double scale, TextMeasure& measure) {
  for (const char* q = text; *q; ++q) {
    const unsigned char byte = static_cast<unsigned char>(*q);
    if ((byte & 0xC0) == 0x80) continue;
    measure.Advance(byte < 0x80 ? byte : byte < 0xE0 ? u'a' : u'\x4E00', scale);
  }
}

void MeasureRun(const Names& w, xml_node r, int base_size, TextMeasure& measure) {
  const double scale = RunScale(w, r.child(w.rPr.c_str()), base_size);
  for (xml_node c = r.first_child(); c; c = c.next_sibling()) {
    if (Is(c, w.t)) {
      MeasureText(c.text().get(), scale, measure);
    } else if (Is(c, w.tab)) {
      measure.Tab(scale);
    } else if (Is(c, w.br)) {
      measure.EndLine();
    }
  }
}

// The runs within `parent` in document order, however deep (in a hyperlink, a field,
// a text box of a drawing...); properties and texts hold none.
void MeasureRunsIn(const Names& w, xml_node parent, int base_size, TextMeasure& measure) {
  for (xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || Is(c, w.t) || Is(c, w.rPr) || Is(c, w.pPr)) continue;
    if (Is(c, w.r)) MeasureRun(w, c, base_size, measure);
    MeasureRunsIn(w, c, base_size, measure);
  }
}

// The whole of each paragraph of a cell and its longest word, padding included.
std::pair<double, double> MeasureCell(const Names& w, xml_node tc, int base_size, int padding) {
  TextMeasure measure;
  for (xml_node p = tc.first_child(); p; p = p.next_sibling()) {
    if (!Is(p, w.p)) continue;
    MeasureRunsIn(w, p, base_size, measure);
    measure.EndLine();
  }
  return {measure.whole() * 1.12 + padding, measure.word() * 1.12 + padding};
}

// A cell's measure as MeasureCell gives it.
std::pair<double, double> Padded(const CellMeasure& m, int padding) {
  return {m.whole * 1.12 + padding, m.word * 1.12 + padding};
}

// What each column would like (its widest text) and needs (its longest word).
struct ColumnNeeds {
  std::vector<double> preferred, minimum;
};

// `kept`: the cells' measures taken as they were made (none: measured here).
ColumnNeeds MeasureColumns(const Names& w, const std::vector<CellSpan>& cells, int columns, int base_size, int padding,
                           const std::vector<CellMeasure>* kept) {
  ColumnNeeds needs{std::vector<double>(columns, padding), std::vector<double>(columns, padding)};
  std::vector<std::tuple<const CellSpan*, double, double>> spanning;
  for (const CellSpan& c : cells) {
    const auto [whole, word] =
        kept ? Padded((*kept)[&c - cells.data()], padding) : MeasureCell(w, c.cell, base_size, padding);
    if (c.to - c.from == 1) {
      needs.preferred[c.from] = std::max(needs.preferred[c.from], whole);
      needs.minimum[c.from] = std::max(needs.minimum[c.from], word);
    } else {
      spanning.emplace_back(&c, whole, word);
    }
  }
  for (const auto& [c, whole, word] : spanning) {
    // A cell over several columns widens the last of them when they are too narrow.
    double p = 0, m = 0;
    for (int k = c->from; k < c->to; ++k) p += needs.preferred[k], m += needs.minimum[k];
    if (whole > p) needs.preferred[c->to - 1] += whole - p;
    if (word > m) needs.minimum[c->to - 1] += word - m;
  }
  return needs;
}

// The columns that want less than an even share of what is left get what they want,
// until none does; `chosen` is negative for the columns still open.
void SettleNarrowColumns(const ColumnNeeds& needs, std::vector<double>& chosen, double& remaining) {
  const size_t columns = chosen.size();
  for (bool settled = false; !settled;) {
    settled = true;
    int open = 0;
    for (size_t k = 0; k < columns; ++k) open += chosen[k] < 0;
    if (open == 0) break;
    const double share = remaining / open;
    for (size_t k = 0; k < columns; ++k) {
      if (chosen[k] < 0 && needs.preferred[k] <= share) {
        chosen[k] = needs.preferred[k];
        remaining -= needs.preferred[k];
        settled = false;
      }
    }
  }
}

// The open columns share what is left in proportion to what they want; one whose
// share falls below its longest word gets that, and the others share again.
void ShareInProportion(const ColumnNeeds& needs, std::vector<double>& chosen, double& remaining) {
  const size_t columns = chosen.size();
  for (bool settled = false; !settled;) {
    settled = true;
    double open_preferred = 0;
    for (size_t k = 0; k < columns; ++k) open_preferred += chosen[k] < 0 ? needs.preferred[k] : 0;
    if (open_preferred <= 0) break;
    for (size_t k = 0; k < columns; ++k) {
      if (chosen[k] < 0 && std::max(0.0, remaining) * needs.preferred[k] / open_preferred < needs.minimum[k]) {
        chosen[k] = needs.minimum[k];
        remaining -= needs.minimum[k];
        settled = false;
      }
    }
    if (!settled) continue;
    for (size_t k = 0; k < columns; ++k) {
      if (chosen[k] < 0) chosen[k] = remaining * needs.preferred[k] / open_preferred;
    }
  }
}

std::vector<double> ShareWidth(const ColumnNeeds& needs, int available) {
  std::vector<double> chosen(needs.preferred.size(), -1);
  double remaining = available;
  SettleNarrowColumns(needs, chosen, remaining);
  ShareInProportion(needs, chosen, remaining);
  return chosen;
}

}  // namespace

void TextMeasure::Advance(char16_t ch, double scale) {
  const double advance = CharEm(ch) * scale;
  line_ += advance;
  if (ch == u' ') {
    EndWord();
  } else {
    current_ += advance;
  }
}

void TextMeasure::Tab(double scale) {
  line_ += 4 * CharEm(u' ') * scale;
  EndWord();
}

void MeasureText(std::string_view text, double scale, TextMeasure& measure) {
  for (const char ch : text) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    if ((byte & 0xC0) == 0x80) continue;
    measure.Advance(byte < 0x80 ? byte : byte < 0xE0 ? u'a' : u'\x4E00', scale);
  }
}

double RunScale(const Names& w, xml_node rpr, int base_size) {
  const int size = Number(rpr.child(w.sz.c_str()).attribute(w.a_val.c_str()).value(), base_size);
  return size * 10.0 * (IsOn(rpr.child(w.b.c_str()), w.a_val) ? 1.08 : 1.0);
}

std::vector<CellMeasure>* Document::Impl::MeasuresOf(xml_node tbl) {
  for (auto& [table, measures] : measured) {
    if (table == tbl) return &measures;
  }
  return nullptr;
}

void Document::Impl::ForgetMeasures(xml_node tbl) {
  if (!tbl) {
    measured.clear();
    return;
  }
  measured.erase(std::remove_if(measured.begin(), measured.end(), [tbl](const auto& m) { return m.first == tbl; }),
                 measured.end());
}

void Document::Impl::EditedAt(xml_node n) {
  for (; n; n = n.parent()) {
    if (Is(n, w.tc)) {
      ForgetMeasures(xml_node());
      return;
    }
  }
}

void Document::Impl::RebuildGrid(xml_node tbl) {
  // Every row's cell edges (from the cells' widths, or the old grid where a cell has
  // none), merged into one set of columns; each cell then spans the columns between
  // its edges.
  std::vector<int> old_grid;
  xml_node grid = tbl.child(w.tblGrid.c_str());
  for (xml_node g : grid.children(w.gridCol.c_str())) old_grid.push_back(Number(g.attribute(w.a_w.c_str()).value(), 0));
  std::vector<RowEdges> rows;
  std::vector<int> edges{0};
  for (xml_node tr : tbl.children(w.tr.c_str())) {
    rows.push_back(ReadRowEdges(w, tr, old_grid));
    edges.push_back(rows.back().start);
    for (const auto& cell : rows.back().cells) edges.push_back(cell.second);
  }
  const std::vector<int> merged = MergeEdges(std::move(edges));
  for (const RowEdges& re : rows) SetRowSpans(re.row, re.start, re.cells, merged);
  if (!grid) grid = tbl.insert_child_after(w.tblGrid.c_str(), tbl.child(w.tblPr.c_str()));
  while (xml_node g = grid.first_child()) grid.remove_child(g);
  for (size_t k = 1; k < merged.size(); ++k) {
    grid.append_child(w.gridCol.c_str()).append_attribute(w.a_w.c_str()) =
        std::to_string(merged[k] - merged[k - 1]).c_str();
  }
}

void Document::Impl::SetRowSpans(xml_node row, int start, const std::vector<std::pair<xml_node, int>>& cells,
                                 const std::vector<int>& edges) {
  int from = NearestEdge(edges, start);
  xml_node row_props = row.child(w.trPr.c_str());
  if (from > 0 || row_props.child(w.gridBefore.c_str())) {
    if (!row_props) row_props = row.prepend_child(w.trPr.c_str());
    RemoveChildren(row_props, w.gridBefore);
    if (from > 0) {
      EnsureChild(row_props, w.gridBefore, row_order).append_attribute(w.a_val.c_str()) = std::to_string(from).c_str();
    }
  }
  if (row_props) RemoveChildren(row_props, w.gridAfter);
  for (auto [tc, right] : cells) {
    const int to = std::max(from + 1, NearestEdge(edges, right));
    xml_node props = tc.child(w.tcPr.c_str());
    if (!props) props = tc.prepend_child(w.tcPr.c_str());
    RemoveChildren(props, w.gridSpan);
    if (to - from > 1) {
      EnsureChild(props, w.gridSpan, cell_order).append_attribute(w.a_val.c_str()) = std::to_string(to - from).c_str();
    }
    from = to;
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

  int columns = 0;
  std::vector<CellSpan> cells = CellSpans(w, tbl, &columns);
  if (columns == 0) return;
  const std::vector<CellMeasure>* kept = MeasuresOf(tbl);
  if (kept && kept->size() != cells.size()) kept = nullptr;
  ColumnNeeds needs = MeasureColumns(w, cells, columns, base_size, padding, kept);
  for (int k = 0; k < columns; ++k) {
    // A word longer than an even share of the width is broken, as word processors do.
    needs.minimum[k] = std::min(needs.minimum[k], static_cast<double>(available) / columns);
    needs.preferred[k] = std::max(needs.preferred[k], needs.minimum[k]);
  }
  const std::vector<double> chosen = ShareWidth(needs, available);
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
    char twips[16];
    const char* end = std::to_chars(twips, twips + sizeof twips, sum).ptr;
    for (const auto& [name, value] : {std::pair{&w.a_w, std::string_view(twips, end - twips)}, {&w.a_type, "dxa"}}) {
      pugi::xml_attribute a = cw.attribute(name->c_str());
      if (!a) a = cw.append_attribute(name->c_str());
      if (a.value() != value) a.set_value(value.data(), value.size());  // most keep their type
    }
  }
  if (!tbl_props) tbl_props = tbl.prepend_child(w.tblPr.c_str());
  xml_node tw = EnsureChild(tbl_props, w.tblW, table_order);
  SetAttribute(tw, w.a_w, "0");
  SetAttribute(tw, w.a_type, "auto");
  RemoveChildren(tbl_props, w.tblLayout);  // autofit is the default layout
}

}  // namespace quillon::docx
