// The generated statement opened by a real office suite: LibreOffice converts it to
// PDF in headless mode and poppler's pdftotext reads the text back, which must hold
// the programme's fields, the period headers and the course rows in order. A template
// made by LibreOffice itself (converted here from a small flat ODF document) must fill
// as well as the project's own. Skipped only where LibreOffice is not installed.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/docx_files.h"
#include "support/test_database.h"
#include "worddoc/worddoc.h"

namespace quillon::testing {
namespace {

// Only the shell's exit status counts, 0 when the program is on the path; what it prints is thrown
// away.
bool HaveOffice() { return std::system("command -v soffice > /dev/null 2>&1") == 0; }

// Converts the files into `format` in their own folder, with a profile of the test's
// own (so parallel runs do not share one); fails the test when the suite fails.
void OfficeConvert(const TempFolder& dir, const std::string& format, const std::vector<std::string>& files) {
  // Working inside the folder lets the files be given by bare name and puts the results beside
  // them. The profile needs a file URL, so the folder's path must be absolute. The time limit ends
  // a conversion that hangs, and the format is quoted because a filter name can contain spaces.
  std::string command = "cd '" + dir.path() + "' && timeout 240 soffice -env:UserInstallation=file://" + dir.path() +
                        "/profile --headless --norestore --convert-to '" + format + "'";
  for (const auto& f : files) command += " '" + f + "'";
  // Both output streams go into a log in the same folder, which keeps the test's own output
  // readable.
  command += " > office.log 2>&1";
  // A failed ASSERT leaves only this function. The calling test is marked as failed but goes on to
  // its next line.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The PDF's text in the order it was written (a table cell by cell, a cell's wrapped
// lines together), every run of spaces and line breaks as one space.
std::string PdfText(const std::string& pdf) {
  std::string raw, text;
  // The "-" sends the text to the pipe instead of a file. Error messages come the same way, so
  // they end up in raw and are shown when the exit status is not 0.
  FILE* pipe = popen(("pdftotext -raw '" + pdf + "' - 2>&1").c_str(), "r");
  // Without a pipe the result is empty, and the first fragment looked for in it then fails the
  // test.
  if (pipe == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) raw.append(buffer, n);
  // pclose waits for the program and returns its status. EXPECT is used because ASSERT cannot
  // leave a function that returns a value.
  EXPECT_EQ(pclose(pipe), 0) << raw;
  for (char c : raw) {
    // The form feed stands between pages, so a phrase is found even if a page break falls inside
    // it: "Year\fTwo" becomes "Year Two".
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
    if (!space) {
      // A space is added only after a character that is not one, so leading space disappears and a
      // run shrinks to one: "\n CPD \n record" becomes "CPD record". One space may remain at the
      // end.
      text += c;
    } else if (!text.empty() && text.back() != ' ') {
      text += ' ';
    }
  }
  return text;
}

// Each fragment found after the one before it.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& fragments) {
  size_t at = 0;
  for (const std::string& f : fragments) {
    size_t found = text.find(f, at);
    ASSERT_NE(found, std::string::npos) << "\"" << f << "\" not found after offset " << at << " in:\n" << text;
    // The next search starts after this match, so a fragment listed twice must occur twice, as "14
    // Jun 2023" does for a course that starts and ends on one day. Other text between two
    // fragments is allowed.
    at = found + f.size();
  }
}

class OfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before the database is touched, and the test body then does not
    // run.
    if (!HaveOffice()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    db.Use();
    // The rows cover the variations the statement must handle. Period one has a grade, which leads
    // through cpd_grade to lookup 121, and two courses; period two has a null grade and one
    // course. Only the first course has an object, so only its name gets " - Legal knowledge"
    // added. Rows that others refer to are inserted before them.
    db.Exec(
        "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_full_desc) VALUES (101, 11, 'Hours'), "
        "(111, 12, 'In progress'), (121, 13, 'Requirement met');"
        "INSERT INTO individual (individual_ref, label_name) VALUES (1, 'Mrs Margaret Thornton');"
        "INSERT INTO location (location_ref, address1, town, postcode) VALUES (1, '14 Beech Grove', 'Harrogate', "
        "'HG2 0LB');"
        "INSERT INTO cpd_programme (programme_ref, description, unit) VALUES (1, 'CPD Scheme', 101);"
        "INSERT INTO cpd_grade (grade_ref, programme_ref, grade_lookup_ref) VALUES (1, 1, 121);"
        "INSERT INTO ind_programme (ind_prog_ref, individual_ref, programme_ref, value, start_date, end_date, "
        "status) VALUES (7, 1, 1, 11.5, '2023-04-01', '2026-03-31', 111);"
        "INSERT INTO cpd_period (period_ref, programme_ref, description) VALUES (1, 1, 'Year One'), "
        "(2, 1, 'Year Two');"
        "INSERT INTO ind_period (ind_period_ref, ind_prog_ref, period_ref, value, start_date, end_date, grade_ref) "
        "VALUES (1, 7, 1, 9.5, '2023-04-01', '2024-03-31', 1), (2, 7, 2, 2, '2024-04-01', '2025-03-31', NULL);"
        "INSERT INTO cpd_course (course_ref, description) VALUES (1, 'Employment Law'), (2, 'Hybrid Teams'), "
        "(3, 'Coaching');"
        "INSERT INTO cpd_object (object_ref, description) VALUES (1, 'Legal knowledge');"
        "INSERT INTO ind_cpd (ind_cpd_ref, ind_period_ref, course_ref, value, detail, start_date, end_date) VALUES "
        "(1, 1, 1, 6, 'Seminar', '2023-06-14', '2023-06-14'), (2, 1, 2, 3.5, 'Workshop', '2023-11-02', "
        "'2023-11-09'), (3, 2, 3, 2, 'Peer sessions', '2024-05-01', '2024-05-02');"
        "INSERT INTO cpd_source (ind_cpd_ref, object_ref) VALUES (1, 1);");
  }

