/*
 * Turns a WordprocessingML template into a finished .docx by editing its XML tree in place. Open
 * reads the package and parses the main part; the tree then stays in memory while bookmarks are
 * filled, text is inserted and tables are worked on, until Save puts the changed parts back into
 * the package and writes it out. The selection keeps handles into that tree, so an edit that
 * removes nodes must not leave it pointing at them. InsertParagraphBefore, InsertAfter and the two
 * moves need an active selection, which SelectBookmark sets and SetBookmarkText resets.
 */
#include "platform/docx/document.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "core/error.h"
#include "platform/docx/document_impl.h"
#include "platform/docx/testing.h"

namespace quillon::docx {

namespace {

constexpr char kDocumentType[] = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
// Accepted by Open beside the document type; Save replaces it with kDocumentType, since the result
// is a document.
constexpr char kTemplateType[] = "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml";
constexpr char kSettingsType[] = "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml";
constexpr char kSettingsRelationship[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";
constexpr char kMainNamespace[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr char kRelationshipsNamespace[] = "http://schemas.openxmlformats.org/package/2006/relationships";

Error NotAWordFile(const std::string& path, const std::string& why) {
  return Error(errors::kInvalidFileFormat, u"Invalid file format: " + FromUtf8(path) + u" (" + FromUtf8(why) + u")");
}

Error NoSuchMember() {
  return Error(errors::kNoSuchCollectionMember, u"The requested member of the collection does not exist.");
}

Error NoSelection() {
  return Error(errors::kInvalidProcedureCall, u"Invalid procedure call or argument: nothing is selected");
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The folder of a part name ("word/" for "word/document.xml").
std::string FolderOf(const std::string& part) {
  size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// The relationships part of a part ("word/_rels/document.xml.rels").
std::string RelationshipsPartOf(const std::string& part) {
  // A part at the package root has no folder: "document.xml" gives "_rels/document.xml.rels".
  size_t slash = part.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
  return folder + "_rels/" + name + ".rels";
}

// A relationship target resolved against the source part's folder, without "." and "..".
std::string ResolveTarget(const std::string& source_folder, const std::string& target) {
  // A target with a leading slash counts from the package root and ignores the source folder. With
  // source folder "word/", "media/a.png" gives "word/media/a.png", "../custom/a.xml" gives
  // "custom/a.xml" and "/word/b.xml" gives "word/b.xml".
  std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : source_folder + target;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string seg = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg == "..") {
      // A ".." that would climb above the package root is dropped.
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// Part names compare without regard to letter case, and content types list them with a leading
// slash that package names lack: "/word/Document.xml" is the same part as "word/document.xml".
// Open uses the same comparison for file extensions.
bool SamePart(std::string_view a, std::string_view b) {
  if (!a.empty() && a[0] == '/') a.remove_prefix(1);
  if (!b.empty() && b[0] == '/') b.remove_prefix(1);
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values, so a char above 127 has to pass
           // through unsigned char first.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The relationships of a part: (type, target, external) of each.
struct Relationship {
  std::string type, target;
  bool external = false;
};

std::vector<Relationship> ReadRelationships(const Package& package, const std::string& rels_part) {
  std::vector<Relationship> out;
  const PackageEntry* e = package.Find(rels_part);
  // A part with no relationships part simply has no relationships; this is not a failure.
  if (e == nullptr) return out;
  auto doc = ParseXml(e->data, rels_part);
  for (xml_node r : doc->document_element().children()) {
    if (r.type() != pugi::node_element || LocalName(r.name()) != "Relationship") continue;
    // An external target is an address outside the package. The flag lets callers pass over it
    // instead of resolving it to a part name.
    out.push_back({r.attribute("Type").value(), r.attribute("Target").value(),
                   std::string_view(r.attribute("TargetMode").value()) == "External"});
  }
  return out;
}

bool IsLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

}  // namespace

// ---------------------------------------------------------------------------------
// Opening and saving.

void Document::Impl::Open(const std::string& path) {
  package = Package::ReadTemplate(path);
  // The package's own relationships name the main part, so it need not be "word/document.xml". The
  // first internal relationship of the right type wins, and only the end of the type is compared.
  for (const auto& rel : ReadRelationships(package, "_rels/.rels")) {
    if (!rel.external && EndsWith(rel.type, "/officeDocument")) {
      main_part = ResolveTarget("", rel.target);
      break;
    }
  }
  const PackageEntry* entry = main_part.empty() ? nullptr : package.Find(main_part);
  if (entry == nullptr) throw NotAWordFile(path, "no main document part");
  // From here on the part goes by the name the package stores it under, which may differ in
  // spelling from the relationship's target.
  main_part = entry->name;

  // The main part must be a document or a template; macro-enabled ones are not
  // saved as .docx.
  const PackageEntry* types = package.Find("[Content_Types].xml");
  if (types == nullptr) throw NotAWordFile(path, "no content types");
  auto type_doc = ParseXml(types->data, types->name);
  std::string main_type;
  // For "word/document.xml" this is "xml". A name without a dot is kept whole, because npos + 1 is
  // 0.
  std::string extension = main_part.substr(main_part.rfind('.') + 1);
  // An Override for the part beats a Default for its extension, whichever is listed first: the
  // Override overwrites the type and ends the search, while a Default only fills a type still
  // empty and lets the search go on.
  for (xml_node t : type_doc->document_element().children()) {
    std::string_view local = LocalName(t.name());
    if (local == "Override" && SamePart(t.attribute("PartName").value(), main_part)) {
      main_type = t.attribute("ContentType").value();
      break;
    }
    if (local == "Default" && main_type.empty() && SamePart(t.attribute("Extension").value(), extension)) {
      main_type = t.attribute("ContentType").value();
    }
  }
  if (main_type != kDocumentType && main_type != kTemplateType) {
    throw NotAWordFile(path, "not a Word document or template: " + main_type);
  }

  main = ParseXml(entry->data, main_part);
  xml_node root = main->document_element();
  std::string prefix;
  if (LocalName(root.name()) != "document" || !Names::PrefixOf(root, &prefix)) {
    throw NotAWordFile(path, "the main part is not a WordprocessingML document");
  }
  w = Names(prefix);
  body = root.child(w.body.c_str());
  // A document without a body gets an empty one, so later code can rely on body being a real node.
  if (!body) body = root.append_child(w.body.c_str());

  const auto list = [this](std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const char* n : names) out.push_back(w(n));
    return out;
  };
  // The schema fixes the sequence of child elements in each kind of properties, and Word may
  // reject a file that breaks it. These lists hold that sequence for run, table, cell, row and
  // border properties, so a name added here has to go in its schema place. They are built only now
  // because the names carry the prefix the document's root uses.
  run_order = list({"ins",
                    "del",
                    "moveFrom",
                    "moveTo",
                    "rStyle",
                    "rFonts",
                    "b",
                    "bCs",
                    "i",
                    "iCs",
                    "caps",
                    "smallCaps",
                    "strike",
                    "dstrike",
                    "outline",
                    "shadow",
                    "emboss",
                    "imprint",
                    "noProof",
                    "snapToGrid",
                    "vanish",
                    "webHidden",
                    "color",
                    "spacing",
                    "w",
                    "kern",
                    "position",
                    "sz",
                    "szCs",
                    "highlight",
                    "u",
                    "effect",
                    "bdr",
                    "shd",
                    "fitText",
                    "vertAlign",
                    "rtl",
                    "cs",
                    "em",
                    "lang",
                    "eastAsianLayout",
                    "specVanish",
                    "oMath"});
  table_order = list({"tblStyle", "tblpPr", "tblOverlap", "bidiVisual", "tblStyleRowBandSize", "tblStyleColBandSize",
                      "tblW", "jc", "tblCellSpacing", "tblInd", "tblBorders", "shd", "tblLayout", "tblCellMar",
                      "tblLook", "tblCaption", "tblDescription"});
  cell_order = list({"cnfStyle", "tcW", "gridSpan", "hMerge", "vMerge", "tcBorders", "shd", "noWrap", "tcMar",
                     "textDirection", "tcFitText", "vAlign", "hideMark"});
  row_order = list({"cnfStyle", "divId", "gridBefore", "gridAfter", "wBefore", "wAfter", "cantSplit", "trHeight",
                    "tblHeader", "tblCellSpacing", "jc", "hidden"});
  border_order = list({"top", "start", "left", "bottom", "end", "right", "insideH", "insideV", "tl2br", "tr2bl"});
}

// Gives the first internal match, resolved against the folder of the source part, or an empty
// string when the part has no such relationship.
std::string Document::Impl::RelationshipTarget(const std::string& source_part, const std::string& type_suffix) const {
  for (const auto& rel : ReadRelationships(package, RelationshipsPartOf(source_part))) {
    if (!rel.external && EndsWith(rel.type, type_suffix)) return ResolveTarget(FolderOf(source_part), rel.target);
  }
  return std::string();
}

void Document::Impl::Save(const std::string& path) {
  // A document made from a template is saved as a document.
  PackageEntry* types = package.Find("[Content_Types].xml");
  auto type_doc = ParseXml(types->data, types->name);
  xml_node type_root = type_doc->document_element();
  // Settings count as listed from the start unless LoadSettings created the part, so only a part
  // new to the package can get an Override below.
  bool main_listed = false, settings_listed = !settings_created;
  for (xml_node t : type_root.children()) {
    if (LocalName(t.name()) != "Override") continue;
    if (SamePart(t.attribute("PartName").value(), main_part)) {
      t.attribute("ContentType").set_value(kDocumentType);
      main_listed = true;
    } else if (SamePart(t.attribute("PartName").value(), settings_part)) {
      settings_listed = true;
    }
  }
  const auto add_override = [&](const std::string& part, const char* type) {
    xml_node o = type_root.append_child("Override");
    o.append_attribute("PartName") = ("/" + part).c_str();
    o.append_attribute("ContentType") = type;
  };
  // The main part has no Override when the template gave its type through a Default. It gets one
  // here, because that Default would otherwise still declare the old type.
  if (!main_listed) add_override(main_part, kDocumentType);
  if (!settings_listed) add_override(settings_part, kSettingsType);
  types->data = WriteXml(*type_doc);

  // Fitted tables are sized at this point so that the widths follow the text being saved. It has
  // to happen before the tree is written.
  for (xml_node tbl : fitted) SizeToContent(tbl);
  // The prototypes hang beside the document element in the same tree; left there, they would be
  // written out as a second root element.
  DropPrototypes();
  package.Find(main_part)->data = WriteXml(*main);
  if (settings) {
    PackageEntry* e = package.Find(settings_part);
    if (e == nullptr) e = &package.Add(settings_part, std::string());
    e->data = WriteXml(*settings);
  }
  package.Write(path);
}

// Builds small template nodes on first use and hands out the one asked for. They live outside the
// body, so walks of the body do not meet them. A returned node is valid until DropPrototypes,
// which Save calls; the next use after that builds them anew.
xml_node Document::Impl::Proto(ProtoKind kind) {
  if (!proto_holder) {
    proto_holder = main->append_child(pugi::node_element);
    proto_holder.set_name("prototypes");
    const std::string fragment = "<" + w.tc + "><" + w.tcPr + "/><" + w.p + "/></" + w.tc + "><" + w.tcW + " " + w.a_w +
                                 "=\"0\" " + w.a_type + "=\"dxa\"/><" + w.t + " xml:space=\"preserve\"/>";
    proto_holder.append_buffer(fragment.data(), fragment.size(), pugi::parse_default, pugi::encoding_utf8);
    xml_node n = proto_holder.first_child();
    // The fragment's top-level elements are taken in order: cell, cell width, text. That order has
    // to match the values of ProtoKind, which index the array.
    for (xml_node& proto : protos) {
      proto = n;
      n = n.next_sibling();
    }
  }
  return protos[kind];
}

void Document::Impl::DropPrototypes() {
  if (!proto_holder) return;
  main->remove_child(proto_holder);
  proto_holder = xml_node();
  for (xml_node& proto : protos) proto = xml_node();
}

// ---------------------------------------------------------------------------------
// Paragraphs and text.

bool Document::Impl::IsMarker(xml_node n) const {
  // Comments and stray text between elements count as markers too, so they neither end a search
  // for formatting nor make a paragraph non-empty.
  if (n.type() != pugi::node_element) return true;
  std::string_view local = LocalName(n.name());
  return local == "bookmarkStart" || local == "bookmarkEnd" || local == "commentRangeStart" ||
         local == "commentRangeEnd" || local == "permStart" || local == "permEnd" || local == "proofErr" ||
         local == "moveFromRangeStart" || local == "moveFromRangeEnd" || local == "moveToRangeStart" ||
         local == "moveToRangeEnd";
}

bool Document::Impl::IsEmptyParagraph(xml_node p) const {
  if (!IsParagraph(p)) return false;
  for (xml_node c : p.children()) {
    // Even a run without text makes the paragraph non-empty; only properties and markers are
    // disregarded.
    if (!Is(c, w.pPr) && !IsMarker(c)) return false;
  }
  return true;
}

// The search starts with the node itself, so a paragraph is its own answer; the nearest one wins
// when a text box nests paragraphs. Outside any paragraph the result is an empty node.
xml_node Document::Impl::ParagraphOf(xml_node n) const {
  for (; n; n = n.parent()) {
    if (IsParagraph(n)) return n;
  }
  return xml_node();
}

// The copy is placed first because paragraph properties must precede the paragraph's content.
// Without keep_section the section break is left out, as a second copy of it would start another
// section.
xml_node Document::Impl::CopyParagraphProperties(xml_node from, xml_node to, bool keep_section) const {
  xml_node props = from.child(w.pPr.c_str());
  if (!props) return xml_node();
  xml_node copy = to.prepend_copy(props);
  if (!keep_section) RemoveChildren(copy, w.sectPr);
  return copy;
}

// Splits the paragraph at a position and returns the new second half, which takes everything from
// at.before on. With an empty at.before nothing moves, and the new paragraph holds only the copied
// properties. The moved nodes keep their identity, so at.before stays usable once the caller swaps
// the paragraph in its position.
xml_node Document::Impl::SplitParagraph(const Position& at) {
  xml_node p = at.paragraph;
  xml_node q = p.parent().insert_child_after(w.p.c_str(), p);
  // The paragraph mark that ends `p` now ends `q`: the section break goes with it.
  CopyParagraphProperties(p, q, true);
  if (xml_node props = p.child(w.pPr.c_str())) RemoveChildren(props, w.sectPr);
  for (xml_node n = at.before; n;) {
    // The sibling is read first, because the move relinks the node into the other paragraph.
    xml_node next = n.next_sibling();
    q.append_move(n);
    n = next;
  }
  return q;
}

xml_node Document::Impl::FormattingAt(const Position& at) const {
  // The text before the place, else the text after it, else the paragraph mark.
  xml_node before = at.before ? at.before.previous_sibling() : at.paragraph.last_child();
  for (xml_node n = before; n; n = n.previous_sibling()) {
    // The nearest run decides even when it has no properties: the empty node returned then means
    // plain text, and the search does not go on to the paragraph mark.
    if (IsRun(n)) return n.child(w.rPr.c_str());
    if (!IsMarker(n)) break;
  }
  for (xml_node n = at.before; n; n = n.next_sibling()) {
    if (IsRun(n)) return n.child(w.rPr.c_str());
    if (!IsMarker(n)) break;
  }
  if (xml_node props = at.paragraph.child(w.pPr.c_str())) return props.child(w.rPr.c_str());
  return xml_node();
}

// The new run goes directly before at.before, or last when that is empty, so runs made one after
// another at an unchanged position come out in order. Formatting is copied in, and a copy with
// nothing left after cleaning is dropped.
xml_node Document::Impl::MakeRun(const Position& at, xml_node formatting) {
  xml_node paragraph = at.paragraph;
  xml_node run =
      at.before ? paragraph.insert_child_before(w.r.c_str(), at.before) : paragraph.append_child(w.r.c_str());
  if (formatting) {
    xml_node props = run.append_copy(formatting);
    CleanRunFormatting(props);
    if (!props.first_child()) run.remove_child(props);
  }
  return run;
}

void Document::Impl::CleanRunFormatting(xml_node props) const {
  props.set_name(w.rPr.c_str());
  // Revision marks of the mark or the run are not the new text's.
  for (const std::string* name : {&w.ins, &w.del, &w.moveFrom, &w.moveTo, &w.rPrChange}) {
    RemoveChildren(props, *name);
  }
}

// Returns a cleaned copy kept under scratch, or an empty node when there is nothing to apply. The
// copy stays there until it is removed.
xml_node Document::Impl::RunFormatting(xml_node formatting) {
  if (!formatting) return xml_node();
  xml_node props = scratch.append_copy(formatting);
  CleanRunFormatting(props);
  if (props.first_child()) return props;
  scratch.remove_child(props);
  return xml_node();
}

// Cuts the text at characters that need an element of their own: "a\tb" becomes a text element
// "a", a tab and a text element "b". A vertical tab becomes a line break, and characters that
// cannot be written are left out. Line breaks are expected to have been handled by InsertText.
void Document::Impl::AppendText(xml_node run, TextView text) const {
  size_t start = 0;
  const auto flush = [&](size_t end) {
    if (end > start) {
      xml_node t = run.append_child(w.t.c_str());
      // Without this attribute Word may trim spaces at the ends of the text.
      t.append_attribute("xml:space") = "preserve";
      t.text().set(ToUtf8(text.substr(start, end - start)).c_str());
    }
  };
  for (size_t k = 0; k < text.size(); ++k) {
    const char16_t c = text[k];
    if (c == u'\t' || c == u'\v' || !Writable(c)) {
      flush(k);
      if (c == u'\t') run.append_child(w.tab.c_str());
      if (c == u'\v') run.append_child(w.br.c_str());
      start = k + 1;
    }
  }
  flush(text.size());
}

// Inserts text that may span paragraphs and reports its first run, the position after it and its
// last line. For "a\r\nb" it makes a run "a", splits the paragraph once and makes a run "b" at the
// start of the second half. What followed the position ends up after the inserted text.
Inserted Document::Impl::InsertText(Position at, TextView text, xml_node formatting) {
  Inserted out;
  out.end = at;
  out.last_line = at.paragraph;
  if (text.empty()) return out;
  // Copied aside first: splitting may move the run the formatting came from.
  xml_node format;
  if (formatting) {
    format = scratch.append_copy(formatting);
  }
  size_t k = 0;
  while (true) {
    size_t e = k;
    while (e < text.size() && !IsLineBreak(text[e])) ++e;
    if (e > k) {
      xml_node run = MakeRun(at, format);
      AppendText(run, text.substr(k, e - k));
      if (!out.first_run) out.first_run = run;
    }
    // Set before the split, so a break at the very end adds no line: after "a\r" last_line is the
    // paragraph holding "a", while end lies in the new paragraph behind it.
    out.last_line = at.paragraph;
    if (e >= text.size()) break;
    // CR LF, CR or LF: a paragraph break.
    size_t next = e + 1;
    if (text[e] == u'\r' && next < text.size() && text[next] == u'\n') ++next;
    xml_node q = SplitParagraph(at);
    // at.before moved into the new paragraph with the split, so only the paragraph has to change.
    // When it is empty, the position is still the paragraph's end.
    at.paragraph = q;
    k = next;
    if (k >= text.size()) break;
  }
  out.end = at;
  if (format) scratch.remove_child(format);
  return out;
}

// Walks all levels below the paragraph, so text inside a hyperlink or another wrapper is included.
Text Document::Impl::ParagraphText(xml_node p) const {
  Text out;
  for (xml_node n = p.first_child(); n; n = NextInOrder(n, p)) {
    if (Is(n, w.t)) {
      out += FromUtf8(n.text().get());
    } else if (Is(n, w.tab)) {
      out += u'\t';
    } else if (Is(n, w.br)) {
      out += u'\v';
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------
// Lines.

xml_node Document::Impl::FirstLineIn(xml_node block) const {
  // A line is a paragraph or a whole table row; paragraphs inside cells are not looked at here. A
  // table without rows and a content control without lines give an empty node, and LineAfter then
  // tries the next block.
  if (IsParagraph(block)) return block;
  if (Is(block, w.tbl)) {
    for (xml_node row : block.children(w.tr.c_str())) return row;
    return xml_node();
  }
  if (Is(block, w.sdt)) {
    for (xml_node c : block.child(w.sdtContent.c_str()).children()) {
      if (xml_node line = FirstLineIn(c)) return line;
    }
  }
  return xml_node();
}

// From a row this is the next row, and from the last row the first line behind the table. From the
// last paragraph of a cell the result is empty, since the search does not leave the cell.
xml_node Document::Impl::LineAfter(xml_node line) const {
  xml_node from = line;
  if (Is(line, w.tr)) {
    for (xml_node n = line.next_sibling(); n; n = n.next_sibling()) {
      if (Is(n, w.tr)) return n;
    }
    from = line.parent();  // the table
  }
  while (from) {
    for (xml_node n = from.next_sibling(); n; n = n.next_sibling()) {
      if (xml_node l = FirstLineIn(n)) return l;
    }
    // Out of a content control into the flow around it; a cell or the body ends here.
    xml_node parent = from.parent();
    if (!Is(parent, w.sdtContent)) break;
    // The walk goes on from the content control itself, two levels up, so that its following
    // siblings are tried next.
    from = parent.parent();
  }
  return xml_node();
}

// For a row this is the start of the first paragraph in its first cell. The paragraph properties
// are skipped, because content placed before them would be invalid.
Position Document::Impl::StartOfLine(xml_node line) const {
  if (Is(line, w.tr)) {
    xml_node cell = line.child(w.tc.c_str());
    return StartOfLine(cell.child(w.p.c_str()));
  }
  xml_node first = line.first_child();
  while (first && Is(first, w.pPr)) first = first.next_sibling();
  return {line, first};
}

// An empty second member means the end of the paragraph. For a row it is the end of the last
// paragraph in its last cell.
Position Document::Impl::EndOfLine(xml_node line) const {
  if (Is(line, w.tr)) {
    xml_node cell = line.last_child();
    while (cell && !Is(cell, w.tc)) cell = cell.previous_sibling();
    xml_node p = cell.last_child();
    while (p && !IsParagraph(p)) p = p.previous_sibling();
    return {p, xml_node()};
  }
  return {line, xml_node()};
}

// ---------------------------------------------------------------------------------
// Bookmarks.

xml_node Document::Impl::FindBookmarkStart(TextView name) const {
  // The first in document order, found in one pass of the tree.
  struct Find : pugi::xml_tree_walker {
    const Names* w;
    TextView name;
    xml_node found;
    bool for_each(xml_node& n) override {
      // Names compare without letter case, and only the body is searched: headers, footers and
      // notes are separate parts, so their bookmarks are not found. Returning false stops the
      // traversal at this match.
      if (Is(n, w->bookmarkStart) && EqualsIgnoreCase(FromUtf8(n.attribute(w->a_name.c_str()).value()), name)) {
        found = n;
        return false;
      }
      return true;
    }
  } find;
  find.w = &w;
  find.name = name;
  xml_node root = body;
  root.traverse(find);
  return find.found;
}

// Start and end are paired by id, not by name. The search begins after the start, so an end that
// precedes it is not found and the result is empty.
xml_node Document::Impl::FindBookmarkEnd(xml_node start) const {
  const char* id = start.attribute(w.a_id.c_str()).value();
  for (xml_node n = NextInOrder(start, body); n; n = NextInOrder(n, body)) {
    if (Is(n, w.bookmarkEnd) && std::strcmp(n.attribute(w.a_id.c_str()).value(), id) == 0) return n;
  }
  return xml_node();
}

void Document::Impl::PlaceBookmarkInParagraphs(xml_node& start, xml_node& end) {
  // A start outside any paragraph (between blocks, in a row) moves to the start of
  // the next paragraph; an end outside one to the end of the previous paragraph.
  if (!ParagraphOf(start)) {
    xml_node p;
    for (xml_node n = NextInOrder(start, body); n && !p; n = NextInOrder(n, body)) {
      if (IsParagraph(n)) p = n;
    }
    if (!p) throw NoSuchMember();
    Position at = StartOfLine(p);
    if (at.before) {
      p.insert_move_before(start, at.before);
    } else {
      p.append_move(start);
    }
  }
  // A bookmark without an end is treated as an empty one: an end with the same id is put right
  // after the start. This comes after the start was moved, so the new end lies in a paragraph as
  // well.
  if (!end) {
    end = start.parent().insert_child_after(w.bookmarkEnd.c_str(), start);
    end.append_attribute(w.a_id.c_str()) = start.attribute(w.a_id.c_str()).value();
  }
  if (!ParagraphOf(end)) {
    xml_node p = ParagraphBefore(end);
    if (!p) p = ParagraphOf(start);
    p.append_move(end);
  }
  // Inside a hyperlink or another wrapper: to the wrapper's edge, so the range holds
  // whole children of its paragraphs.
  LiftToParagraph(start, true);
  LiftToParagraph(end, false);
}

xml_node Document::Impl::ParagraphBefore(xml_node marker) const {
  for (xml_node n = marker; n && n != body; n = n.previous_sibling() ? n.previous_sibling() : n.parent()) {
    if (IsParagraph(n)) return n;
    if (!n.last_child()) continue;
    // the last paragraph inside a block before the marker
    xml_node p;
    for (xml_node d = n; d; d = NextInOrder(d, n)) {
      if (IsParagraph(d)) p = d;
    }
    if (p) return p;
  }
  return xml_node();
}

// Moves the marker next to the outermost wrapper that holds it, so that it becomes a direct child
// of its paragraph. RemoveContentBetween relies on this, as it walks siblings only. A marker
// already at that level is left alone.
void Document::Impl::LiftToParagraph(xml_node marker, bool to_front) {
  xml_node p = ParagraphOf(marker);
  xml_node child = marker;
  while (child.parent() != p) child = child.parent();
  if (child == marker) return;
  if (to_front) {
    p.insert_move_before(marker, child);
  } else {
    p.insert_move_after(marker, child);
  }
}

// Removes the content between two siblings but keeps paragraph properties and markers, so other
// bookmarks survive. An empty from means the paragraph's start and an empty to its end; the
// paragraph argument matters only when both are empty. If to is not a later sibling of from, the
// removal runs to the end of the paragraph.
void Document::Impl::RemoveContentBetween(xml_node from, xml_node to, xml_node paragraph) {
  xml_node p = from ? from.parent() : to ? to.parent() : paragraph;
  xml_node n = from ? from.next_sibling() : p.first_child();
  while (n && n != to) {
    xml_node next = n.next_sibling();
    if (!Is(n, w.pPr) && !IsMarker(n)) p.remove_child(n);
    n = next;
  }
}

// ---------------------------------------------------------------------------------
// Settings and protection.

void Document::Impl::LoadSettings() {
  if (settings) return;
  settings_part = RelationshipTarget(main_part, "/settings");
  if (!settings_part.empty()) {
    if (const PackageEntry* e = package.Find(settings_part)) {
      settings = ParseXml(e->data, settings_part);
      std::string prefix;
      if (!Names::PrefixOf(settings->document_element(), &prefix)) prefix = "w";
      sw = Names(prefix);
    }
  }
  if (!settings) {
    // A document without settings gets a settings part, and the relationship to it.
    settings_part = FolderOf(main_part) + "settings.xml";
    settings = std::make_unique<pugi::xml_document>();
    xml_node root = settings->append_child("w:settings");
    root.append_attribute("xmlns:w") = kMainNamespace;
    sw = Names("w");
    // Tells Save that the part may still lack a content type. The part itself is also added to the
    // package there, while its relationship is written below.
    settings_created = true;
    const std::string rels_part = RelationshipsPartOf(main_part);
    PackageEntry* rels = package.Find(rels_part);
    std::unique_ptr<pugi::xml_document> rels_doc;
    if (rels != nullptr) {
      rels_doc = ParseXml(rels->data, rels_part);
    } else {
      rels_doc = std::make_unique<pugi::xml_document>();
      rels_doc->append_child("Relationships").append_attribute("xmlns") = kRelationshipsNamespace;
      rels = &package.Add(rels_part, std::string());
    }
    xml_node rels_root = rels_doc->document_element();
    std::string id;
    // Tries rIdQuillonSettings1, then 2 and so on, because a relationship id has to be unique
    // within its part.
    for (int k = 1; id.empty(); ++k) {
      std::string candidate = "rIdQuillonSettings" + std::to_string(k);
      bool used = false;
      for (xml_node r : rels_root.children()) used = used || candidate == r.attribute("Id").value();
      if (!used) id = candidate;
    }
    xml_node rel = rels_root.append_child("Relationship");
    rel.append_attribute("Id") = id.c_str();
    rel.append_attribute("Type") = kSettingsRelationship;
    // The target is relative to the main part's folder, which is where settings_part was placed
    // above.
    rel.append_attribute("Target") = "settings.xml";
    rels->data = WriteXml(*rels_doc);
  }
  // The schema's sequence of settings, up to the last element Protect adds. To add a setting that
  // comes later in the sequence, extend the list first.
  std::vector<std::string> order;
  for (const char* n : {"writeProtection",
                        "view",
                        "zoom",
                        "removePersonalInformation",
                        "removeDateAndTime",
                        "doNotDisplayPageBoundaries",
                        "displayBackgroundShape",
                        "printPostScriptOverText",
                        "printFractionalCharacterWidth",
                        "printFormsData",
                        "embedTrueTypeFonts",
                        "embedSystemFonts",
                        "saveSubsetFonts",
                        "saveFormsData",
                        "mirrorMargins",
                        "alignBordersAndEdges",
                        "bordersDoNotSurroundHeader",
                        "bordersDoNotSurroundFooter",
                        "gutterAtTop",
                        "hideSpellingErrors",
                        "hideGrammaticalErrors",
                        "activeWritingStyle",
                        "proofState",
                        "formsDesign",
                        "attachedTemplate",
                        "linkStyles",
                        "stylePaneFormatFilter",
                        "stylePaneSortMethod",
                        "documentType",
                        "mailMerge",
                        "revisionView",
                        "trackRevisions",
                        "doNotTrackMoves",
                        "doNotTrackFormatting",
                        "documentProtection"}) {
    order.push_back(sw(n));
  }
  settings_order = std::move(order);
}

void Document::Impl::Protect(int type) {
  static const char* const kEdit[] = {"trackedChanges", "comments", "forms", "readOnly"};
  // Checked before LoadSettings, so a bad type leaves the document without a new settings part.
  // The type indexes kEdit directly, so the array's order has to follow the constants.
  if (type < kAllowOnlyRevisions || type > kNoEditing) {
    throw Error(errors::kInvalidProcedureCall,
                u"Invalid procedure call or argument: protection type " + DecimalText(type));
  }
  LoadSettings();
  xml_node root = settings->document_element();
  // A protection the template had (with its password, if any) is replaced.
  RemoveChildren(root, sw.documentProtection);
  xml_node protection = EnsureChild(root, sw.documentProtection, settings_order);
  SetAttribute(protection, sw.a_edit, kEdit[type]);
  SetAttribute(protection, sw.a_enforcement, "1");
  // The protection only limits edits to tracked ones; this switches the tracking itself on.
  if (type == kAllowOnlyRevisions) EnsureChild(root, sw.trackRevisions, settings_order);
}

// ---------------------------------------------------------------------------------
// Document.

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Document::~Document() = default;

std::unique_ptr<Document> Document::FromTemplate(const std::string& path) {
  auto impl = std::make_unique<Impl>();
  impl->Open(path);
  return std::unique_ptr<Document>(new Document(std::move(impl)));
}

bool Document::BookmarkExists(TextView name) const { return static_cast<bool>(impl_->FindBookmarkStart(name)); }

// Replaces what the bookmark holds with the text while both its markers stay, so the same name can
// be filled again. The order matters: the formatting is saved first, then the old content is
// removed, then the text goes in right after the start marker. If the text has line breaks, the
// end marker moves along into the last paragraph made.
void Document::SetBookmarkText(TextView name, TextView text) {
  Impl& d = *impl_;
  d.plain_table = xml_node();
  d.ForgetMeasures(xml_node());
  xml_node start = d.FindBookmarkStart(name);
  if (!start) throw NoSuchMember();
  xml_node end = d.FindBookmarkEnd(start);
  d.PlaceBookmarkInParagraphs(start, end);
  xml_node first = d.ParagraphOf(start), last = d.ParagraphOf(end);

  // The text takes the formatting of the first text the bookmark held.
  xml_node formatting;
  // A run without properties of its own is passed over, and the search goes on to the next run
  // inside the bookmark.
  for (xml_node n = start; n && n != end && !formatting; n = NextInOrder(n, d.body)) {
    if (d.IsRun(n)) formatting = n.child(d.w.rPr.c_str());
  }
  // Copied because the removal below deletes the run it belongs to.
  if (formatting) formatting = d.scratch.append_copy(formatting);

  if (first == last) {
    d.RemoveContentBetween(start, end);
  } else {
    d.RemoveContentBetween(start, xml_node());
    d.RemoveContentBetween(xml_node(), end);
    // Paragraphs in one flow are merged as if the text between had been deleted. With the ends in
    // different cells, say, a merge would break the table, so the paragraphs are only emptied.
    if (first.parent() == last.parent()) {
      d.JoinParagraphs(first, last);
    } else {
      d.EmptyParagraphsBetween(first, last);
    }
  }
  // A bookmark that held no formatted run takes the formatting around its start.
  if (!formatting) formatting = d.FormattingAt({start.parent(), start.next_sibling()});
  d.InsertText({start.parent(), start.next_sibling()}, text, formatting);
  // Only the copy made above is removed; formatting found by FormattingAt belongs to the document
  // and stays.
  if (formatting && formatting.parent() == d.scratch) d.scratch.remove_child(formatting);
  // The old selection may point at nodes that were just removed.
  d.selection = Selection();
}

// Expects first and last to be siblings, with first ahead. Whatever lies between is removed,
// tables included.
void Document::Impl::JoinParagraphs(xml_node first, xml_node last) {
  // The paragraphs between go, and the last one joins the first (as deleting
  // their paragraph marks would); markers of other bookmarks are kept.
  for (xml_node n = first.next_sibling(); n && n != last;) {
    xml_node next = n.next_sibling();
    std::vector<xml_node> markers;
    for (xml_node m = n.first_child(); m; m = NextInOrder(m, n)) {
      if (Is(m, w.bookmarkStart) || Is(m, w.bookmarkEnd)) markers.push_back(m);
    }
    for (xml_node m : markers) first.append_move(m);
    // Has to run while the block still exists, before the next line deletes it.
    ForgetTablesIn(n);
    first.parent().remove_child(n);
    n = next;
  }
  // A section break belongs to the paragraph that ends the section. The joined paragraph now ends
  // where last did, so it takes over that break and loses its own.
  if (xml_node section = last.child(w.pPr.c_str()).child(w.sectPr.c_str())) {
    xml_node mine = first.child(w.pPr.c_str());
    if (!mine) mine = first.prepend_child(w.pPr.c_str());
    RemoveChildren(mine, w.sectPr);
    mine.append_move(section);
  }
  for (xml_node n = last.first_child(); n;) {
    xml_node next = n.next_sibling();
    // The properties of last are left behind, so the joined paragraph keeps the style of first.
    if (!Is(n, w.pPr)) first.append_move(n);
    n = next;
  }
  last.parent().remove_child(last);
}

void Document::Impl::EmptyParagraphsBetween(xml_node first, xml_node last) {
  // Different cells or blocks: the paragraphs between keep their place, emptied
  // (a paragraph inside another's text box goes with that one's content).
  std::vector<xml_node> between;
  // The paragraphs are collected before anything is removed, because emptying one during the walk
  // could delete the node the walk stands on. For a bookmark from the first cell to the third,
  // these are the paragraphs of the second.
  for (xml_node n = NextInOrder(first, body); n && n != last; n = NextInOrder(n, body)) {
    if (IsParagraph(n) && !ParagraphOf(n.parent())) between.push_back(n);
  }
  for (xml_node n : between) {
    // When last sits in a text box inside this paragraph, emptying the paragraph would delete last
    // and the bookmark's end with it, so it is left whole.
    bool holds_last = false;
    for (xml_node a = last.parent(); a && !holds_last; a = a.parent()) holds_last = a == n;
    if (!holds_last) RemoveContentBetween(xml_node(), xml_node(), n);
  }
}

void Document::SelectBookmark(TextView name) {
  Impl& d = *impl_;
  xml_node start = d.FindBookmarkStart(name);
  if (!start) throw NoSuchMember();
  xml_node end = d.FindBookmarkEnd(start);
  d.PlaceBookmarkInParagraphs(start, end);
  Selection& s = d.selection;
  s.active = true;
  s.first_line = d.ParagraphOf(start);
  s.last_line = d.ParagraphOf(end);
  // The selection runs from before the start marker to behind the end marker, so text added by
  // InsertAfter lands outside the bookmark.
  s.start = {start.parent(), start};
  s.end = {end.parent(), end.next_sibling()};
  // With only markers between the two ends, the selection is a mere insertion point; InsertAfter
  // then moves its start to the new text.
  s.collapsed = true;
  for (xml_node n = start; n && n != end; n = NextInOrder(n, d.body)) {
    if (!d.IsMarker(n) && !Is(n, d.w.pPr) && !d.IsParagraph(n)) {
      s.collapsed = false;
      break;
    }
  }
}

void Document::InsertParagraphBefore() {
  Impl& d = *impl_;
  d.plain_table = xml_node();
  Selection& s = d.selection;
  if (!s.active) throw NoSelection();
  d.EditedAt(s.start.paragraph);
  // A paragraph mark where the selection starts: what came before it is the new
  // paragraph, and the selection that paragraph.
  xml_node p = s.start.paragraph;
  // After SelectBookmark the position lies before the start marker, so the bookmark moves on with
  // the rest and the new paragraph stands ahead of it.
  xml_node rest = d.SplitParagraph(s.start);
  if (s.last_line == p) s.last_line = rest;
  if (s.end.paragraph == p) s.end.paragraph = rest;
  s.first_line = p;
  s.last_line = p;
  s.start = d.StartOfLine(p);
  s.end = {p, xml_node()};
  // Not collapsed even if the paragraph is empty, as its mark is selected. A following InsertAfter
  // therefore leaves first_line and start as they are.
  s.collapsed = false;
}

void Document::MoveDownLine() {
  Impl& d = *impl_;
  Selection& s = d.selection;
  if (!s.active) throw NoSelection();
  // Counts from the last selected line. From a row it goes to the next row or out of the table;
  // with no line below, the selection collapses to its own end.
  xml_node next = d.LineAfter(s.last_line);
  if (!next) {
    s.first_line = s.last_line;
    s.start = s.end;
  } else {
    s.first_line = s.last_line = next;
    s.start = s.end = d.StartOfLine(next);
  }
  s.collapsed = true;
}

void Document::EndOfLine() {
  Impl& d = *impl_;
  Selection& s = d.selection;
  if (!s.active) throw NoSelection();
  s.first_line = s.last_line;
  // If the last line is a table row, this is the end of its last cell.
  s.start = s.end = d.EndOfLine(s.last_line);
  s.collapsed = true;
}

void Document::InsertAfter(TextView text) {
  Impl& d = *impl_;
  d.plain_table = xml_node();
  Selection& s = d.selection;
  if (!s.active) throw NoSelection();
  if (text.empty()) return;
  d.EditedAt(s.end.paragraph);
  const bool was_collapsed = s.collapsed;
  xml_node line_before = s.end.paragraph;
  Inserted in = d.InsertText(s.end, text, d.FormattingAt(s.end));
  if (was_collapsed) {
    s.first_line = line_before;
    // Text made up of line breaks alone creates no run, so the start falls back to the end of the
    // paragraph where the insertion began.
    s.start = in.first_run ? Position{in.first_run.parent(), in.first_run} : Position{line_before, xml_node()};
  }
  s.end = in.end;
  s.last_line = in.last_line;
  s.collapsed = false;
}

Table Document::ConvertToTable(char16_t separator) { return impl_->Convert(separator); }

Table Document::InsertTable(TextView text, char16_t separator) {
  // The direct way is taken only for text that CanInsertTable accepts; other text is first
  // inserted as paragraphs and then converted.
  if (!impl_->CanInsertTable(text)) {
    InsertAfter(text);
    return ConvertToTable(separator);
  }
  return impl_->InsertTable(text, separator);
}

void Document::AutoFormat(Table table, int format, const AutoFormatOptions& options) {
  impl_->ApplyFormat(impl_->TableNode(table), format, options);
}

void Document::FitToContent(Table table) { impl_->FitToContent(impl_->TableNode(table)); }

void Document::SetCellBold(Table table, int row, int column, bool bold) {
  Impl& d = *impl_;
  d.plain_table = xml_node();
  xml_node tbl = d.TableNode(table);
  d.ForgetMeasures(tbl);
  int r = 0;
  for (xml_node tr : tbl.children(d.w.tr.c_str())) {
    // Rows and columns count from 1, so 0 or a number past the end matches nothing and reaches the
    // throw below. Columns count cell elements: a cell that spans two grid columns counts once.
    if (++r != row) continue;
    int c = 0;
    for (xml_node tc : tr.children(d.w.tc.c_str())) {
      if (++c == column) {
        d.SetBold(tc, bold);
        return;
      }
    }
  }
  throw NoSuchMember();
}

void Document::Protect(int type) { impl_->Protect(type); }

void Document::SaveAs(const std::string& path) { impl_->Save(path); }

// Gives the body as plain text, one line for each paragraph or table. A paragraph "Title" followed
// by a table of two rows gives "Title" and, on the next line, "[a | b / c | d]".
Text Outline(const Document& document) {
  const Document::Impl& d = *document.impl_;
  Text out;
  // A flag instead of a test for empty output, so that an empty first paragraph still takes up a
  // line.
  bool first = true;
  const auto line = [&out, &first](const Text& text) {
    if (!first) out += u'\n';
    first = false;
    out += text;
  };
  // Held in a std::function so that it can call itself for content controls, whose blocks are
  // listed as if they stood directly in the body.
  std::function<void(xml_node)> block = [&](xml_node n) {
    if (d.IsParagraph(n)) {
      line(d.ParagraphText(n));
    } else if (Is(n, d.w.tbl)) {
      Text t = u"[";
      bool first_row = true;
      for (xml_node tr : n.children(d.w.tr.c_str())) {
        if (!first_row) t += u" / ";
        first_row = false;
        bool first_cell = true;
        for (xml_node tc : tr.children(d.w.tc.c_str())) {
          if (!first_cell) t += u" | ";
          first_cell = false;
          Text cell;
          // Only paragraphs directly in the cell are read, so a nested table does not show. They
          // are joined by a space, which is left out while the cell's text is still empty.
          for (xml_node p : tc.children(d.w.p.c_str())) {
            if (!cell.empty()) cell += u' ';
            cell += d.ParagraphText(p);
          }
          t += cell;
        }
      }
      line(t + u"]");
    } else if (Is(n, d.w.sdt)) {
      for (xml_node c : n.child(d.w.sdtContent.c_str()).children()) block(c);
    }
  };
  for (xml_node n : d.body.children()) block(n);
  return out;
}

}  // namespace quillon::docx
