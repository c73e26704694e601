// WordDoc: the bookmark statements, the CPD statement at its bookmark, the address
// text, and what a failed run leaves (nothing open, ErrNo and ErrDesc, the operator's
// message). Saved documents are read back raw.
#include "worddoc/worddoc.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "host/registry.h"
#include "platform/db/client.h"
#include "platform/db/testing.h"
#include "platform/docx_files.h"
#include "platform/system_log.h"
#include "platform/testing.h"
#include "support/test_database.h"

namespace quillon::testing {
namespace {

const std::string kTemplate = QUILLON_CPD_TEMPLATE;

// The lines after the template's "Periods and courses" heading.
std::vector<std::string> Statement(const std::string& path) {
  std::vector<std::string> lines = BodyLines(path);
  auto at = std::find(lines.begin(), lines.end(), "Periods and courses");
  // An EXPECT, as a fatal assertion cannot be used in a function that returns a value. Without the
  // heading the whole body is returned, so the caller's comparison also fails and prints what was
  // there.
  EXPECT_NE(at, lines.end());
  return at == lines.end() ? lines : std::vector<std::string>(at + 1, lines.end());
}

// Gives each test a database holding one programme entry (7), a folder of its own and a connected
// WordDoc. Tests add periods and courses with Period and Course, then set IndProgrammeRef
// themselves, because several cases need it left unset.
class WordDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.Use();
    doc.DNSConnectionString = db.connection_string();
    // The references chain together: unit 101 makes the programme's value read "11.5 Hours",
    // status 111 reads "In progress", and grade 1 leads through lookup 121 to "Requirement met".
    // The programme entry's own grade is NULL, so its Grade cell is expected empty while a period
    // can still have one.
    db.Exec(
        "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_full_desc) VALUES (101, 11, 'Hours'), "
        "(111, 12, 'In progress'), (121, 13, 'Requirement met');"
        "INSERT INTO cpd_programme (programme_ref, description, unit) VALUES (1, 'CPD Scheme', 101);"
        "INSERT INTO cpd_grade (grade_ref, programme_ref, grade_lookup_ref) VALUES (1, 1, 121);"
        "INSERT INTO ind_programme (ind_prog_ref, individual_ref, programme_ref, value, start_date, end_date, status, "
        "grade_ref) VALUES (7, 1, 1, 11.5, '2023-04-01', '2026-03-31', 111, NULL);");
  }
  // A test may have installed a destination that writes to one of its local variables, so it must
  // not outlive the test.
  void TearDown() override { system_log::SetDestinationForTesting(nullptr); }

  // One reference serves as both period_ref and ind_period_ref, and the value is that reference
  // with a 0 after it: Period(1, ...) has the value 10, Period(2, ...) 20. The grade goes into the
  // SQL unquoted, so "NULL" stores a real NULL. Descriptions are not escaped and must hold no
  // single quote.
  void Period(int ref, const std::string& desc, const std::string& start, const std::string& end,
              const std::string& grade = "1") {
    const std::string r = std::to_string(ref);
    db.Exec("INSERT INTO cpd_period (period_ref, programme_ref, description) VALUES (" + r + ", 1, '" + desc + "');" +
            "INSERT INTO ind_period (ind_period_ref, ind_prog_ref, period_ref, value, start_date, end_date, grade_ref) "
            "VALUES (" +
            r + ", 7, " + r + ", " + r + "0, '" + start + "', '" + end + "', " + grade + ");");
  }
  // The reference is used for the course, its entry in the period and its objective, so each call
  // needs a new one. The value is unquoted SQL, the other texts are quoted but not escaped.
  void Course(int ref, int period, const std::string& desc, const std::string& value, const std::string& detail,
              const std::string& start, const std::string& end, const std::string& objective = "") {
    const std::string r = std::to_string(ref);
    db.Exec("INSERT INTO cpd_course (course_ref, description) VALUES (" + r + ", '" + desc + "');" +
            "INSERT INTO ind_cpd (ind_cpd_ref, ind_period_ref, course_ref, value, detail, start_date, end_date) "
            "VALUES (" +
            r + ", " + std::to_string(period) + ", " + r + ", " + value + ", '" + detail + "', '" + start + "', '" +
            end + "');");
    // Without an objective no cpd_object or cpd_source row exists, and the course's name is
    // expected alone, as in "Coaching"; with one it is "Law - Keep current".
    if (!objective.empty()) {
      db.Exec("INSERT INTO cpd_object (object_ref, description) VALUES (" + r + ", '" + objective + "');" +
              "INSERT INTO cpd_source (ind_cpd_ref, object_ref) VALUES (" + r + ", " + r + ");");
    }
  }
  Boolean Generate(const std::string& template_path, const std::string& save_name) {
    // The empty connection string leaves the one given in SetUp in use. A test that needs another
    // protection type or connection calls GenerateCPDDocument itself.
    Text t = FromUtf8(template_path), s = FromUtf8(dir / save_name), none;
    uint8_t protect = 0;
    return doc.GenerateCPDDocument(t, s, none, protect);
  }
  // A template of the given body (see WriteDocx).
  std::string Template(const std::string& body) {
    // The file name is fixed, so a second call within a test replaces the first template.
    WriteDocx(dir / "own.dotx", body);
    return dir / "own.dotx";
  }