  // The statement of programme 7 made from the template, as `name`.
  void Generate(const std::string& template_path, const std::string& name) {
    WordDoc doc;
    doc.DNSConnectionString = db.connection_string();
    doc.IndProgrammeRef = 7;
    // Each column's alias is the name of a bookmark in the template. The name goes in as text,
    // while the 1 under memberAddress is the location_ref whose address lines appear in the
    // document.
    Text member = u"SELECT label_name AS memberName, 1 AS memberAddress FROM individual WHERE individual_ref = 1";
    // The query has to be added before GenerateCPDDocument, which fills the bookmarks from it.
    doc.AddSqlBookMark(member);
    Text t = FromUtf8(template_path), s = FromUtf8(dir / name), none;
    // With this value the finished document carries enforced tracked-changes protection, which the
    // first test looks for in its settings.
    uint8_t protect = 0;
    // A refusal is reported with the document's own error text. As in OfficeConvert, the ASSERT
    // leaves only this helper.
    ASSERT_EQ(doc.GenerateCPDDocument(t, s, none, protect), kTrue) << ToUtf8(doc.ErrDesc);
  }

  // What the statement shows, in reading order.
  const std::vector<std::string> kStatement = {"Period Name:",
                                               "Year One",
                                               "Start:",
                                               "01 Apr 2023",
                                               "End:",
                                               "31 Mar 2024",
                                               "Value:",
                                               "9.5",
                                               "Grade:",
                                               "Requirement met",
                                               "Name",
                                               "Value",
                                               "Start",
                                               "End",
                                               "Description",
                                               "Employment Law - Legal knowledge",
                                               "6",
                                               "14 Jun 2023",
                                               "14 Jun 2023",
                                               "Seminar",
                                               "Hybrid Teams",
                                               "3.5",
                                               "02 Nov 2023",
                                               "09 Nov 2023",
                                               "Workshop",
                                               "Period Name:",
                                               "Year Two",
                                               "Start:",
                                               "01 Apr 2024",
                                               "End:",
                                               "31 Mar 2025",
                                               "Value:",
                                               "2",
                                               "Grade:",
                                               "Name",
                                               "Value",
                                               "Start",
                                               "End",
                                               "Description",
                                               "Coaching",
                                               "2",
                                               "01 May 2024",
                                               "02 May 2024",
                                               "Peer sessions"};

