// Built-in table formats applied to a table (table_formats.cpp has their looks), and
// bold cells.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/error.h"
#include "platform/docx/document_impl.h"
#include "platform/docx/tables.h"

namespace quillon::docx {

namespace {

// A table's edges, in the order its borders are written.
constexpr const char* kTableEdges[] = {"top", "left", "bottom", "right", "insideH", "insideV"};

// The edges of kTableEdges each kind of rules draws, by TableFormat::Rules.
constexpr bool kEdgesDrawn[][std::size(kTableEdges)] = {
    {false, false, false, false, false, false},  // kNone
    {true, true, true, true, true, true},        // kGrid: every edge
    {true, true, true, true, false, false},      // kBox: the outside
    {true, false, true, false, true, false},     // kRows: top, bottom and between rows
    {true, true, true, true, false, true},       // kColumns: the outside and between columns
    {true, false, true, false, false, false},    // kHeadRule: top and bottom (and under the heading)
};
// WriteTableBorders and RewriteTableBorders index kEdgesDrawn by a format's rules without a range
// check, so a kind of rules added after kHeadRule stops the build here until it has its row.
static_assert(std::size(kEdgesDrawn) == TableFormat::kHeadRule + 1);

// The lighter grey a fill becomes when colours are not applied.
std::string GreyOf(const std::string& fill) {
  // Anything but six characters, an empty fill included, comes back as it is.
  if (fill.size() != 6) return fill;
  const long rgb = std::strtol(fill.c_str(), nullptr, 16);
  // The brightness of the colour, with its distance from white then halved: FF0000 has 76.245, so
  // 255 - 178.755 / 2 is cut to 165 and gives A5A5A5. Black gives 7F7F7F, the darkest result.
  const double lum = 0.299 * ((rgb >> 16) & 255) + 0.587 * ((rgb >> 8) & 255) + 0.114 * (rgb & 255);
  const int grey = static_cast<int>(255 - (255 - lum) / 2);
  char out[7];
  std::snprintf(out, sizeof out, "%02X%02X%02X", grey, grey, grey);
  return out;
}

}  // namespace

xml_node Document::Impl::RunProperties(xml_node run) {
  if (xml_node props = run.child(w.rPr.c_str())) return props;
  // Run properties must be the first child of their run, hence prepended rather than appended.
  return run.prepend_child(w.rPr.c_str());
}

// The run properties of the paragraph mark, created when missing. They sit inside the paragraph's
// own properties, where the schema lets only a section break and a tracked change follow them, so
// a new element goes before whichever of those is found first.
xml_node Document::Impl::MarkProperties(xml_node paragraph) {
  xml_node props = paragraph.child(w.pPr.c_str());
  if (!props) props = paragraph.prepend_child(w.pPr.c_str());
  if (xml_node rpr = props.child(w.rPr.c_str())) return rpr;
  for (const std::string* later : {&w.sectPr, &w.pPrChange}) {
    if (xml_node n = props.child(later->c_str())) return props.insert_child_before(w.rPr.c_str(), n);
  }
  return props.append_child(w.rPr.c_str());
}

// Off removes the element instead of writing a false value, so the text falls back to what its
// style says. A null value means a plain switch.
void Document::Impl::SetRunProperty(xml_node rpr, const std::string& name, bool on, const char* value) {
  if (!on) {
    RemoveChildren(rpr, name);
    return;
  }
  xml_node p = EnsureChild(rpr, name, run_order);
  if (value != nullptr) {
    SetAttribute(p, w.a_val, value);
  } else {
    // An element already there may say "0"; without its value attribute the switch counts as on.
    p.remove_attribute(w.a_val.c_str());
  }
}

// Only the presence of an element counts: bold explicitly set to "0" is not plain either. A null
// node has no children and so looks plain.
bool Document::Impl::LooksPlain(xml_node rpr) const {
  for (xml_node c : rpr.children()) {
    for (const std::string* name : {&w.b, &w.bCs, &w.i, &w.iCs, &w.color}) {
      if (Is(c, *name)) return false;
    }
  }
  return true;
}

// Paragraph marks are set along with the runs, so a cell without any run still carries the
// setting. The list of nodes is the member `walk`, which SetCellText fills too, so nothing called
// in the loop may refill it.
void Document::Impl::SetBold(xml_node cell, bool bold) {
  ElementsNamed(cell, w.r, w.p, &walk);
  for (xml_node n : walk) {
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

void Document::Impl::ApplyFormat(xml_node tbl, int format, const AutoFormatOptions& options) {
  if (format < 0 || format > kLastTableFormat) {
    throw Error(errors::kInvalidProcedureCall,
                u"Invalid procedure call or argument: table format " + DecimalText(format));
  }
  const TableFormat& f = BuiltInTableFormat(format);
  xml_node props = tbl.child(w.tblPr.c_str());
  if (!props) props = tbl.prepend_child(w.tblPr.c_str());
  std::vector<xml_node> rows;
  for (xml_node tr : tbl.children(w.tr.c_str())) rows.push_back(tr);

  // Read and cleared before anything is written: once a format has been applied, the shortcuts for
  // a plain table no longer hold, and a second format has to clear what the first one left.
  const bool plain = tbl == plain_table;
  plain_table = xml_node();
  if (options.borders && !(plain && RewriteTableBorders(props, f, options))) WriteTableBorders(props, f, options);
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<xml_node> cells;
    for (xml_node tc : rows[r].children(w.tc.c_str())) cells.push_back(tc);
    CellPlace place;
    place.row = r;
    place.plain = plain;
    place.heading = r == 0 && options.heading_rows;
    // In a table of one row that row is never the last row, so it can't get both the heading's
    // look and the last row's.
    place.last_row = r + 1 == rows.size() && r > 0 && options.last_row;
    for (size_t c = 0; c < cells.size(); ++c) {
      place.first_column = c == 0 && options.first_column;
      place.last_column = c + 1 == cells.size() && c > 0 && options.last_column;
      // FormatCell stands first so that it runs for every cell; after `!plain` it would be
      // skipped. Kept measures go stale when text turns bold, as RunScale makes bold wider, and in
      // a table that isn't plain clearing may change the text as well.
      if (FormatCell(cells[c], f, options, place) || !plain) ForgetMeasures(tbl);
    }
  }
  WriteTableLook(props, f, options);
  if (options.autofit) FitToContent(tbl);
}

void Document::Impl::WriteTableBorders(xml_node props, const TableFormat& f, const AutoFormatOptions& options) {
  RemoveChildren(props, w.tblBorders);
  xml_node borders = EnsureChild(props, w.tblBorders, table_order);
  for (size_t e = 0; e < std::size(kTableEdges); ++e) {
    xml_node b = borders.append_child(w(kTableEdges[e]).c_str());
    const bool on = kEdgesDrawn[f.rules][e];
    b.append_attribute(w.a_val.c_str()) = on ? "single" : "none";
    b.append_attribute(w.a_sz.c_str()) = on ? std::to_string(f.rule_size).c_str() : "0";
    b.append_attribute(w.a_space.c_str()) = "0";
    b.append_attribute(w.a_color.c_str()) = options.color ? f.rule_color : "auto";
  }
}

// Works in two passes: the first only checks the shape and the second writes. A false result
// therefore leaves the borders untouched, and ApplyFormat goes on to WriteTableBorders.
bool Document::Impl::RewriteTableBorders(xml_node props, const TableFormat& f, const AutoFormatOptions& options) {
  // The borders a new table is made with, each edge with its four attributes in the
  // order WriteTableBorders writes them, take the format's values in place.
  xml_node borders = props.child(w.tblBorders.c_str());
  if (!borders || borders.next_sibling(w.tblBorders.c_str())) return false;
  const std::string* const names[] = {&w.a_val, &w.a_sz, &w.a_space, &w.a_color};
  xml_node b = borders.first_child();
  for (size_t e = 0; e < std::size(kTableEdges); ++e, b = b.next_sibling()) {
    // When there are fewer than six edges, `b` is null here and its type is not an element, so
    // this also catches a short list.
    if (b.type() != pugi::node_element || LocalName(b.name()) != kTableEdges[e]) return false;
    pugi::xml_attribute a = b.first_attribute();
    for (const std::string* name : names) {
      if (!a || a.name() != *name) return false;
      a = a.next_attribute();
    }
    if (a) return false;
  }
  if (b) return false;
  const std::string size = std::to_string(f.rule_size);
  b = borders.first_child();
  for (size_t e = 0; e < std::size(kTableEdges); ++e, b = b.next_sibling()) {
    const bool on = kEdgesDrawn[f.rules][e];
    const char* const values[] = {on ? "single" : "none", on ? size.c_str() : "0", "0",
                                  options.color ? f.rule_color : "auto"};
    pugi::xml_attribute a = b.first_attribute();
    for (const char* value : values) {
      if (std::strcmp(a.value(), value) != 0) a.set_value(value);
      a = a.next_attribute();
    }
  }
  return true;
}

// True when bold, italic or a colour was put on the cell's text, which tells ApplyFormat to drop
// the table's measures. Borders and shading alone don't count.
bool Document::Impl::FormatCell(xml_node tc, const TableFormat& f, const AutoFormatOptions& options,
                                const CellPlace& place) {
  xml_node cp = tc.child(w.tcPr.c_str());
  if (!cp) cp = tc.prepend_child(w.tcPr.c_str());
  if (options.borders) {
    if (!place.plain) RemoveChildren(cp, w.tcBorders);
    if (place.heading && f.rules == TableFormat::kHeadRule) {
      xml_node b = EnsureChild(cp, w.tcBorders, cell_order).append_child(w("bottom").c_str());
      b.append_attribute(w.a_val.c_str()) = "single";
      // Half the thickness of the table's rules, or 4 where halving leaves nothing: 12 gives 6, 1
      // gives 4.
      b.append_attribute(w.a_sz.c_str()) = std::to_string(f.rule_size / 2 > 0 ? f.rule_size / 2 : 4).c_str();
      b.append_attribute(w.a_space.c_str()) = "0";
      b.append_attribute(w.a_color.c_str()) = options.color ? f.rule_color : "auto";
    }
  }
  if (options.shading) ShadeCell(cp, f, options, place);
  if (!options.font && !options.color) return false;
  CellText look;
  look.bold = (place.heading && f.heading_bold) || (place.first_column && f.first_column_bold) ||
              (place.last_row && f.last_row_bold) || (place.last_column && f.first_column_bold);
  look.italic = place.heading && f.heading_italic;
  look.colour = options.color && place.heading && *f.heading_text ? f.heading_text : nullptr;
  // A plain cell has nothing to clear.
  const bool adds = (options.font && (look.bold || look.italic)) || look.colour != nullptr;
  // Leaving here spares a plain cell the walk through its runs and paragraphs.
  if (place.plain && !adds) return false;
  SetCellText(tc, options, look);
  return adds;
}

void Document::Impl::ShadeCell(xml_node cp, const TableFormat& f, const AutoFormatOptions& options,
                               const CellPlace& place) {
  if (!place.plain) RemoveChildren(cp, w.shd);
  std::string fill = place.heading ? f.heading_fill : f.body_fill;
  // Bands count from the first row below the heading: with a heading, rows 2, 4 and so on are
  // banded, without one rows 1, 3 and so on. Testing for the heading first keeps row 0 from being
  // counted as -1.
  if (!place.heading && *f.band_fill && (place.row - (options.heading_rows ? 1 : 0)) % 2 == 1) fill = f.band_fill;
  if (fill.empty()) return;
  if (!options.color) fill = GreyOf(fill);
  xml_node shd = EnsureChild(cp, w.shd, cell_order);
  // The attributes are appended without looking for old ones, which relies on the element being
  // new: removed above, or absent from a plain cell.
  shd.append_attribute(w.a_val.c_str()) = "clear";
  shd.append_attribute(w.a_color.c_str()) = "auto";
  shd.append_attribute(w.a_fill.c_str()) = fill.c_str();
}

void Document::Impl::SetCellText(xml_node tc, const AutoFormatOptions& options, const CellText& look) {
  // Properties are only added where one is set on; clearing needs no new element.
  const bool adds = (options.font && (look.bold || look.italic)) || look.colour != nullptr;
  ElementsNamed(tc, w.r, w.p, &walk);
  for (xml_node n : walk) {
    xml_node rpr;
    if (adds) {
      rpr = IsRun(n) ? RunProperties(n) : MarkProperties(n);
    } else {
      // A missing link in this chain gives a null node, so text without properties is passed over.
      rpr = IsRun(n) ? n.child(w.rPr.c_str()) : n.child(w.pPr.c_str()).child(w.rPr.c_str());
      if (!rpr) continue;
    }
    if (options.font) {
      SetRunProperty(rpr, w.b, look.bold);
      SetRunProperty(rpr, w.bCs, look.bold);
      SetRunProperty(rpr, w.i, look.italic);
      SetRunProperty(rpr, w.iCs, look.italic);
    }
    // With no colour in the look, this removes the one the text had.
    if (options.color) SetRunProperty(rpr, w.color, look.colour != nullptr, look.colour);
  }
}

void Document::Impl::WriteTableLook(xml_node props, const TableFormat& f, const AutoFormatOptions& options) {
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
  // This flag is negative: it is set when the format has no band fill.
  flag(w.a_noHBand, !*f.band_fill, 0x0200);
  flag(w.a_noVBand, true, 0x0400);
  char hex[5];
  // The same flags as one number: heading row, first column and no bands of either kind make 0020
  // + 0080 + 0200 + 0400 = 06A0. All of them together make 07E0, so four digits suffice.
  std::snprintf(hex, sizeof hex, "%04X", bits);
  SetAttribute(look, w.a_val, hex);
}

}  // namespace quillon::docx