  // Members are destroyed in reverse order: the WordDoc goes before the folder and the database it
  // works with.
  TestDatabase db;
  TempFolder dir;
  WordDoc doc;
};

// BodyLines gives a table as one line in brackets, with " | " between cells and " / " between
// rows. These are the headers for Period(1, "Year 1", ...) with the default grade and Period(2,
// "Year 2", ...) with a NULL one, whose last cell is therefore empty.
const char kHeader1[] =
    "[Period Name: | Year 1 / Start: | 01 Apr 2023 | End: | 31 Mar 2024 / Value: | 10 | Grade: | Requirement met]";
const char kHeader2[] = "[Period Name: | Year 2 / Start: | 01 Apr 2024 | End: | 31 Mar 2025 / Value: | 20 | Grade: | ]";

TEST_F(WordDocTest, WritesEachPeriodsHeaderAndCourseTableInDateOrder) {
  // Year 2 goes in before Year 1, and the November course before the June one, so the expected
  // date order cannot come from the order of insertion.
  Period(2, "Year 2", "2024-04-01", "2025-03-31", "NULL");
  Period(1, "Year 1", "2023-04-01", "2024-03-31");
  Course(3, 2, "Coaching", "2", "Peer sessions", "2024-05-01", "2024-05-02");
  Course(2, 1, "Teams", "3.5", "Workshop", "2023-11-02", "2023-11-09", "Develop leadership");
  Course(1, 1, "Law", "6", "Seminar", "2023-06-14", "2023-06-14", "Keep current");
  Course(4, 2, "Ethics", "1", "Reading", "2024-06-01", "2024-06-01");
  doc.IndProgrammeRef = 7;
  ASSERT_EQ(Generate(kTemplate, "cpd.docx"), kTrue) << ToUtf8(doc.ErrDesc);
  // The empty strings are the paragraphs around the tables. They matter: a table placed directly
  // below another would have its rows joined to it.
  EXPECT_EQ(
      Statement(dir / "cpd.docx"),
      (std::vector<std::string>{
          "", kHeader1, "",
          "[Name | Value | Start | End | Description / Law - Keep current | 6 | 14 Jun 2023 | 14 Jun 2023 | "
          "Seminar / Teams - Develop leadership | 3.5 | 02 Nov 2023 | 09 Nov 2023 | Workshop]",
          "", kHeader2, "",
          "[Name | Value | Start | End | Description / Coaching | 2 | 01 May 2024 | 02 May 2024 | Peer sessions / "
          "Ethics | 1 | 01 Jun 2024 | 01 Jun 2024 | Reading]",
          ""}));
  // The programme's fields in the template's bookmarks (no grade: empty).
  std::vector<std::string> lines = BodyLines(dir / "cpd.docx");
  EXPECT_EQ(
      lines[4],
      "[Programme: | CPD Scheme / Status: | In progress / Grade: |  / Start: | 01 Apr 2023 / End: | 31 Mar 2026 / "
      "Value: | 11.5 Hours]");

  auto xml = ReadXmlPart(dir / "cpd.docx", "word/document.xml");
  auto tables = xml->select_nodes("/w:document/w:body/w:tbl");
  // Fatal, because the tables are indexed by position from here on: 0 is the template's, 1 and 2
  // are the first period's header and courses, 3 and 4 the second's.
  ASSERT_EQ(tables.size(), 5u);  // the template's own, then two of each period
  pugi::xml_node header = tables[1].node();
  // True only when the cell has at least one run and each of its runs is bold. An empty cell gives
  // false, so a false result says something about formatting only where the cell holds text. Rows
  // and columns count from 1, as in XPath.
  const auto bold = [&](int row, int column) {
    std::string path = "w:tr[" + std::to_string(row) + "]/w:tc[" + std::to_string(column) + "]//w:r";
    auto runs = header.select_nodes(path.c_str());
    bool all = !runs.empty();
    for (auto r : runs) all = all && r.node().child("w:rPr").child("w:b");
    return all;
  };
  // The labels stand in the odd columns and are bold; the values beside them in the even columns
  // are not. Cell (3, 4) holds the grade, so it has text to check.
  for (auto [row, column] : {std::pair{1, 1}, {2, 1}, {2, 3}, {3, 1}, {3, 3}}) EXPECT_TRUE(bold(row, column));
  for (auto [row, column] : {std::pair{1, 2}, {2, 2}, {2, 4}, {3, 2}, {3, 4}}) EXPECT_FALSE(bold(row, column));
  // Format 0: neither table has borders; the course table's heading is not bold.
  EXPECT_EQ(tables[2].node().select_nodes("w:tblPr/w:tblBorders/*[@w:val='none']").size(), 6u);
  EXPECT_FALSE(tables[2].node().select_node(".//w:b"));
  // Protection omitted: revisions only.
  auto settings = ReadXmlPart(dir / "cpd.docx", "word/settings.xml");
  EXPECT_TRUE(settings->select_node("//w:documentProtection[@w:edit='trackedChanges'][@w:enforcement='1']"));
}

