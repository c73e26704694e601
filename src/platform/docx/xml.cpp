/*
 * Parses document parts into pugixml trees, writes them back, and searches and edits the trees by
 * qualified name. The helpers compare names as plain strings, so the names passed in must carry
 * the prefix the part itself uses: PrefixOf finds it on the root element, and a Names built from
 * it supplies the strings. Nodes are handles into the tree, so the document ParseXml returns must
 * outlive them. No state is kept between calls.
 */
#include "platform/docx/xml.h"

#include "core/error.h"

namespace quillon::docx {

namespace {

constexpr const char* kMainNamespaces[] = {
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main",  // transitional
    "http://purl.oclc.org/ooxml/wordprocessingml/main",              // strict
};

// Whitespace-only text is kept only where it is an element's single child (the
// content of a w:t), so indentation between elements goes and spaces in text stay.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;

// pugixml hands over its output in chunks, so each write appends to what is already there.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

std::unique_ptr<pugi::xml_document> ParseXml(const std::string& data, const std::string& part_name) {
  auto doc = std::make_unique<pugi::xml_document>();
  // load_buffer works on its own copy, so `data` need not outlive the call.
  pugi::xml_parse_result result = doc->load_buffer(data.data(), data.size(), kParseOptions, pugi::encoding_auto);
  if (!result) {
    throw Error(errors::kInvalidFileFormat,
                u"Invalid file format: part " + FromUtf8(part_name) + u" (" + FromUtf8(result.description()) + u")");
  }
  return doc;
}

std::string WriteXml(const pugi::xml_document& doc) {
  StringWriter writer;
  // parse_declaration keeps a declaration as a node, which save writes out with the rest. Only a
  // tree that does not start with one needs the text put in the writer first.
  if (doc.first_child().type() != pugi::node_declaration) {
    writer.out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  }
  doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(writer.out);
}

std::string_view LocalName(const char* qualified) {
  std::string_view q(qualified);
  // "w:tbl" gives "tbl", and a name without a colon comes back whole. The view points into
  // `qualified` and lasts no longer than it.
  size_t colon = q.find(':');
  return colon == std::string_view::npos ? q : q.substr(colon + 1);
}

// The colon is stored with the prefix, so "w" gives "w:p" and an empty prefix gives plain "p".
// prefix_ must be set before the body runs, because each n(...) call reads it.
Names::Names(const std::string& prefix) : prefix_(prefix.empty() ? std::string() : prefix + ":") {
  const Names& n = *this;
  body = n("body"), p = n("p"), pPr = n("pPr"), r = n("r"), rPr = n("rPr"), t = n("t"), tab = n("tab"), br = n("br");
  tbl = n("tbl"), tblPr = n("tblPr"), tblGrid = n("tblGrid"), gridCol = n("gridCol"), tr = n("tr"), trPr = n("trPr");
  tc = n("tc"), tcPr = n("tcPr"), sdt = n("sdt"), sdtContent = n("sdtContent");
  bookmarkStart = n("bookmarkStart"), bookmarkEnd = n("bookmarkEnd"), sectPr = n("sectPr"), pgSz = n("pgSz");
  pgMar = n("pgMar"), tcW = n("tcW"), gridSpan = n("gridSpan"), gridBefore = n("gridBefore");
  gridAfter = n("gridAfter"), tblW = n("tblW"), tblLayout = n("tblLayout"), tblBorders = n("tblBorders");
  tblLook = n("tblLook"), tblCellMar = n("tblCellMar"), tcBorders = n("tcBorders"), shd = n("shd"), b = n("b");
  bCs = n("bCs"), i = n("i"), iCs = n("iCs"), color = n("color"), sz = n("sz"), delText = n("delText");
  hyperlink = n("hyperlink"), smartTag = n("smartTag"), fldSimple = n("fldSimple"), customXml = n("customXml");
  ins = n("ins"), del = n("del"), moveFrom = n("moveFrom"), moveTo = n("moveTo"), rPrChange = n("rPrChange");
  pPrChange = n("pPrChange"), documentProtection = n("documentProtection"), trackRevisions = n("trackRevisions");
  vMerge = n("vMerge"), style = n("style"), docDefaults = n("docDefaults"), rPrDefault = n("rPrDefault");
  a_name = n("name"), a_id = n("id"), a_val = n("val"), a_w = n("w"), a_type = n("type"), a_edit = n("edit");
  a_enforcement = n("enforcement"), a_fill = n("fill"), a_color = n("color"), a_sz = n("sz"), a_space = n("space");
  a_left = n("left"), a_right = n("right"), a_firstRow = n("firstRow"), a_lastRow = n("lastRow");
  a_firstColumn = n("firstColumn"), a_lastColumn = n("lastColumn"), a_noHBand = n("noHBand");
  a_noVBand = n("noVBand"), a_default = n("default");
}

bool Names::PrefixOf(xml_node root, std::string* prefix) {
  std::string_view name(root.name());
  size_t colon = name.find(':');
  std::string p = colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon));
  // A root "w:document" is looked up under "xmlns:w", a bare "document" under "xmlns". A missing
  // declaration reads as an empty string, which matches neither namespace, and `prefix` is then
  // left untouched.
  std::string declaration = p.empty() ? "xmlns" : "xmlns:" + p;
  const char* uri = root.attribute(declaration.c_str()).value();
  for (const char* ns : kMainNamespaces) {
    if (std::strcmp(uri, ns) == 0) {
      *prefix = p;
      return true;
    }
  }
  return false;
}