  // Every test runs on a new fixture object, so each has its own database and its own folder, and
  // files made by one test cannot be taken for those of another.
  TestDatabase db;
  TempFolder dir;
};

TEST_F(OfficeTest, TheStatementOpensInLibreOfficeWithItsTablesAndProtection) {
  Generate(QUILLON_CPD_TEMPLATE, "statement.docx");

  // The document's own markup: two tables a period, bold labels, the protection.
  auto xml = ReadXmlPart(dir / "statement.docx", "word/document.xml");
  // The path takes only tables directly under the body, not nested ones. The five are the
  // template's own table of programme fields at 0, then for each period a header table (1 and 3)
  // and a course table (2 and 4).
  auto tables = xml->select_nodes("/w:document/w:body/w:tbl");
  ASSERT_EQ(tables.size(), 5u);
  for (size_t header : {1u, 3u}) {
    pugi::xml_node t = tables[header].node();
    EXPECT_EQ(t.select_nodes("w:tr").size(), 3u);
    for (const char* label : {"Period Name:", "Start:", "End:", "Value:", "Grade:"}) {
      // Looks for a cell with a text piece exactly equal to the label and a bold run. The whole
      // label must lie in one piece: "Start:" split over two runs would not be found.
      std::string path = ".//w:tc[.//w:t='" + std::string(label) + "']//w:r/w:rPr/w:b";
      EXPECT_TRUE(t.select_node(path.c_str())) << label;
    }
  }
  EXPECT_EQ(tables[2].node().select_nodes("w:tr").size(), 3u);  // heading and two courses
  // The second period has a single course, so its table is the heading and one row.
  EXPECT_EQ(tables[4].node().select_nodes("w:tr").size(), 2u);
  auto settings = ReadXmlPart(dir / "statement.docx", "word/settings.xml");
  // Both attributes are needed: without enforcement the setting is present but has no effect.
  EXPECT_TRUE(settings->select_node("//w:documentProtection[@w:edit='trackedChanges'][@w:enforcement='1']"));

  // The markup above shows what was written; the conversion shows that another program can open
  // the file and lays it out in the same order.
  OfficeConvert(dir, "pdf", {"statement.docx"});
  std::vector<std::string> expected = {"Continuing Professional Development",
                                       "Mrs Margaret Thornton",
                                       "14 Beech Grove",
                                       "Harrogate",
                                       "HG2 0LB",
                                       "Programme:",
                                       "CPD Scheme",
                                       "Status:",
                                       "In progress",
                                       "Start:",
                                       "01 Apr 2023",
                                       "End:",
                                       "31 Mar 2026",
                                       "Value:",
                                       "11.5 Hours",
                                       "Periods and courses"};
  // The programme's fields come first and the periods follow, so one list, shared with the other
  // test, describes the second half.
  expected.insert(expected.end(), kStatement.begin(), kStatement.end());
  ExpectInOrder(PdfText(dir / "statement.pdf"), expected);
}

// LibreOffice writes bookmarks its own way (a point bookmark as a start without an end
// followed by a second, complete one of the same name, empty runs before them).
TEST_F(OfficeTest, ATemplateMadeByLibreOfficeFillsAsWell) {
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before LibreOffice reads it. The XML declaration must be the very first text, hence no line
  // break after the opening bracket. The memberName bookmark spans a bold and an italic run, while
  // the others mark a single point, one of them inside a table cell.
  std::ofstream(dir / "record.fodt") << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
    xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
    xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
    xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
    xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
    office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
 </office:automatic-styles>
 <office:body><office:text>
  <text:h text:outline-level="1">CPD record</text:h>
  <text:p>Member: <text:bookmark-start text:name="memberName"/><text:span text:style-name="B">[Member</text:span><text:span text:style-name="I"> name]</text:span><text:bookmark-end text:name="memberName"/></text:p>
  <text:p><text:bookmark text:name="memberAddress"/></text:p>
  <table:table table:name="Fields"><table:table-column table:number-columns-repeated="2"/>
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>Programme</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p><text:bookmark text:name="programmeName"/></text:p></table:table-cell>
   </table:table-row>
  </table:table>
  <text:p>Statement:</text:p>
  <text:p><text:bookmark text:name="CPDStatement"/></text:p>
  <text:p>End of statement.</text:p>
 </office:text></office:body>
</office:document>
)";
  // The part after the colon names the export filter, which makes a Word template out of the ODF
  // source.
  OfficeConvert(dir, "dotx:MS Word 2007 XML Template", {"record.fodt"});
  // Makes sure that the bookmark survived the conversion. Otherwise a statement missing later
  // would look like a fault in filling the template.
  ASSERT_NE(ReadZip(dir / "record.dotx")["word/document.xml"].find("w:name=\"CPDStatement\""), std::string::npos);
  Generate(dir / "record.dotx", "record.docx");
  OfficeConvert(dir, "pdf", {"record.docx"});
  const std::string text = PdfText(dir / "record.pdf");
  // "Member: " and the name form one fragment, so the name must stand in the paragraph of the
  // bookmark and not in a new one. The address lines must come before the table that follows their
  // bookmark.
  std::vector<std::string> expected = {"CPD record",     "Member: Mrs Margaret Thornton",
                                       "14 Beech Grove", "Harrogate",
                                       "HG2 0LB",        "Programme",
                                       "CPD Scheme",     "Statement:"};
  expected.insert(expected.end(), kStatement.begin(), kStatement.end());
  // The closing paragraph must come after the last course, which shows that the tables were
  // inserted at the bookmark and not added at the end of the document.
  expected.push_back("End of statement.");
  ExpectInOrder(text, expected);
  // The placeholder text inside the bookmark must be replaced, not kept beside the name.
  EXPECT_EQ(text.find("[Member"), std::string::npos);
}

}  // namespace
}  // namespace quillon::testing
