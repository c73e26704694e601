// The document engine: templates opened and saved, bookmarks, the selection and its
// table conversion, table formats, protection. Saved files are read back raw.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/docx/document.h"
#include "platform/docx/testing.h"
#include "platform/docx_files.h"
#include "support/test_database.h"

namespace quillon::testing {
namespace {

using docx::Document;

// Gives the document as one line of text per paragraph and per table. A table reads as "[a | b / c
// | d]", with bars between cells and slashes between rows, and an empty cell shows as nothing
// between its bars. A "\n" at the very end therefore means that an empty paragraph closes the
// document, as it does after a table converted from the last line.
std::string OutlineText(const Document& d) { return ToUtf8(docx::Outline(d)); }

// The bookmark is empty and sits in the last paragraph given, so a table made there has no text
// below it. Tests that need something below append their own paragraphs to this string.
const char kBookmarkAtEnd[] =
    "<w:p><w:r><w:t>Before</w:t></w:r></w:p>"
    "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"CPDStatement\"/><w:bookmarkEnd w:id=\"1\"/></w:p>";

// Holds one temporary folder with two fixed names in it: Open writes template.dotx and Saved
// writes out.docx. A second call of either replaces the file of the first, so a test reads
// out.docx before it saves another document.
class DocxTest : public ::testing::Test {
 protected:
  // Writes the body into a package and opens it from disk, so tests go through the same reading
  // code as real templates. Several calls in one test rewrite one path, which works because the
  // engine notices a changed file and does not hand back the earlier content.
  std::unique_ptr<Document> Open(const std::string& body, const PackageOptions& options = PackageOptions()) {
    WriteDocx(dir / "template.dotx", body, options);
    return Document::FromTemplate(dir / "template.dotx");
  }
  // Checks go against the file written, not the document in memory. The caller must keep the
  // returned pointer while it uses nodes selected from it, since pugixml nodes are handles into
  // the document that owns them. The out.docx left behind is what later ReadZip calls open.
  std::unique_ptr<pugi::xml_document> Saved(Document& d, const std::string& part = "word/document.xml") {
    d.SaveAs(dir / "out.docx");
    return ReadXmlPart(dir / "out.docx", part);
  }
  // The three conversions of a period header, as the statement makes them.
  docx::Table Header(Document& d, const std::u16string& name) {
    // Needs a selection, which the callers make with SelectBookmark. The new paragraph mark splits
    // the line at the selection: "Record: " before a bookmark stays where it is, and the move down
    // reaches the part after the split, where the first row is made.
    d.InsertParagraphBefore();
    d.MoveDownLine();
    d.EndOfLine();
    d.InsertAfter(u"Period Name:|" + name);
    d.ConvertToTable(u'|');
    // Steps out of the new table to the paragraph directly below it. With no paragraph in between,
    // the next conversion adds its line to this table as a row; an empty paragraph between them
    // would start a second table.
    d.MoveDownLine();
    d.EndOfLine();
    d.InsertAfter(u"Start:|01 Apr 2023|End:|31 Mar 2024");
    d.ConvertToTable(u'|');
    d.MoveDownLine();
    d.EndOfLine();
    // The rows have 2, 4 and 4 cells, so the finished table needs a grid that serves both counts.
    d.InsertAfter(u"Value:|9.5|Grade:|Met");
    return d.ConvertToTable(u'|');
  }
  TempFolder dir;
};

// The refused packages are made from one that opens, with a single part removed or changed, so a
// refusal can be traced to that part.
TEST_F(DocxTest, OpensWordFilesAndRefusesOthers) {
  const std::string good = dir / "good.dotx";
  WriteDocx(good, "<w:p/>");
  EXPECT_NO_THROW(Document::FromTemplate(good));
  // FromTemplate accepts an ordinary document as well as a template. Other tests depend on this
  // when they reopen the out.docx they saved.
  PackageOptions as_document;
  as_document.is_template = false;
  WriteDocx(dir / "good.docx", "<w:p/>", as_document);
  EXPECT_NO_THROW(Document::FromTemplate(dir / "good.docx"));

  auto parts = ReadZip(good);
  // Works on a copy of the good parts, so one case does not carry over into the next. Empty data
  // removes the part, which means this helper cannot write a part that is present but empty.
  // Returns the path of the new file.
  const auto with = [&](const std::string& name, const std::string& part, const std::string& data) {
    auto copy = parts;
    if (data.empty()) {
      copy.erase(part);
    } else {
      copy[part] = data;
    }
    std::vector<std::pair<std::string, std::string>> entries(copy.begin(), copy.end());
    WriteZip(dir / name, entries);
    return dir / name;
  };
  { std::ofstream(dir / "text.dotx") << "not a zip"; }
  // ReplaceAll works on UTF-16 text, hence the conversion both ways. If the package writer ever
  // used another content type for the main part, nothing would be replaced, the file would open
  // normally and the macro case would fail.
  const std::string macro_types =
      ToUtf8(ReplaceAll(FromUtf8(parts["[Content_Types].xml"]),
                        u"application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
                        u"application/vnd.ms-word.template.macroEnabledTemplate.main+xml"));
  // The files are written while this array is being initialised, since with() runs inside the
  // initialisers. A path with no file gives kFileNotFound, while a file that exists but cannot be
  // used gives kInvalidFileFormat.
  struct Case {
    std::string what, path;
    int32_t number;
  } cases[] = {
      {"missing file", dir / "missing.dotx", errors::kFileNotFound},
      {"not a zip file", dir / "text.dotx", errors::kInvalidFileFormat},
      {"no main part", with("nomain.dotx", "word/document.xml", ""), errors::kInvalidFileFormat},
      {"no package relationships", with("norels.dotx", "_rels/.rels", ""), errors::kInvalidFileFormat},
      {"macro-enabled template", with("macro.dotm", "[Content_Types].xml", macro_types), errors::kInvalidFileFormat},
      {"main part of another vocabulary", with("html.dotx", "word/document.xml", "<html><body/></html>"),
       errors::kInvalidFileFormat},
      {"malformed main part", with("broken.dotx", "word/document.xml", "<w:document><w:body>"),
       errors::kInvalidFileFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ExpectError([&] { Document::FromTemplate(c.path); }).number(), c.number);
  }
}

// A template is read once for the process while its file stays as it was: one
// rewritten in place (the same size) or replaced by another file is read again, and a
// template gone is missing however often it was opened before.
TEST_F(DocxTest, ATemplateChangedOnDiskIsReadAgain) {
  const std::string path = dir / "kept.dotx";
  WriteDocx(path, "<w:p><w:r><w:t>First</w:t></w:r></w:p>");
  // Old enough to be kept (a file changed in the last seconds is read each time).
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  // The second pass may be served from the copy kept by the first, and it has to give the same
  // text.
  for (int k = 0; k < 2; ++k) EXPECT_EQ(OutlineText(*Document::FromTemplate(path)), "First");
  // "Other" has as many letters as "First" and goes to the same path, so neither the name nor the
  // length of the text shows the change.
  WriteDocx(path, "<w:p><w:r><w:t>Other</w:t></w:r></w:p>");
  EXPECT_EQ(OutlineText(*Document::FromTemplate(path)), "Other");
  WriteDocx(dir / "new.dotx", "<w:p><w:r><w:t>Replaced</w:t></w:r></w:p>");
  // The rename puts a different file under the old path in one step, unlike the rewrite above,
  // which changed the content of the existing file.
  std::filesystem::rename(dir / "new.dotx", path);
  EXPECT_EQ(OutlineText(*Document::FromTemplate(path)), "Replaced");
  // A kept copy must not stand in for a file that no longer exists.
  std::filesystem::remove(path);
  EXPECT_EQ(ExpectError([&] { Document::FromTemplate(path); }).number(), errors::kFileNotFound);
}

TEST_F(DocxTest, SavesATemplateAsADocumentKeepingWhatItDoesNotKnow) {
  // The length is given because the bytes include NULs: built from the pointer alone, the string
  // would end after the first 8 bytes and the comparison below would miss the rest.
  const std::string image("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // The element with two spaces in it is there because parsing and writing XML again easily drops
  // text that is all white space. Comparing the whole part shows that it was passed through byte
  // for byte.
  const std::string custom = "<?xml version=\"1.0\"?><b:Sources xmlns:b=\"urn:x\"><b:Source>  </b:Source></b:Sources>";
  PackageOptions o;
  o.extra = {{"word/media/image1.png", image}, {"customXml/item1.xml", custom}};
  auto d = Open(
      "<w:p w14:paraId=\"12AB34CD\"><w:r><w:t xml:space=\"preserve\">  two spaces</w:t></w:r>"
      "<w14:future w14:flag=\"1\"><w14:inner/></w14:future>"
      "<w:bookmarkStart w:id=\"1\" w:name=\"here\"/><w:bookmarkEnd w:id=\"1\"/></w:p>",
      o);
  // Changes the main part, so the save has to write edited XML. The unknown elements checked below
  // must survive that, not just a copy of the original part.
  d->SetBookmarkText(u"here", u"!");
  auto xml = Saved(*d);
  auto parts = ReadZip(dir / "out.docx");
  EXPECT_EQ(parts["word/media/image1.png"], image);
  EXPECT_EQ(parts["customXml/item1.xml"], custom);
  // The main part's content type has to change from template to document along with the file's
  // kind; the next check makes sure the template type is gone and not merely joined by the other.
  EXPECT_NE(parts["[Content_Types].xml"].find("wordprocessingml.document.main+xml"), std::string::npos);
  EXPECT_EQ(parts["[Content_Types].xml"].find("template.main+xml"), std::string::npos);
  // rfind with start position 0 can match only at the beginning, so a result of 0 means the part
  // starts with this declaration.
  EXPECT_EQ(parts["word/document.xml"].rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u);
  // pugixml compares prefixed names as plain text and does not resolve namespaces, so this also
  // requires the w14 prefix to be written back unchanged.
  EXPECT_TRUE(xml->select_node("//w14:future[@w14:flag='1']/w14:inner"));
  EXPECT_TRUE(xml->select_node("//w:p[@w14:paraId='12AB34CD']"));
  // The saved document opens again, with its text.
  auto again = Document::FromTemplate(dir / "out.docx");
  EXPECT_EQ(OutlineText(*again), "  two spaces!");
}

// Bookmarks as templates hold them, and what setting their text does.
TEST_F(DocxTest, SetsBookmarkTextAcrossRunsAndParagraphs) {
  // The value and then "Ann" go into the same bookmark, so text left over from the first would
  // show in the second outline. In the address case CRLF, LF and a final CR each count as one line
  // break, which gives "To: 12 High Street", "Leeds", "LS1\t1AA" and an empty line; "Ann" then
  // replaces the lot. XML 1.0 cannot hold U+0001, U+001F or U+FFFE, so they are dropped and "abc"
  // remains. That literal is split because a following b or c would be read as part of the hex
  // escape.
  struct Case {
    std::string what, body, name;
    std::u16string value;
    std::string outline, again;  // after setting the value, then "Ann"
  } cases[] = {
      {"an empty bookmark",
       "<w:p><w:r><w:t xml:space=\"preserve\">Dear </w:t></w:r><w:bookmarkStart w:id=\"1\" w:name=\"member\"/>"
       "<w:bookmarkEnd w:id=\"1\"/><w:r><w:t>,</w:t></w:r></w:p>",
       "member", u"Margaret", "Dear Margaret,", "Dear Ann,"},
      {"text over runs and a proofing mark",
       "<w:p><w:r><w:t xml:space=\"preserve\">Dear </w:t></w:r><w:bookmarkStart w:id=\"1\" w:name=\"member\"/>"
       "<w:r><w:rPr><w:b/></w:rPr><w:t>[first</w:t></w:r><w:proofErr w:type=\"spellStart\"/>"
       "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\"> name]</w:t></w:r><w:proofErr w:type=\"spellEnd\"/>"
       "<w:bookmarkEnd w:id=\"1\"/><w:r><w:t>,</w:t></w:r></w:p>",
       "member", u"Margaret", "Dear Margaret,", "Dear Ann,"},
      {"text over three paragraphs",
       "<w:p><w:r><w:t xml:space=\"preserve\">A </w:t></w:r><w:bookmarkStart w:id=\"1\" w:name=\"member\"/>"
       "<w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:t>two</w:t></w:r></w:p>"
       "<w:p><w:r><w:t>three</w:t></w:r><w:bookmarkEnd w:id=\"1\"/><w:r><w:t xml:space=\"preserve\"> "
       "Z</w:t></w:r></w:p>",
       "member", u"Margaret", "A Margaret Z", "A Ann Z"},
      {"a value of several lines",
       "<w:p><w:r><w:t xml:space=\"preserve\">To: </w:t></w:r><w:bookmarkStart w:id=\"1\" w:name=\"address\"/>"
       "<w:bookmarkEnd w:id=\"1\"/></w:p>",
       "address", u"12 High Street\r\nLeeds\nLS1\t1AA\r", "To: 12 High Street\nLeeds\nLS1\t1AA\n", "To: Ann"},
      {"a bookmark between paragraphs",
       "<w:bookmarkStart w:id=\"1\" w:name=\"member\"/><w:p><w:r><w:t>old</w:t></w:r></w:p><w:bookmarkEnd w:id=\"1\"/>",
       "member", u"Margaret", "Margaret", "Ann"},
      {"a bookmark inside a hyperlink",
       "<w:p><w:hyperlink w:anchor=\"x\"><w:bookmarkStart w:id=\"1\" w:name=\"member\"/><w:r><w:t>old</w:t></w:r>"
       "<w:bookmarkEnd w:id=\"1\"/></w:hyperlink></w:p>",
       "member", u"Margaret", "Margaret", "Ann"},
      {"a name in other letter case",
       "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"memberName\"/><w:bookmarkEnd w:id=\"1\"/></w:p>", "MEMBERNAME",
       u"Margaret", "Margaret", "Ann"},
      {"characters a file cannot hold",
       "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"m\"/><w:bookmarkEnd w:id=\"1\"/></w:p>", "m",
       u"a\x01"
       u"b\x1f"
       u"c\xfffe",
       "abc", "Ann"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = Open(c.body);
    // Stops the case here if the name is not found, because SetBookmarkText raises an error for an
    // unknown name. The lookup ignores letter case, so MEMBERNAME finds memberName.
    ASSERT_TRUE(d->BookmarkExists(FromUtf8(c.name)));
    d->SetBookmarkText(FromUtf8(c.name), c.value);
    EXPECT_EQ(OutlineText(*d), c.outline);
    // The bookmark now holds the new text, so it can be set again.
    ASSERT_TRUE(d->BookmarkExists(FromUtf8(c.name)));
    d->SetBookmarkText(FromUtf8(c.name), u"Ann");
    EXPECT_EQ(OutlineText(*d), c.again);
    auto xml = Saved(*d);
    // A range over several paragraphs has its markers in different ones, and joining those
    // paragraphs could lose one marker of the pair.
    EXPECT_EQ(xml->select_nodes("//w:bookmarkStart").size(), xml->select_nodes("//w:bookmarkEnd").size());
  }
}

// Three situations: replaced text in two formats, an empty bookmark whose paragraph mark is
// underlined, and one bookmark inside another.
TEST_F(DocxTest, NewBookmarkTextTakesTheFormattingOfWhatItReplaces) {
  auto d = Open(
      "<w:p><w:r><w:t xml:space=\"preserve\">Dear </w:t></w:r><w:bookmarkStart w:id=\"1\" w:name=\"member\"/>"
      "<w:r><w:rPr><w:b/></w:rPr><w:t>[first</w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t> name]</w:t></w:r>"
      "<w:bookmarkEnd w:id=\"1\"/></w:p>"
      "<w:p><w:pPr><w:rPr><w:u w:val=\"single\"/></w:rPr></w:pPr><w:bookmarkStart w:id=\"2\" w:name=\"empty\"/>"
      "<w:bookmarkEnd w:id=\"2\"/></w:p>"
      "<w:p><w:bookmarkStart w:id=\"3\" w:name=\"outer\"/><w:r><w:t>a</w:t></w:r>"
      "<w:bookmarkStart w:id=\"4\" w:name=\"inner\"/><w:r><w:t>b</w:t></w:r><w:bookmarkEnd w:id=\"4\"/>"
      "<w:bookmarkEnd w:id=\"3\"/></w:p>");
  d->SetBookmarkText(u"member", u"Margaret");
  d->SetBookmarkText(u"empty", u"under");
  d->SetBookmarkText(u"outer", u"X");
  EXPECT_TRUE(d->BookmarkExists(u"inner"));  // a bookmark inside the replaced text keeps its markers
  EXPECT_EQ(OutlineText(*d), "Dear Margaret\nunder\nX");
  auto xml = Saved(*d);
  // The first replaced run decides the format: "[first" is bold and " name]" is italic, so
  // "Margaret" comes out bold and not italic.
  EXPECT_TRUE(xml->select_node("//w:r[w:t='Margaret']/w:rPr/w:b"));
  EXPECT_FALSE(xml->select_node("//w:r[w:t='Margaret']/w:rPr/w:i"));
  EXPECT_TRUE(xml->select_node("//w:r[w:t='under']/w:rPr/w:u"));  // an empty bookmark: the paragraph mark's
  // Setting and selecting an unknown bookmark both raise an error, so a misspelt name does not go
  // unnoticed.
  EXPECT_EQ(ExpectError([&] { d->SetBookmarkText(u"nowhere", u"x"); }).number(), errors::kNoSuchCollectionMember);
  EXPECT_EQ(ExpectError([&] { d->SelectBookmark(u"nowhere"); }).number(), errors::kNoSuchCollectionMember);
}

// Parts that bind the main namespace to another prefix, to none, or use the strict one.
TEST_F(DocxTest, WorksUnderAnyPrefixOfTheMainNamespace) {
  // An empty prefix stands for the default namespace, where elements are written without a prefix.
  // With two prefixes and two namespace addresses, the body runs four times.
  for (const std::string prefix : {"x", ""}) {
    for (const std::string uri : {kWordNamespace, "http://purl.oclc.org/ooxml/wordprocessingml/main"}) {
      SCOPED_TRACE("prefix '" + prefix + "' " + uri);
      // Includes the colon, so the same concatenation gives "x:p" or plain "p". Without a prefix
      // the attributes are bare as well, and XML puts bare attributes in no namespace at all, so
      // the bookmark's id and name must be found in that form too.
      const std::string p = prefix.empty() ? "" : prefix + ":";
      PackageOptions o;
      o.prefix = prefix;
      o.namespace_uri = uri;
      auto d = Open("<" + p + "p><" + p + "bookmarkStart " + p + "id=\"1\" " + p + "name=\"CPDStatement\"/><" + p +
                        "bookmarkEnd " + p + "id=\"1\"/></" + p + "p>",
                    o);
      d->SelectBookmark(u"CPDStatement");
      Header(*d, u"Year 1");
      EXPECT_EQ(OutlineText(*d),
                "\n[Period Name: | Year 1 / Start: | 01 Apr 2023 | End: | 31 Mar 2024 / Value: | 9.5 | "
                "Grade: | Met]\n");
      d->SaveAs(dir / "out.docx");
      const std::string saved = ReadZip(dir / "out.docx")["word/document.xml"];
      // Elements the engine adds must use the prefix of the document. A "w:tbl" here would have a
      // prefix that the part does not declare.
      EXPECT_NE(saved.find("<" + p + "tbl>"), std::string::npos);
      EXPECT_NE(saved.find("<" + p + "tr>"), std::string::npos);
    }
  }
}

// A period header: three conversions in a row make one table, at the bookmark,
// whatever follows the bookmark's paragraph.
TEST_F(DocxTest, LinesConvertedBelowATableJoinIt) {
  const std::string header =
      "[Period Name: | Year 1 / Start: | 01 Apr 2023 | End: | 31 Mar 2024 / Value: | 9.5 | Grade: | Met]";
  // The bookmark's paragraph stays above the table, either empty or with the text before the
  // bookmark. One empty paragraph follows the table in each outline: where the template already
  // has an empty line there, that line serves and no second one appears.
  struct Case {
    std::string what, body, outline;
  } cases[] = {
      {"bookmark ending the document", kBookmarkAtEnd, "Before\n\n" + header + "\n"},
      {"text after the bookmark", std::string(kBookmarkAtEnd) + "<w:p><w:r><w:t>After</w:t></w:r></w:p>",
       "Before\n\n" + header + "\n\nAfter"},
      {"an empty line after the bookmark", std::string(kBookmarkAtEnd) + "<w:p/><w:p><w:r><w:t>After</w:t></w:r></w:p>",
       "Before\n\n" + header + "\n\nAfter"},
      {"bookmark in the middle of a line",
       "<w:p><w:r><w:t xml:space=\"preserve\">Record: </w:t></w:r><w:bookmarkStart w:id=\"1\" w:name=\"CPDStatement\"/>"
       "<w:bookmarkEnd w:id=\"1\"/></w:p>",
       "Record: \n" + header + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = Open(c.body);
    d->SelectBookmark(u"CPDStatement");
    Header(*d, u"Year 1");
    EXPECT_EQ(OutlineText(*d), c.outline);
    auto xml = Saved(*d);
    // Checked before the row and column counts, which select across the tables of the document and
    // would mix the rows of two tables.
    ASSERT_EQ(xml->select_nodes("//w:tbl").size(), 1u);
    EXPECT_EQ(xml->select_nodes("//w:tbl/w:tr").size(), 3u);
    // One grid for rows of two and four cells: the two-cell row spans two columns a cell.
    EXPECT_EQ(xml->select_nodes("//w:tbl/w:tblGrid/w:gridCol").size(), 4u);
    EXPECT_EQ(xml->select_nodes("//w:tr[1]/w:tc/w:tcPr/w:gridSpan[@w:val='2']").size(), 2u);
    EXPECT_EQ(xml->select_nodes("//w:tr[2]/w:tc/w:tcPr/w:gridSpan").size(), 0u);
  }
}

TEST_F(DocxTest, ConvertsLinesToRowsAndCellsKeepingTheirFormatting) {
  auto d = Open(std::string(kBookmarkAtEnd));
  d->SelectBookmark(u"CPDStatement");
  // Makes two rows of three cells. The line break at the end adds no third row, and the short line
  // "q" is filled up with two empty cells.
  d->InsertAfter(u"x|y|z\r\nq\r\n");
  docx::Table t = d->ConvertToTable(u'|');
  EXPECT_EQ(OutlineText(*d), "Before\n[x | y | z / q |  | ]\n");
  // Lines below an empty paragraph make a table of their own.
  d->MoveDownLine();
  // Puts an empty paragraph between the first table and the lines to come; without it, "1|2" would
  // become a third row of that table.
  d->InsertParagraphBefore();
  d->MoveDownLine();
  d->EndOfLine();
  d->InsertAfter(u"1|2\r\n");
  docx::Table u = d->ConvertToTable(u'|');
  EXPECT_EQ(OutlineText(*d), "Before\n[x | y | z / q |  | ]\n\n[1 | 2]\n");
  // Rows and columns count from 1, so this is the cell holding "2".
  d->SetCellBold(u, 1, 2, true);
  // The first handle still refers to its own table after a second one was made. That table has 2
  // rows and 3 columns, so row 3 here and column 4 below are the first ones out of range.
  EXPECT_EQ(ExpectError([&] { d->SetCellBold(t, 3, 1, true); }).number(), errors::kNoSuchCollectionMember);
  EXPECT_EQ(ExpectError([&] { d->SetCellBold(t, 1, 4, true); }).number(), errors::kNoSuchCollectionMember);
  auto xml = Saved(*d);
  EXPECT_TRUE(xml->select_node("//w:tbl[2]//w:tc[2]//w:r[w:t='2']/w:rPr/w:b"));
  EXPECT_FALSE(xml->select_node("//w:tbl[2]//w:tc[1]//w:b"));
  EXPECT_EQ(xml->select_nodes("//w:tbl[1]/w:tblGrid/w:gridCol").size(), 3u);

  // Cells split inside runs keep each run's formatting.
  auto e = Open(
      "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"here\"/><w:r><w:rPr><w:b/></w:rPr><w:t>a|b</w:t></w:r>"
      "<w:r><w:rPr><w:i/></w:rPr><w:t>c|d</w:t></w:r><w:bookmarkEnd w:id=\"1\"/></w:p>");
  e->SelectBookmark(u"here");
  // Converts text already in the template, selected through its bookmark. The two runs read
  // "a|bc|d" together, so the middle cell takes "b" from the bold run and "c" from the italic one.
  e->ConvertToTable(u'|');
  EXPECT_EQ(OutlineText(*e), "[a | bc | d]\n");
  auto split = Saved(*e);
  EXPECT_TRUE(split->select_node("//w:tc[2]//w:r[w:t='b']/w:rPr/w:b"));
  EXPECT_TRUE(split->select_node("//w:tc[2]//w:r[w:t='c']/w:rPr/w:i"));
  EXPECT_TRUE(split->select_node("//w:tc[1]//w:bookmarkStart[@w:name='here']"));
}

TEST_F(DocxTest, KeepsSectionBreaksAndWorksInsideCells) {
  // The converted line ended a section: the section break goes to the paragraph after.
  auto d = Open(
      "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"16838\" w:h=\"11906\"/></w:sectPr></w:pPr>"
      "<w:bookmarkStart w:id=\"1\" w:name=\"CPDStatement\"/><w:bookmarkEnd w:id=\"1\"/></w:p>"
      "<w:p><w:r><w:t>Next section</w:t></w:r></w:p>");
  d->SelectBookmark(u"CPDStatement");
  Header(*d, u"Year 1");
  auto xml = Saved(*d);
  // One is the landscape section from the template's paragraph and the other is the body's own, so
  // the break was moved without being lost or doubled.
  EXPECT_EQ(xml->select_nodes("//w:sectPr").size(), 2u);
  // The page width 16838 identifies the moved break. A section's properties belong to its last
  // paragraph, so the paragraph right after the table has to carry them to keep the table in that
  // section.
  EXPECT_TRUE(xml->select_node("//w:tbl/following-sibling::w:p[1]/w:pPr/w:sectPr/w:pgSz[@w:w='16838']"));
  EXPECT_FALSE(xml->select_node("//w:tbl//w:sectPr"));

  // A bookmark in a layout table's cell: the statement is a table within that cell.
  auto c = Open(
      "<w:tbl><w:tblGrid><w:gridCol w:w=\"9026\"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=\"9026\" "
      "w:type=\"dxa\"/></w:tcPr><w:p><w:bookmarkStart w:id=\"1\" w:name=\"CPDStatement\"/><w:bookmarkEnd w:id=\"1\"/>"
      "</w:p></w:tc></w:tr></w:tbl><w:p><w:r><w:t>After</w:t></w:r></w:p>");
  c->SelectBookmark(u"CPDStatement");
  Header(*c, u"Year 1");
  auto nested = Saved(*c);
  EXPECT_EQ(nested->select_nodes("//w:tc/w:tbl/w:tr").size(), 3u);
  EXPECT_TRUE(nested->select_node("//w:tc[w:tbl]/*[last()][self::w:p]"));  // a cell ends with a paragraph
  // Compares just the text after the last line break, which is enough to show that the paragraph
  // below the outer table was left alone.
  EXPECT_EQ(OutlineText(*c).substr(OutlineText(*c).rfind('\n') + 1), "After");

  // Moving down into a template's table and converting there is refused.
  auto t = Open(
      "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"here\"/><w:bookmarkEnd w:id=\"1\"/></w:p>"
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>");
  EXPECT_EQ(ExpectError([&] { t->ConvertToTable(u'|'); }).number(), errors::kInvalidProcedureCall);  // nothing selected
  t->SelectBookmark(u"here");
  // The line below the bookmark is the cell of the template's own table, so the selection now lies
  // inside a table that no conversion made.
  t->MoveDownLine();
  EXPECT_EQ(ExpectError([&] { t->ConvertToTable(u'|'); }).number(), errors::kInvalidProcedureCall);
}

TEST_F(DocxTest, AppliesBuiltInFormatsAsDirectFormatting) {
  // Builds a fresh table for each format: row 1 is the heading and rows 2 to 4 are the body. The
  // row numbers in the checks below refer to this layout.
  const auto make = [&](int format, const docx::AutoFormatOptions& options) {
    auto d = Open(kBookmarkAtEnd);
    d->SelectBookmark(u"CPDStatement");
    d->InsertAfter(u"Name|Value\r\na|1\r\nb|2\r\nc|3\r\n");
    docx::Table t = d->ConvertToTable(u'|');
    d->AutoFormat(t, format, options);
    return Saved(*d);
  };
  docx::AutoFormatOptions defaults;
  auto none = make(0, defaults);
  // Six borders make up the set: top, left, bottom, right and the two inner ones. Format 0 writes
  // them out as "none" instead of leaving them unset.
  EXPECT_EQ(none->select_nodes("//w:tblBorders/*[@w:val='none']").size(), 6u);
  EXPECT_FALSE(none->select_node("//w:shd"));
  auto grid = make(16, defaults);
  EXPECT_EQ(grid->select_nodes("//w:tblBorders/*[@w:val='single']").size(), 6u);
  // Grid 7: a navy heading row in white bold, every second body row banded.
  auto banded = make(22, defaults);
  EXPECT_TRUE(banded->select_node("//w:tr[1]/w:tc[1]/w:tcPr/w:shd[@w:fill='000080']"));
  EXPECT_TRUE(banded->select_node("//w:tr[1]//w:r/w:rPr[w:b][w:color/@w:val='FFFFFF']"));
  // Bands are counted from the first body row. With a heading in row 1, the second body row is row
  // 3, and row 2 stays unshaded.
  EXPECT_TRUE(banded->select_node("//w:tr[3]/w:tc[1]/w:tcPr/w:shd[@w:fill='E0E0E0']"));
  EXPECT_FALSE(banded->select_node("//w:tr[2]//w:shd"));
  EXPECT_TRUE(banded->select_node("//w:tblLook[@w:firstRow='1'][@w:lastRow='0']"));
  docx::AutoFormatOptions plain = defaults;
  // Without colour and heading, the navy fill and the text colour go. The count of bands now
  // starts at row 1, so the shaded row moves from 3 to 2, with the fill EFEFEF in place of E0E0E0.
  plain.color = false;
  plain.heading_rows = false;
  auto grey = make(22, plain);
  EXPECT_FALSE(grey->select_node("//w:color"));
  EXPECT_FALSE(grey->select_node("//w:shd[@w:fill='000080']"));
  EXPECT_TRUE(grey->select_node("//w:tr[2]/w:tc[1]/w:tcPr/w:shd[@w:fill='EFEFEF']"));
  docx::AutoFormatOptions unshaded = defaults;
  unshaded.shading = false;
  EXPECT_FALSE(make(22, unshaded)->select_node("//w:shd"));

  auto d = Open(kBookmarkAtEnd);
  d->SelectBookmark(u"CPDStatement");
  d->InsertAfter(u"a|b");
  docx::Table t = d->ConvertToTable(u'|');
  // The values just below and just above the valid range, 0 to kLastTableFormat.
  for (int bad : {-1, docx::kLastTableFormat + 1}) {
    EXPECT_EQ(ExpectError([&] { d->AutoFormat(t, bad); }).number(), errors::kInvalidProcedureCall);
  }
  // Format 0 is valid, so the error comes from the handle: a default Table refers to no table in
  // the document.
  EXPECT_EQ(ExpectError([&] { d->AutoFormat(docx::Table(), 0); }).number(), errors::kNoSuchCollectionMember);
}

TEST_F(DocxTest, FitsColumnsToTheirContentWithinTheTextWidth) {
  // Returns the column widths of the grid as saved, in twentieths of a point, for a table made
  // from the given text.
  const auto widths = [&](const std::u16string& text) {
    auto d = Open(kBookmarkAtEnd);
    d->SelectBookmark(u"CPDStatement");
    d->InsertAfter(text);
    d->FitToContent(d->ConvertToTable(u'|'));
    auto xml = Saved(*d);
    std::vector<int> out;
    for (auto g : xml->select_nodes("//w:gridCol")) out.push_back(g.node().attribute("w:w").as_int());
    // Each cell's width is its column's.
    for (auto tc : xml->select_nodes("//w:tr[1]/w:tc")) {
      EXPECT_EQ(tc.node().child("w:tcPr").child("w:tcW").attribute("w:type").value(), std::string("dxa"));
    }
    return out;
  };
  std::vector<int> narrow = widths(u"Name|Value\r\nLaw|6\r\n");
  // Stops before the indexing below if the number of columns is wrong.
  ASSERT_EQ(narrow.size(), 2u);
  EXPECT_LT(narrow[0] + narrow[1], 9026 / 2);  // short text: a narrow table
  std::u16string words;
  // Gives 80 words, 480 characters, that can wrap at the spaces. The single word of 400 letters
  // has no such place, so its column must be limited even though the word does not fit on a line.
  for (int k = 0; k < 80; ++k) words += u"notes ";
  const std::u16string one_word(400, u'w');
  for (const std::u16string& long_text : {words, one_word}) {
    std::vector<int> wide = widths(u"6|" + long_text + u"|14 Jun 2023\r\n");
    ASSERT_EQ(wide.size(), 3u);
    // The 3 allows one unit per column for rounding.
    EXPECT_LE(wide[0] + wide[1] + wide[2], 9026 + 3);  // never wider than the text
    EXPECT_LT(wide[0], wide[2]);                       // short columns keep their width,
    EXPECT_GT(wide[1], 9026 / 2);                      // the long one takes the rest
  }
}

TEST_F(DocxTest, ProtectsWithEachTypeReplacingAnyProtectionBefore) {
  struct Case {
    int type;
    const char* edit;
  } cases[] = {{docx::kAllowOnlyRevisions, "trackedChanges"},
               {docx::kAllowOnlyComments, "comments"},
               {docx::kAllowOnlyFormFields, "forms"},
               {docx::kNoEditing, "readOnly"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    PackageOptions o;
    // The template starts with a read-only protection that carries a hash, placed between two
    // other settings. This shows whether the old element is replaced and whether the new one lands
    // in the right position.
    o.settings_body =
        "<w:zoom w:percent=\"100\"/><w:documentProtection w:edit=\"readOnly\" w:enforcement=\"1\" "
        "w:cryptProviderType=\"rsaAES\" w:hash=\"abc\"/><w:defaultTabStop w:val=\"720\"/>";
    auto d = Open("<w:p/>", o);
    d->Protect(c.type);
    auto settings = Saved(*d, "word/settings.xml");
    auto protections = settings->select_nodes("//w:documentProtection");
    ASSERT_EQ(protections.size(), 1u);
    pugi::xml_node p = protections.first().node();
    EXPECT_STREQ(p.attribute("w:edit").value(), c.edit);
    EXPECT_STREQ(p.attribute("w:enforcement").value(), "1");
    // A hash left over from the earlier protection would tie the new one to the old password.
    EXPECT_FALSE(p.attribute("w:hash"));
    // In the schema's place: after the zoom, before the tab stop.
    EXPECT_STREQ(p.previous_sibling().name(), c.type == 0 ? "w:trackRevisions" : "w:zoom");
    EXPECT_STREQ(p.next_sibling().name(), "w:defaultTabStop");
    // Allowing only revisions also switches change tracking on, which the other three types must
    // leave off.
    EXPECT_EQ(static_cast<bool>(settings->select_node("//w:trackRevisions")), c.type == docx::kAllowOnlyRevisions);
  }
  auto d = Open("<w:p/>");
  for (int bad : {-1, 4, 255}) EXPECT_EQ(ExpectError([&] { d->Protect(bad); }).number(), errors::kInvalidProcedureCall);

  // A template without settings gets them, with their relationship and content type.
  PackageOptions bare;
  // Protect has to create the settings part itself here. A part is found through a relationship
  // and read by its content type, so the part alone would not be enough, and both entries are
  // checked below.
  bare.with_settings = false;
  auto b = Open("<w:p/>", bare);
  b->Protect(docx::kNoEditing);
  auto settings = Saved(*b, "word/settings.xml");
  EXPECT_TRUE(settings->select_node("/w:settings/w:documentProtection[@w:edit='readOnly']"));
  auto parts = ReadZip(dir / "out.docx");
  EXPECT_NE(parts["word/_rels/document.xml.rels"].find("relationships/settings\" Target=\"settings.xml\""),
            std::string::npos);
  EXPECT_NE(parts["[Content_Types].xml"].find("PartName=\"/word/settings.xml\""), std::string::npos);
}

// Three causes give three errors: an empty name, a parent folder that does not exist, and a path
// that is itself a folder.
TEST_F(DocxTest, SaveFailuresNameTheirCause) {
  auto d = Open("<w:p/>");
  std::filesystem::create_directories(dir / "folder");
  EXPECT_EQ(ExpectError([&] { d->SaveAs(""); }).number(), errors::kBadFileName);
  EXPECT_EQ(ExpectError([&] { d->SaveAs(dir / "no/such/folder/x.docx"); }).number(), errors::kPathNotFound);
  EXPECT_EQ(ExpectError([&] { d->SaveAs(dir / "folder"); }).number(), errors::kPathFileAccess);
  // Saved twice, the second replaces the first.
  d->SaveAs(dir / "twice.docx");
  // An existing file is no error for SaveAs. Opening the result shows that the second save left a
  // complete package.
  d->SaveAs(dir / "twice.docx");
  EXPECT_NO_THROW(Document::FromTemplate(dir / "twice.docx"));
}

}  // namespace
}  // namespace quillon::testing
