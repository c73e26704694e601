// The statement's tables are made with InsertTable, which builds the cells directly;
// it must make the very document InsertAfter followed by ConvertToTable makes, for
// every text and every place the selection can be in (where the direct way does not
// apply, it takes those two steps itself).
#include <string>
#include <vector>

#include "platform/docx/document.h"
#include "platform/docx/testing.h"
#include "platform/docx_files.h"

namespace quillon::testing {
namespace {

using docx::Document;

// Paragraphs before the statement's place, and the place as the cases start from it.
const char kPlain[] =
    "<w:p><w:r><w:t>Before</w:t></w:r></w:p>"
    "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"Here\"/><w:bookmarkEnd w:id=\"1\"/></w:p>"
    "<w:p><w:r><w:t>After</w:t></w:r></w:p>";
// Text and formatting already in the paragraph, a paragraph style and mark formatting.
const char kFormatted[] =
    "<w:p><w:pPr><w:pStyle w:val=\"Body\"/><w:rPr><w:i/></w:rPr></w:pPr>"
    "<w:r><w:rPr><w:b/><w:ins w:id=\"9\" w:author=\"x\"/></w:rPr><w:t xml:space=\"preserve\">Held \xE2\x80\x93 </w:t>"
    "</w:r><w:bookmarkStart w:id=\"1\" w:name=\"Here\"/><w:bookmarkEnd w:id=\"1\"/></w:p>";
// An empty paragraph below (a table is followed by one without another being made),
// directly below a table (the rows join it), in a cell, and a paragraph ending a
// section (InsertTable takes the two steps there).
const char kEmptyBelow[] =
    "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:bookmarkStart w:id=\"1\" w:name=\"Here\"/>"
    "<w:bookmarkEnd w:id=\"1\"/></w:p><w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr></w:p><w:p/>";
const char kBelowTable[] =
    "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"3000\"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=\"3000\" "
    "w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>Cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
    "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"Here\"/><w:bookmarkEnd w:id=\"1\"/></w:p>";
// Below a table whose cells take their widths from its grid, a bookmark between.
const char kBelowGridTable[] =
    "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"2500\"/><w:gridCol w:w=\"4000\"/></w:tblGrid><w:tr><w:tc><w:p/>"
    "</w:tc><w:tc><w:p><w:r><w:t>Wide</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
    "<w:bookmarkStart w:id=\"5\" w:name=\"Between\"/><w:bookmarkEnd w:id=\"5\"/>"
    "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"Here\"/><w:bookmarkEnd w:id=\"1\"/></w:p>";
const char kInCell[] =
    "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"6000\"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=\"6000\" "
    "w:type=\"dxa\"/></w:tcPr><w:p><w:bookmarkStart w:id=\"1\" w:name=\"Here\"/><w:bookmarkEnd w:id=\"1\"/></w:p>"
    "</w:tc></w:tr></w:tbl><w:p/>";
const char kSectionEnd[] =
    "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:pPr>"
    "<w:bookmarkStart w:id=\"1\" w:name=\"Here\"/><w:r><w:t>Ends</w:t></w:r><w:bookmarkEnd w:id=\"1\"/></w:p>"
    "<w:p/>";

// The cells of a table's lines, split at '|'.
const std::u16string kHeading = u"Name|Value|Start|End|Description";

std::u16string Courses(int count) {
  std::u16string rows = kHeading + u"\r\n";
  for (int k = 1; k <= count; ++k) {
    rows += u"Course " + FromUtf8(std::to_string(k)) + u" - Keep current|2.5|05 May 2015|06 May 2015|Notes\r\n";
  }
  return rows;
}

class InsertTableTest : public ::testing::Test {
 protected:
  // The main part after the steps, the tables inserted one way or the other.
  std::string Written(const std::string& body, const std::vector<std::u16string>& texts, bool direct,
                      bool select_word = false) {
    WriteDocx(dir / "template.dotx", body);
    auto d = Document::FromTemplate(dir / "template.dotx");
    d->SelectBookmark(u"Here");
    if (!select_word) {
      d->InsertParagraphBefore();
      d->MoveDownLine();
      d->EndOfLine();
    }
    for (const std::u16string& text : texts) {
      docx::Table t;
      if (direct) {
        t = d->InsertTable(text, u'|');
      } else {
        d->InsertAfter(text);
        t = d->ConvertToTable(u'|');
      }
      d->AutoFormat(t, look.format);
      if (look.bold) d->SetCellBold(t, 1, 1, true);
      d->MoveDownLine();
      d->EndOfLine();
    }
    // The bookmark's markers went into the first table made: text set there is
    // measured with the rest of its cell.
    if (look.retype && d->BookmarkExists(u"Here")) d->SetBookmarkText(u"Here", u"Typed into the cell afterwards");
    outline = ToUtf8(docx::Outline(*d));
    d->SaveAs(dir / "out.docx");
    return ReadZip(dir / "out.docx")["word/document.xml"];
  }
  // What is done to each table once it is made, and to the document before saving.
  struct Look {
    int format = 7;       // a format writing bold and colour
    bool bold = true;     // a cell made bold
    bool retype = false;  // the bookmark's text set
  } look;
  TempFolder dir;
  std::string outline;
};

TEST_F(InsertTableTest, MakesTheDocumentTheTwoStepsMake) {
  const std::u16string long_text(3000, u'w');
  struct Case {
    const char* name;
    std::vector<std::u16string> texts;
  };
  const Case texts[] = {
      {"a heading row alone (an empty period)", {kHeading + u"\r\n"}},
      {"one course", {Courses(1)}},
      {"many courses", {Courses(40)}},
      {"a header's lines one by one, no break at the end",
       {u"Period Name:|Year 1", u"Start:|01 Apr 2023|End:|31 Mar 2024", u"Value:|10|Grade:|"}},
      {"texts to escape", {u"<b>&amp;|\"quoted\" 'single'|a > b & c|]]>\r\n"}},
      {"long texts", {long_text + u"|" + long_text + u" " + long_text + u"\r\n" + long_text}},
      {"tabs, line breaks in cells, characters XML cannot hold",
       {u"a\tb|c\vd|e\x01\x1F"
        u"f\uFFFE|\u00E9\u4E2D\U0001F600"}},
      {"breaks of each kind and empty lines", {u"a|b\rc|d\ne\r\n\r\n|\r\rlast"}},
      {"rows of different widths", {u"one\r\none|two|three|four\r\n|"}},
      {"cells without text and only separators", {u"||\r\n|"}},
      {"breaks alone", {u"\r\n"}},
      {"a separator alone", {u"|"}},
  };
  // Formatted and bold, as the statement's header; a format adding nothing (the
  // statement's course tables); and that, with text set in a cell afterwards.
  const Look looks[] = {{7, true, false}, {0, false, false}, {0, false, true}};
  for (const Look& l : looks) {
    look = l;
    for (const char* body : {kPlain, kFormatted, kEmptyBelow, kBelowTable, kBelowGridTable, kInCell, kSectionEnd}) {
      for (const Case& c : texts) {
        SCOPED_TRACE(std::string(c.name) + " in " + body + " format " + std::to_string(l.format) +
                     (l.retype ? " retyped" : ""));
        const std::string two_steps = Written(body, c.texts, false);
        const std::string two_steps_outline = outline;
        EXPECT_EQ(Written(body, c.texts, true), two_steps);
        EXPECT_EQ(outline, two_steps_outline);
      }
    }
  }
}

TEST_F(InsertTableTest, ASelectionHoldingTextIsConvertedWithIt) {
  // The bookmark's text is selected: it becomes part of the table, as the two steps
  // make it.
  for (const std::u16string& text : {Courses(2), std::u16string(u"x|y")}) {
    const std::string two_steps = Written(kSectionEnd, {text}, false, true);
    EXPECT_EQ(Written(kSectionEnd, {text}, true, true), two_steps);
    EXPECT_NE(outline.find("Ends"), std::string::npos) << outline;
  }
}

}  // namespace
}  // namespace quillon::testing