xml_node EnsureChild(xml_node parent, const std::string& name, const std::vector<std::string>& order) {
  if (xml_node existing = parent.child(name.c_str())) return existing;
  // With order A, B, C and children A and C, adding B gives rank 1, so only A counts as earlier
  // and B lands between them.
  size_t rank = 0;
  while (rank < order.size() && order[rank] != name) ++rank;
  xml_node after;
  // The scan runs to the last child, so `after` ends as the last earlier-ranked one even if the
  // children are out of order.
  for (xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    for (size_t k = 0; k < rank; ++k) {
      if (Is(c, order[k])) {
        after = c;
        break;
      }
    }
  }
  // A name that `order` does not list has no known place and goes last.
  if (rank == order.size()) return parent.append_child(name.c_str());
  if (after) return parent.insert_child_after(name.c_str(), after);
  return parent.prepend_child(name.c_str());
}

void RemoveChildren(xml_node parent, const std::string& name) {
  while (xml_node c = parent.child(name.c_str())) parent.remove_child(c);
}

void SetAttribute(xml_node node, const std::string& name, const std::string& value) {
  pugi::xml_attribute a = node.attribute(name.c_str());
  if (!a) a = node.append_attribute(name.c_str());
  a.set_value(value.c_str());
}

// For a root holding a(b) and c, the walk goes a, b, c, then null. Climbing stops at `root`, so
// the walk never reaches the root's own siblings.
xml_node NextInOrder(xml_node node, xml_node root) {
  if (xml_node c = node.first_child()) return c;
  while (node && node != root) {
    if (xml_node s = node.next_sibling()) return s;
    node = node.parent();
  }
  return xml_node();
}

void ElementsNamed(xml_node root, const std::string& name, const std::string& other, std::vector<xml_node>* out) {
  struct Gather : pugi::xml_tree_walker {
    const char* name;
    const char* other;
    std::vector<xml_node>* out;
    bool for_each(xml_node& n) override {
      if (n.type() == pugi::node_element && (std::strcmp(n.name(), name) == 0 || std::strcmp(n.name(), other) == 0)) {
        out->push_back(n);
      }
      // Returning false would end the whole traversal at this node.
      return true;
    }
  } gather;
  gather.name = name.c_str();
  gather.other = other.c_str();
  gather.out = out;
  // Results of an earlier call are dropped, so a vector can be reused.
  out->clear();
  root.traverse(gather);
}

xml_node PreviousElement(xml_node node) {
  // Text and comments between elements are skipped; a null node means no element is left on that
  // side.
  for (xml_node n = node.previous_sibling(); n; n = n.previous_sibling()) {
    if (n.type() == pugi::node_element) return n;
  }
  return xml_node();
}

xml_node NextElement(xml_node node) {
  for (xml_node n = node.next_sibling(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) return n;
  }
  return xml_node();
}

}  // namespace quillon::docx
