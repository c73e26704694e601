#include "worddoc/cpd_statement.h"

#include <algorithm>

#include "general/database.h"
#include "platform/db/client.h"

namespace quillon::cpd {

// Dates in the server's style 106 ("05 Mar 2009"). Status and grade may be missing;
// the programme and its unit may not.
const Text kProgrammeQuery =
    u"SELECT ip.value AS programmeValue, CONVERT(varchar(11), ip.start_date, 106) AS programmeStart, "
    u"CONVERT(varchar(11), ip.end_date, 106) AS programmeEnd, ls.lookup_full_desc AS programmeStatus, "
    u"lg.lookup_full_desc AS programmeGrade, cp.description AS programmeName, lu.lookup_full_desc AS programmeUnit "
    u"FROM ind_programme ip "
    u"INNER JOIN cpd_programme cp ON cp.programme_ref = ip.programme_ref "
    u"INNER JOIN lookup lu ON lu.lookup_ref = cp.unit "
    u"LEFT OUTER JOIN lookup ls ON ls.lookup_ref = ip.status "
    u"LEFT OUTER JOIN cpd_grade g ON g.grade_ref = ip.grade_ref "
    u"LEFT OUTER JOIN lookup lg ON lg.lookup_ref = g.grade_lookup_ref "
    u"WHERE ip.ind_prog_ref = ?";

// A course entry with several objectives comes once per objective. Entries of equal
// dates keep the order they were recorded in.
const Text kPeriodQuery =
    u"SELECT cp.period_ref AS periodRef, cp.description AS periodDesc, ip.value AS periodValue, "
    u"CONVERT(varchar(11), ip.start_date, 106) AS periodStart, CONVERT(varchar(11), ip.end_date, 106) AS periodEnd, "
    u"lg.lookup_full_desc AS periodGrade, cc.description AS courseDesc, ic.value AS courseValue, "
    u"ic.detail AS courseDescription, isNull(co.description, '') AS obj_desc, "
    u"CONVERT(varchar(11), ic.start_date, 106) AS courseStart, CONVERT(varchar(11), ic.end_date, 106) AS courseEnd "
    u"FROM ind_period ip "
    u"INNER JOIN cpd_period cp ON cp.period_ref = ip.period_ref "
    u"INNER JOIN ind_cpd ic ON ic.ind_period_ref = ip.ind_period_ref "
    u"INNER JOIN cpd_course cc ON cc.course_ref = ic.course_ref "
    u"LEFT OUTER JOIN cpd_grade g ON g.grade_ref = ip.grade_ref "
    u"LEFT OUTER JOIN lookup lg ON lg.lookup_ref = g.grade_lookup_ref "
    u"LEFT OUTER JOIN cpd_source cs ON cs.ind_cpd_ref = ic.ind_cpd_ref "
    u"LEFT OUTER JOIN cpd_object co ON co.object_ref = cs.object_ref "
    u"WHERE ip.ind_prog_ref = ? "
    u"ORDER BY ip.start_date, ip.end_date, ic.start_date, ic.end_date, ip.ind_period_ref, ic.ind_cpd_ref";

namespace {

// The cells of a table's lines are split at this character, which no value holds (a
// private-use character: CellText writes one of a value as U+FFFD), so a "|" or any
// other character of a value stays in its cell.
constexpr char16_t kCellBreak = u'\ue000';

// Texts joined into one line of cells.
Text Cells(std::initializer_list<TextView> cells) {
  Text line;
  bool first = true;
  for (TextView cell : cells) {
    if (!first) line += kCellBreak;
    line += cell;
    first = false;
  }
  return line;
}

// A value as it goes into a table cell: Null as the empty text, a line break inside
// the value as a line break within the cell (a paragraph break would start a new row
// and push the rest of the row out of its columns), the cell break as U+FFFD.
Text CellText(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return Text();
  Text text = v.ToText();
  if (std::none_of(text.begin(), text.end(), [](char16_t c) { return c == u'\r' || c == u'\n' || c == kCellBreak; })) {
    return text;
  }
  Text out;
  out.reserve(text.size());
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == u'\r' || text[k] == u'\n') {
      if (text[k] == u'\r' && k + 1 < text.size() && text[k + 1] == u'\n') ++k;
      out += u'\v';
    } else {
      out += text[k] == kCellBreak ? u'\ufffd' : text[k];
    }
  }
  return out;
}