TEST_F(WordDocTest, AProgrammeWithoutCourseEntriesGetsTheHeadingRowAlone) {
  Period(1, "Year 1", "2023-04-01", "2024-03-31");  // a period without courses is not shown
  doc.IndProgrammeRef = 7;
  ASSERT_EQ(Generate(kTemplate, "cpd.docx"), kTrue) << ToUtf8(doc.ErrDesc);
  EXPECT_EQ(Statement(dir / "cpd.docx"),
            (std::vector<std::string>{"", "[Name | Value | Start | End | Description]", ""}));
}

// The two formats go through one object: -3 is replaced by 0 in the property itself, not just for
// the run, while 16 is kept and must take effect on the second pass.
TEST_F(WordDocTest, ANegativeTableFormatBecomesNone) {
  Period(1, "Year 1", "2023-04-01", "2024-03-31");
  Course(1, 1, "Law", "6", "Seminar", "2023-06-14", "2023-06-14");
  doc.IndProgrammeRef = 7;
  for (int16_t format : {int16_t{-3}, int16_t{16}}) {
    SCOPED_TRACE(format);
    doc.WordTableFormat = format;
    ASSERT_EQ(Generate(kTemplate, "cpd.docx"), kTrue) << ToUtf8(doc.ErrDesc);
    EXPECT_EQ(doc.WordTableFormat, format < 0 ? 0 : format);
    auto xml = ReadXmlPart(dir / "cpd.docx", "word/document.xml");
    auto course = xml->select_nodes("/w:document/w:body/w:tbl")[2].node();
    // The count is of border elements of a table: four outer sides and two inner ones. Format 16
    // draws all 6 as single lines; the replaced format 0 draws none of them.
    EXPECT_EQ(course.select_nodes("w:tblPr/w:tblBorders/*[@w:val='single']").size(), format < 0 ? 0u : 6u);
    auto header = xml->select_nodes("/w:document/w:body/w:tbl")[1].node();
    EXPECT_EQ(header.select_nodes("w:tblPr/w:tblBorders/*[@w:val='none']").size(), 6u);  // headers always format 0
  }
}

TEST_F(WordDocTest, FillsBookmarksFromTheFirstRowOfEachStatement) {
  db.Exec(
      "INSERT INTO location (location_ref, building_number, building_name, address1, town, postcode) VALUES "
      "(5, '12', 'Rose Cottage', 'High Street', 'Leeds', 'LS1 1AA');"
      "INSERT INTO individual (individual_ref, label_name, surname) VALUES (1, '  Mrs Thornton ', 'Thornton'), "
      "(2, 'Mr Hughes', 'Hughes');");
  // A bookmark is filled by the column of the same name. memberAddress is special: its value is
  // taken as a location reference, here 5, and the location's address is written.
  const std::string own = Template(
      "<w:p><w:bookmarkStart w:id=\"1\" w:name=\"memberName\"/><w:bookmarkEnd w:id=\"1\"/></w:p>"
      "<w:p><w:bookmarkStart w:id=\"2\" w:name=\"memberAddress\"/><w:bookmarkEnd w:id=\"2\"/></w:p>"
      "<w:p><w:bookmarkStart w:id=\"3\" w:name=\"surname\"/><w:bookmarkEnd w:id=\"3\"/></w:p>");
  // The query gives two rows, of which only the first may be used, so the ORDER BY decides the
  // result. The first label has spaces around it that must be trimmed, and the third column has no
  // bookmark in the template, which must not make the run fail.
  Text names =
      u"SELECT label_name AS memberName, 5 AS memberAddress, 'x' AS notInTheTemplate FROM individual ORDER "
      u"BY individual_ref";
  Text surname = u"SELECT surname FROM individual WHERE individual_ref = 2";
  doc.AddSqlBookMark(names);
  doc.AddSqlBookMark(surname);
  // The statements stay: a second run on the same object fills the same way.
  for (const char* save : {"first.docx", "second.docx"}) {
    SCOPED_TRACE(save);
    ASSERT_EQ(Generate(own, save), kTrue) << ToUtf8(doc.ErrDesc);
    // Three bookmarked paragraphs become five lines, since the address's line breaks start new
    // paragraphs: one line for number, name and street, then town and postcode.
    EXPECT_EQ(BodyLines(dir / save),
              (std::vector<std::string>{"Mrs Thornton", "12 Rose Cottage High Street", "Leeds", "LS1 1AA", "Hughes"}));
  }
}

