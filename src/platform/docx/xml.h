// XML helpers of the document engine (inside platform/docx only): parsing and writing
// parts with pugixml, and the element names of the WordprocessingML namespace under
// whatever prefix a part binds it to.
#pragma once

#include <pugixml.hpp>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::docx {

using pugi::xml_node;

// Parses a part; fails with Error 321 naming the part.
std::unique_ptr<pugi::xml_document> ParseXml(const std::string& data, const std::string& part_name);
// The part as UTF-8 text, with the declaration it was read with (or a standalone one).
std::string WriteXml(const pugi::xml_document& doc);

// The local part of a qualified name.
std::string_view LocalName(const char* qualified);
// True when the element has that exact qualified name.
inline bool Is(xml_node node, const std::string& name) { return std::strcmp(node.name(), name.c_str()) == 0; }

// The qualified names of the WordprocessingML elements and attributes the engine
// uses, under one part's prefix ("w:p", or "p" when the namespace is the default one).
struct Names {
  Names() = default;
  explicit Names(const std::string& prefix);
  // The prefix the root element of a part uses for the main namespace; false when the
  // root is not in that namespace (transitional or strict).
  static bool PrefixOf(xml_node root, std::string* prefix);

  std::string operator()(std::string_view local) const { return prefix_ + std::string(local); }

  std::string body, p, pPr, r, rPr, t, tab, br, tbl, tblPr, tblGrid, gridCol, tr, trPr, tc, tcPr, sdt, sdtContent,
      bookmarkStart, bookmarkEnd, sectPr, pgSz, pgMar, tcW, gridSpan, gridBefore, gridAfter, tblW, tblLayout,
      tblBorders, tblLook, tblCellMar, tcBorders, shd, b, bCs, i, iCs, color, sz, delText, hyperlink, smartTag,
      fldSimple, customXml, ins, del, moveFrom, moveTo, rPrChange, pPrChange, documentProtection, trackRevisions,
      vMerge, style, docDefaults, rPrDefault;
  // attributes
  std::string a_name, a_id, a_val, a_w, a_type, a_edit, a_enforcement, a_fill, a_color, a_sz, a_space, a_left, a_right,
      a_firstRow, a_lastRow, a_firstColumn, a_lastColumn, a_noHBand, a_noVBand, a_default;

 private:
  std::string prefix_;
};

// The child of that name, created where the schema's order of the parent's children
// puts it: after the last child whose name comes earlier in `order`, else first.
// Children `order` does not name are taken to come later.
xml_node EnsureChild(xml_node parent, const std::string& name, const std::vector<std::string>& order);
// Removes every child of that name.
void RemoveChildren(xml_node parent, const std::string& name);
// Sets (or adds) an attribute.
void SetAttribute(xml_node node, const std::string& name, const std::string& value);

// The next node in document order within `root` (children first).
xml_node NextInOrder(xml_node node, xml_node root);
// The elements within `root` (not itself) named `name` or `other`, in document order:
// what a walk with NextInOrder would meet, gathered in one pass of the tree.
void ElementsNamed(xml_node root, const std::string& name, const std::string& other, std::vector<xml_node>* out);
// The previous and next sibling elements.
xml_node PreviousElement(xml_node node);
xml_node NextElement(xml_node node);

}  // namespace quillon::docx