void InsertCourseTable(docx::Document& d, const Text& rows, int16_t& table_format) {
  d.MoveDownLine();
  d.InsertParagraphBefore();
  d.MoveDownLine();
  d.EndOfLine();
  docx::Table table =
      d.InsertTable(Cells({u"Name", u"Value", u"Start", u"End", u"Description"}) + u"\r\n" + rows, kCellBreak);
  if (table_format < 0) table_format = 0;
  docx::AutoFormatOptions options;
  options.borders = options.shading = options.font = options.color = options.heading_rows = true;
  options.last_row = options.first_column = options.last_column = false;
  d.AutoFormat(table, table_format, options);
  d.MoveDownLine();
  d.EndOfLine();
}

}  // namespace

std::vector<CourseEntry> ReadCourseEntries(const Text& connection_string, int32_t programme_ref) {
  std::vector<CourseEntry> entries;
  ConnectionLease connection(connection_string, LeaseUse::kRead);
  std::unique_ptr<db::Cursor> rows = connection->Execute(kPeriodQuery, {Variant(programme_ref)});
  int columns[12];
  static const char16_t* const kNames[12] = {u"periodRef", u"periodDesc",  u"periodValue",       u"periodStart",
                                             u"periodEnd", u"periodGrade", u"courseDesc",        u"courseValue",
                                             u"obj_desc",  u"courseStart", u"courseDescription", u"courseEnd"};
  bool first = true;
  while (rows->Next()) {
    if (first) {
      for (int k = 0; k < 12; ++k) {
        columns[k] = rows->FindColumn(kNames[k]);
        if (columns[k] < 0) rows->Value(kNames[k]);  // the missing column's error
      }
      first = false;
    }
    CourseEntry e;
    e.period = rows->Value(columns[0]).ToInteger();
    // A period's own texts are written once, in its header: read them on its first row.
    if (entries.empty() || entries.back().period != e.period) {
      e.periodDesc = CellText(rows->Value(columns[1]));
      e.periodValue = CellText(rows->Value(columns[2]));
      e.periodStart = CellText(rows->Value(columns[3]));
      e.periodEnd = CellText(rows->Value(columns[4]));
      e.periodGrade = CellText(rows->Value(columns[5]));
    }
    e.courseDesc = CellText(rows->Value(columns[6]));
    e.courseValue = CellText(rows->Value(columns[7]));
    e.obj_desc = CellText(rows->Value(columns[8]));
    e.courseStart = CellText(rows->Value(columns[9]));
    e.courseDescription = CellText(rows->Value(columns[10]));
    e.courseEnd = CellText(rows->Value(columns[11]));
    entries.push_back(std::move(e));
  }
  return entries;
}

void WriteStatement(docx::Document& d, const std::vector<CourseEntry>& entries, int16_t& table_format) {
  d.SelectBookmark(u"CPDStatement");
  int16_t current = 0;
  Text course_rows;
  for (const CourseEntry& e : entries) {
    if (e.period != current) {
      if (!course_rows.empty()) InsertCourseTable(d, course_rows, table_format);
      d.InsertParagraphBefore();
      d.MoveDownLine();
      d.EndOfLine();
      d.InsertTable(Cells({u"Period Name:", e.periodDesc}), kCellBreak);
      d.MoveDownLine();
      d.EndOfLine();
      d.InsertTable(Cells({u"Start:", e.periodStart, u"End:", e.periodEnd}), kCellBreak);
      d.MoveDownLine();
      d.EndOfLine();
      docx::Table header = d.InsertTable(Cells({u"Value:", e.periodValue, u"Grade:", e.periodGrade}), kCellBreak);
      d.FitToContent(header);
      d.AutoFormat(header, 0);
      for (auto [row, column] : {std::pair{1, 1}, {2, 1}, {2, 3}, {3, 1}, {3, 3}}) {
        d.SetCellBold(header, row, column, true);
      }
      course_rows.clear();
    }
    course_rows += e.courseDesc;
    if (!e.obj_desc.empty()) course_rows += u" - " + e.obj_desc;
    course_rows += kCellBreak + Cells({e.courseValue, e.courseStart, e.courseEnd, e.courseDescription}) + u"\r\n";
    current = e.period;
  }
  InsertCourseTable(d, course_rows, table_format);
}

}  // namespace quillon::cpd