TEST_F(WordDocTest, ElevenStatementsAreStoredAndTheTwelfthRefused) {
  const std::string own = Template("<w:p><w:bookmarkStart w:id=\"1\" w:name=\"n\"/><w:bookmarkEnd w:id=\"1\"/></w:p>");
  // The statements return "0" to "10" and all fill the same bookmark. Reading "10" at the end
  // therefore shows both that they run in the order they were added and that a later text replaces
  // the earlier one instead of following it.
  for (int k = 0; k < WordDoc::kBookmarkSlots; ++k) {
    Text sql = u"SELECT '" + DecimalText(k) + u"' AS n";
    doc.AddSqlBookMark(sql);
  }
  Text twelfth = u"SELECT 'twelfth' AS n";
  // The refusal is an exception to the caller, not an ErrNo entry, and the statements already
  // stored stay usable, as the run after it shows.
  EXPECT_EQ(ExpectError([&] { doc.AddSqlBookMark(twelfth); }).number(), errors::kSubscriptOutOfRange);
  ASSERT_EQ(Generate(own, "out.docx"), kTrue);
  EXPECT_EQ(BodyLines(dir / "out.docx"), std::vector<std::string>{"10"});  // the eleventh ran last
}

TEST_F(WordDocTest, WithoutTheStatementBookmarkTheRestIsStillDoneAndFalseReturned) {
  db.Exec("INSERT INTO individual (individual_ref, label_name) VALUES (1, 'Mrs Thornton');");
  // This template has the name's bookmark but no place for the statement, while IndProgrammeRef
  // asks for one.
  const std::string own =
      Template("<w:p><w:bookmarkStart w:id=\"1\" w:name=\"memberName\"/><w:bookmarkEnd w:id=\"1\"/></w:p>");
  Text names = u"SELECT label_name AS memberName FROM individual";
  doc.AddSqlBookMark(names);
  doc.IndProgrammeRef = 7;
  // Set beforehand to show that a false result of this kind is not an error of the run: both texts
  // must come through untouched, neither overwritten nor cleared at the start.
  doc.ErrNo = u"earlier";
  doc.ErrDesc = u"kept";
  EXPECT_EQ(Generate(own, "out.docx"), kFalse);
  EXPECT_EQ(BodyLines(dir / "out.docx"), std::vector<std::string>{"Mrs Thornton"});
  EXPECT_EQ(doc.ErrNo, u"earlier");
  EXPECT_EQ(doc.ErrDesc, u"kept");
}

TEST_F(WordDocTest, WithoutAProgrammeNothingIsRead) {
  // The count belongs to the calling thread, so both readings are taken on the thread that makes
  // the run. IndProgrammeRef is left unset and no bookmark statement is added, so no SQL at all
  // may be sent.
  const int64_t before = db::ThreadStatementCount();
  ASSERT_EQ(Generate(kTemplate, "out.docx"), kTrue);
  EXPECT_EQ(db::ThreadStatementCount(), before);
  EXPECT_EQ(Statement(dir / "out.docx"), std::vector<std::string>{""});
}

