// Tables of the document engine: the handles given out for them and the width of
// text a table is laid out in. table_convert.cpp makes tables of lines,
// table_layout.cpp lays out their columns, table_style.cpp applies formats and bold.
#include <algorithm>

#include "core/error.h"
#include "platform/docx/document_impl.h"
#include "platform/docx/tables.h"

namespace quillon::docx {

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

void Document::Impl::ForgetTablesIn(xml_node block) {
  const auto inside = [block](xml_node n) {
    for (; n; n = n.parent()) {
      if (n == block) return true;
    }
    return false;
  };
  for (xml_node& t : tables) {
    if (t && inside(t)) t = xml_node();
  }
  fitted.erase(std::remove_if(fitted.begin(), fitted.end(), inside), fitted.end());
  ForgetMeasures(xml_node());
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

}  // namespace quillon::docx