TEST_F(WordDocTest, AFailedRunReportsItsErrorAndLeavesNothingOpen) {
  Period(1, "Year 1", "2023-04-01", "2024-03-31");
  Course(1, 1, "Law", "6", "Seminar", "2023-06-14", "2023-06-14");
  // Programme entry 8 leads to period reference 40000, above the 16-bit limit of 32767. It has a
  // course entry because a period without courses is not shown. That entry uses course 1, which
  // the Course call above must have made first.
  db.Exec(
      "INSERT INTO cpd_period (period_ref, programme_ref, description) VALUES (40000, 1, 'Too far');"
      "INSERT INTO ind_period (ind_period_ref, ind_prog_ref, period_ref, start_date) VALUES (9, 8, 40000, "
      "'2023-01-01');"
      "INSERT INTO ind_cpd (ind_cpd_ref, ind_period_ref, course_ref) VALUES (9, 9, 1);"
      "INSERT INTO ind_programme (ind_prog_ref, programme_ref, status) VALUES (8, 1, 111);");
  // Each case may change the new object and the template path before the run, and names the error
  // number that ErrNo must then hold.
  struct Case {
    std::string what;
    std::function<void(WordDoc&, std::string&)> arrange;
    int32_t number;
  } cases[] = {
      {"a missing template", [&](WordDoc&, std::string& t) { t = dir / "missing.dotx"; }, errors::kFileNotFound},
      {"an address column holding Null",
       [](WordDoc& d, std::string&) {
         Text sql = u"SELECT NULL AS memberAddress";
         d.AddSqlBookMark(sql);
       },
       errors::kInvalidUseOfNull},
      {"an address column holding text",
       [](WordDoc& d, std::string&) {
         Text sql = u"SELECT 'High Street' AS memberAddress";
         d.AddSqlBookMark(sql);
       },
       errors::kTypeMismatch},
      {"a period reference beyond 16 bits", [](WordDoc& d, std::string&) { d.IndProgrammeRef = 8; }, errors::kOverflow},
      {"a table format the word processor does not have",
       [](WordDoc& d, std::string&) {
         d.IndProgrammeRef = 7;
         d.WordTableFormat = 99;
       },
       errors::kInvalidProcedureCall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case, so that neither a bookmark statement nor an ErrNo of the
    // previous case can affect this one.
    WordDoc d;
    d.DNSConnectionString = db.connection_string();
    std::string template_path = kTemplate;
    c.arrange(d, template_path);
    Text t = FromUtf8(template_path), s = FromUtf8(dir / "failed.docx"), none;
    uint8_t protect = 0;
    // Errors inside the run are caught and reported through false, ErrNo as decimal text and
    // ErrDesc; this call does not throw. All cases share one save path, so a file written by any
    // of them would show in the check below.
    EXPECT_EQ(d.GenerateCPDDocument(t, s, none, protect), kFalse);
    EXPECT_EQ(d.ErrNo, DecimalText(c.number));
    EXPECT_FALSE(d.ErrDesc.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "failed.docx"));
    // The run's document was released: nothing is open to fill.
    Text name = u"memberName", value = u"x";
    EXPECT_EQ(ExpectError([&] { d.AddBookmarkField(name, value); }).number(), errors::kObjectVariableNotSet);
  }
  // A protection type out of range fails in the protecting step, before any save.
  Text t = FromUtf8(kTemplate), s = FromUtf8(dir / "failed.docx"), none;
  // The fixture's object has no programme and no bookmark statements here, so the protection type
  // is the only thing that can fail.
  uint8_t protect = 4;
  EXPECT_EQ(doc.GenerateCPDDocument(t, s, none, protect), kFalse);
  EXPECT_EQ(doc.ErrNo, u"5");
  // A statement the database refuses: its own error number and text.
  WordDoc bad;
  // The protection type is still the invalid 4, yet the error must name the table: the bookmark
  // statements run before the protecting step. The connection string is passed as an argument to
  // an object that had none, and it stays stored there although the run fails.
  Text sql = u"SELECT missing_column FROM nowhere";
  bad.AddSqlBookMark(sql);
  Text cs = db.connection_string();
  EXPECT_EQ(bad.GenerateCPDDocument(t, s, cs, protect), kFalse);
  EXPECT_EQ(bad.DNSConnectionString, cs);
  EXPECT_NE(ToUtf8(bad.ErrDesc).find("nowhere"), std::string::npos) << ToUtf8(bad.ErrDesc);
}

TEST_F(WordDocTest, AFailedSaveIsTheOperatorsMessageAndFalse) {
  std::vector<std::string> log;
  // The destination writes to a local vector, which TearDown lets go of by resetting the
  // destination.
  system_log::SetDestinationForTesting([&log](const std::string& entry) { log.push_back(entry); });
  doc.ErrNo = u"earlier";
  Text t = FromUtf8(kTemplate), s = FromUtf8(dir / "no/such/folder/cpd.docx"), none;
  uint8_t protect = 3;
  EXPECT_EQ(doc.GenerateCPDDocument(t, s, none, protect), kFalse);
  EXPECT_EQ(doc.ErrNo, u"earlier");  // the save's failure is handled, not the run's
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "quillon: Word Error: 76 - Path not found: " + dir / "no/such/folder/cpd.docx");
  Text name = u"memberName", value = u"x";
  // A failed save must release the document just as a failed run does.
  EXPECT_EQ(ExpectError([&] { doc.AddBookmarkField(name, value); }).number(), errors::kObjectVariableNotSet);
}

// Without a system log to take it, the operator's message is a line on standard error
// (the command's own process, so the test's log destination is not in the way).
TEST_F(WordDocTest, TheOperatorsMessageReachesStandardErrorWithoutASystemLog) {
  const std::string save = dir / "no/such/folder/cpd.docx";
  // The order of the redirections matters: standard error is first joined to the pipe, then
  // standard output alone is discarded. The other way round both would be discarded and nothing
  // could be read. The single quotes keep paths with spaces whole.
  const std::string command = "QUILLON_OPERATOR_LOG=stderr '" + std::string(QUILLON_CLI_PATH) +
                              "' call quillon.WordDoc GenerateCPDDocument '" + kTemplate + "' '" + save +
                              "' 2>&1 >/dev/null";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string err;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, child) != nullptr) err += buffer;
  pclose(child);
  // An exact match, so the message must be the only thing on standard error and end with one line
  // break.
  EXPECT_EQ(err, "quillon: Word Error: 76 - Path not found: " + save + "\n");
}

TEST_F(WordDocTest, OptionsFieldsAndSavingStepByStep) {
  // The steps of a run, taken singly: SetOptions opens a document from the template,
  // AddBookmarkField fills it, and ClearOptions protects, saves and releases it. Before the first
  // and after the last, the other calls raise kObjectVariableNotSet.
  Text name = u"memberName", value = u"Mrs Thornton", missing = u"nowhere", save = FromUtf8(dir / "steps.docx");
  uint8_t read_only = 3;
  EXPECT_EQ(ExpectError([&] { doc.AddBookmarkField(name, value); }).number(), errors::kObjectVariableNotSet);
  EXPECT_EQ(ExpectError([&] { doc.ClearOptions(save, read_only); }).number(), errors::kObjectVariableNotSet);
  Text t = FromUtf8(kTemplate);
  EXPECT_EQ(doc.SetOptions(t), kTrue);
  EXPECT_EQ(doc.AddBookmarkField(name, value), kTrue);
  // An unknown bookmark is answered with false, not an exception, and the document stays open for
  // the next step.
  EXPECT_EQ(doc.AddBookmarkField(missing, value), kFalse);
  EXPECT_EQ(doc.ClearOptions(save, read_only), kTrue);
  EXPECT_EQ(BodyLines(dir / "steps.docx")[1], "Mrs Thornton");
  auto settings = ReadXmlPart(dir / "steps.docx", "word/settings.xml");
  EXPECT_TRUE(settings->select_node("//w:documentProtection[@w:edit='readOnly']"));
  EXPECT_EQ(ExpectError([&] { doc.AddBookmarkField(name, value); }).number(), errors::kObjectVariableNotSet);
}

TEST_F(WordDocTest, ALineBreakInACourseStaysInItsCell) {
  Period(1, "Year 1", "2023-04-01", "2024-03-31");
  Course(1, 1, "Law", "6", "First line\r\nsecond line", "2023-06-14", "2023-06-14");
  doc.IndProgrammeRef = 7;
  ASSERT_EQ(Generate(kTemplate, "cpd.docx"), kTrue) << ToUtf8(doc.ErrDesc);
  auto xml = ReadXmlPart(dir / "cpd.docx", "word/document.xml");
  auto course = xml->select_nodes("/w:document/w:body/w:tbl")[2].node();
  // The heading and one course. Taken as a row's end, the break in the value would have made a
  // third row.
  EXPECT_EQ(course.select_nodes("w:tr").size(), 2u);
  // The predicates are on the same run: both lines and the break between them must be in a single
  // w:r.
  EXPECT_TRUE(course.select_node("w:tr[2]/w:tc[5]//w:r[w:t='First line'][w:br][w:t='second line']"));
}

// The cells of every table are split where the statement puts them, never at a
// character of a value: a "|" in a period's or a course's text stays in its cell.
TEST_F(WordDocTest, ABarInAValueStaysInItsCell) {
  // Bars are put in each kind of text that reaches the tables here: the period's description, and
  // the course's description, detail and objective. A split at one of them would raise the cell
  // counts below above 2 and 5.
  Period(1, "Year 1 | part one", "2023-04-01", "2024-03-31");
  Course(1, 1, "Law | ethics", "6", "Detail|more", "2023-06-14", "2023-06-14", "Aim | two");
  doc.IndProgrammeRef = 7;
  ASSERT_EQ(Generate(kTemplate, "cpd.docx"), kTrue) << ToUtf8(doc.ErrDesc);
  auto xml = ReadXmlPart(dir / "cpd.docx", "word/document.xml");
  const auto header = xml->select_node("//w:tbl[.//w:t='Period Name:']").node();
  EXPECT_EQ(header.select_nodes("w:tr[1]/w:tc").size(), 2u);
  EXPECT_TRUE(header.select_node("w:tr[1]/w:tc[2]//w:t[.='Year 1 | part one']"));
  const auto course = xml->select_node("//w:tbl[.//w:t='Description']").node();
  for (const char* row : {"w:tr[1]/w:tc", "w:tr[2]/w:tc"}) EXPECT_EQ(course.select_nodes(row).size(), 5u) << row;
  EXPECT_TRUE(course.select_node("w:tr[2]/w:tc[1]//w:t[.='Law | ethics - Aim | two']"));
  EXPECT_TRUE(course.select_node("w:tr[2]/w:tc[5]//w:t[.='Detail|more']"));
}

TEST_F(WordDocTest, ReturnsTheAddressOfALocation) {
  // Number, name and first address line share one line, joined by spaces. NULL, an empty string
  // (location 3) and spaces alone (the number and second address line of location 4) all count as
  // absent and leave neither a gap nor a delimiter.
  db.Exec(
      "INSERT INTO location (location_ref, building_number, building_name, address1, address2, town, county, "
      "postcode, country) VALUES "
      "(1, '12', 'Rose Cottage', 'High Street', NULL, 'Leeds', NULL, 'LS1 1AA', NULL),"
      "(2, NULL, 'Rose Cottage', NULL, NULL, NULL, NULL, NULL, NULL),"
      "(3, '12', NULL, '', 'Bramhall', 'Stockport', NULL, NULL, NULL),"
      "(4, '  ', '  Mill House', '  Mill Lane  ', '   ', 'York ', NULL, 'YO1 7HH', 'United Kingdom'),"
      "(5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);");
  struct Case {
    int32_t ref;
    std::u16string delimiter, address;
  } cases[] = {
      {1, u"\r\n", u"12 Rose Cottage High Street\r\nLeeds\r\nLS1 1AA"},
      {2, u"\r\n", u"Rose Cottage"},
      // Without a first address line the building part ends its own line.
      {3, u", ", u"12, Bramhall, Stockport"},
      // Leading spaces go, trailing ones stay.
      {4, u"\r\n", u"Mill House Mill Lane  \r\nYork \r\nYO1 7HH\r\nUnited Kingdom"},
      {5, u"\r\n", u""},
      {99, u"\r\n", u""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.ref);
    Text none;
    EXPECT_EQ(doc.ReturnAddress(c.ref, c.delimiter, none).ToText(), c.address);
  }
  // A connection string given becomes the object's own.
  WordDoc other;
  int32_t ref = 1;
  Text delimiter = u"/", cs = db.connection_string();
  EXPECT_EQ(other.ReturnAddress(ref, delimiter, cs).ToText(), u"12 Rose Cottage High Street/Leeds/LS1 1AA");
  EXPECT_EQ(other.DNSConnectionString, cs);
  Text empty;
  // With no connection string stored or passed, the error reaches the caller as an exception,
  // unlike GenerateCPDDocument, which turns its errors into false and ErrNo.
  WordDoc unconnected;
  EXPECT_THROW(unconnected.ReturnAddress(ref, delimiter, empty), Error);
}

TEST_F(WordDocTest, DatesReadInTheServersStyle106) {
  auto connection = db::Open(db.connection_string());
  // Style 106 is day, short month name and year: "05 Mar 2009" fills the 11 characters exactly and
  // the time is dropped. NULL stays NULL, a length cuts the text ("abcdef" to "abc"), and text
  // that is no date passes through unchanged despite the style.
  auto row = connection->Execute(
      u"SELECT CONVERT(varchar(11), '2009-03-05 14:30:00', 106) AS d, CONVERT(varchar(11), NULL, 106) AS n, "
      u"CONVERT(varchar(3), 'abcdef') AS cut, CONVERT(varchar, 'same', 106) AS plain, CONVERT(int, '42') AS i",
      {});
  ASSERT_TRUE(row->Next());
  EXPECT_EQ(row->Value(u"d").ToText(), u"05 Mar 2009");
  EXPECT_TRUE(row->Value(u"n").IsNull());
  EXPECT_EQ(row->Value(u"cut").ToText(), u"abc");
  EXPECT_EQ(row->Value(u"plain").ToText(), u"same");
  EXPECT_EQ(row->Value(u"i").ToLong(), 42);
  // Execute and Next are in one expression, so the check holds whether the conversion fails on
  // executing or on fetching the row.
  EXPECT_THROW(connection->Execute(u"SELECT CONVERT(int, 'abc')", {})->Next(), Error);
}

// Objects on several threads at once share nothing: each run makes its own document.
TEST_F(WordDocTest, ObjectsOnSeveralThreadsMakeTheirOwnDocuments) {
  Period(1, "Year 1", "2023-04-01", "2024-03-31");
  Course(1, 1, "Law", "6", "Seminar", "2023-06-14", "2023-06-14");
  std::vector<std::thread> threads;
  std::atomic<int> made{0};
  for (int k = 0; k < 4; ++k) {
    // The thread's number is captured by value, since the loop goes on changing k while the
    // threads run. The rest is captured by reference, which is sound because the threads are
    // joined before any of it goes out of scope.
    threads.emplace_back([&, k] {
      WordDoc d;
      d.DNSConnectionString = db.connection_string();
      d.IndProgrammeRef = 7;
      Text name = u"SELECT 'Member " + DecimalText(k) + u"' AS memberName";
      d.AddSqlBookMark(name);
      Text t = FromUtf8(kTemplate), s = FromUtf8(dir / ("thread" + std::to_string(k) + ".docx")), none;
      uint8_t protect = 0;
      // Each successful run adds 1, so 4 threads with 3 runs make 12. Results are only counted
      // here; the files are examined after the join.
      for (int run = 0; run < 3; ++run) made += d.GenerateCPDDocument(t, s, none, protect).IsTrue();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(made.load(), 12);
  for (int k = 0; k < 4; ++k) {
    const std::string path = dir / ("thread" + std::to_string(k) + ".docx");
    EXPECT_EQ(BodyLines(path)[1], "Member " + std::to_string(k));
    EXPECT_EQ(Statement(path)[1], kHeader1);
  }
}

TEST_F(WordDocTest, PagesReachItByIdentifierWithOptionalArgumentsLeftOut) {
  Period(1, "Year 1", "2023-04-01", "2024-03-31");
  Course(1, 1, "Law", "6", "Seminar", "2023-06-14", "2023-06-14");
  host::Registry& registry = host::Registry::Instance();
  ObjectRef object = registry.Create("quillon.WordDoc");
  host::Arguments put{Variant(db.connection_string())};
  // The name is in lower case on purpose: members are found without regard to case.
  registry.Invoke(object, "dnsconnectionstring", host::kPropertyPut, put);
  host::Arguments ref{Variant(int32_t{7})};
  registry.Invoke(object, "IndProgrammeRef", host::kPropertyPut, ref);
  // Only the template and the save path are given; the connection string and the protection type
  // are left to their defaults.
  host::Arguments args{Variant(FromUtf8(kTemplate)), Variant(FromUtf8(dir / "page.docx"))};
  EXPECT_EQ(registry.Invoke(object, "GenerateCPDDocument", host::kMethod, args).ToText(), u"True");
  EXPECT_EQ(Statement(dir / "page.docx")[1], kHeader1);
  host::Arguments none;
  EXPECT_EQ(registry.Invoke(object, "ErrNo", host::kPropertyGet, none).ToText(), u"");
}

// The statement's every part, byte for byte, as recorded in cpd-statement-expected/ (a
// change to the engine that alters a byte of what it writes shows here, part by part).
// The programme has a period with a grade and one without, an objective, a line break
// and a "|" in values, letters outside ASCII, a table format with borders, shading and a
// bold heading, and read-only protection. After an intended change of the output, run
// the case with QUILLON_WRITE_EXPECTED=1 to record the new parts, and read their diff.
TEST_F(WordDocTest, TheStatementsPartsAreAsRecorded) {
  Period(1, "Year 1", "2023-04-01", "2024-03-31");
  Period(2, "Year 2 | extra", "2024-04-01", "2025-03-31", "NULL");
  Course(1, 1, "Law", "6", "Seminar on the new rules", "2023-06-14", "2023-06-14", "Keep current");
  Course(2, 1, "Teams", "3.5", "First line\r\nsecond line", "2023-11-02", "2023-11-09");
  Course(3, 2, "Caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9 writing", "2", "Peer | sessions", "2024-05-01", "2024-05-02",
         "Develop leadership");
  doc.IndProgrammeRef = 7;
  doc.WordTableFormat = 7;
  Text member = u"SELECT 'Mrs Margaret Thornton' AS memberName";
  doc.AddSqlBookMark(member);
  Text t = FromUtf8(kTemplate), s = FromUtf8(dir / "recorded.docx"), none;
  uint8_t read_only = 3;
  ASSERT_EQ(doc.GenerateCPDDocument(t, s, none, read_only), kTrue) << ToUtf8(doc.ErrDesc);

  // Found from this source file's own path, so the test needs the source tree at that path when it
  // runs, not just when it is built.
  const std::filesystem::path expected = std::filesystem::path(__FILE__).parent_path() / "cpd-statement-expected";
  const std::map<std::string, std::string> parts = ReadZip(dir / "recorded.docx");
  const char* write = std::getenv("QUILLON_WRITE_EXPECTED");
  if (write != nullptr && std::string(write) == "1") {
    // Cleared first, so that a part no longer written does not stay behind among the recorded
    // ones.
    std::filesystem::remove_all(expected);
    for (const auto& [name, data] : parts) {
      // Part names contain folders, such as word/document.xml, which must exist before the file
      // can be opened.
      std::filesystem::create_directories((expected / name).parent_path());
      std::ofstream(expected / name, std::ios::binary) << data;
    }
    // Reported as skipped, since a recording run compares nothing and should not count as a pass.
    GTEST_SKIP() << "recorded in " << expected;
  }
  std::map<std::string, std::string> recorded;
  for (const auto& f : std::filesystem::recursive_directory_iterator(expected)) {
    if (!f.is_regular_file()) continue;
    std::ifstream in(f.path(), std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    // Keys are relative paths with forward slashes on every platform, matching the names inside
    // the ZIP file.
    recorded[std::filesystem::relative(f.path(), expected).generic_string()] = data.str();
  }
  ASSERT_FALSE(recorded.empty()) << expected;
  for (const auto& [name, data] : recorded) {
    // Fatal, because at() below would throw for a name that is not there.
    ASSERT_TRUE(parts.count(name)) << name << " is missing";
    // Compared as a truth value so that a difference prints the two sizes and not the full
    // contents of both parts.
    EXPECT_TRUE(parts.at(name) == data) << name << " differs from the recorded part (" << parts.at(name).size()
                                        << " bytes written, " << data.size() << " recorded)";
  }
  // The loop goes over the recorded parts only; the count catches a part that is newly written but
  // not recorded.
  EXPECT_EQ(parts.size(), recorded.size());
}

}  // namespace
}  // namespace quillon::testing
