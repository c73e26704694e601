// The CPD statement of WordDoc, in two halves so each can be measured on its own: the
// database reads (the programme's fields and its course entries) and the writing of
// the periods and courses into a document at its "CPDStatement" bookmark.
//
// Internal to worddoc. Thread safety: as WordDoc (no shared state).
#pragma once

#include <cstdint>
#include <vector>

#include "core/variant.h"
#include "platform/docx/document.h"

namespace quillon::cpd {

// The programme's bookmark fields; one parameter, the programme reference. Its
// columns are the bookmark names: programmeValue, programmeStart, programmeEnd,
// programmeStatus, programmeGrade, programmeName, programmeUnit.
extern const Text kProgrammeQuery;
// One row per course entry (and objective) of the programme's periods, in date order.
extern const Text kPeriodQuery;

// One course entry of a period, as its texts go into the document (Null as the empty
// text). The period's texts are read on the first entry of each period only, as only
// that one's are written.
struct CourseEntry {
  int16_t period = 0;
  Text periodDesc, periodValue, periodStart, periodEnd, periodGrade;
  Text courseDesc, courseValue, courseDescription, obj_desc, courseStart, courseEnd;
};

// Runs the period query on a new connection. A period reference that does not fit a
// 16-bit integer fails with Overflow, a Null one with Invalid use of Null.
std::vector<CourseEntry> ReadCourseEntries(const Text& connection_string, int32_t programme_ref);

// Writes the periods and their courses at the bookmark "CPDStatement" (which must
// exist). A negative `table_format` becomes 0 (and stays so) before a course table
// is formatted.
void WriteStatement(docx::Document& document, const std::vector<CourseEntry>& entries, int16_t& table_format);

}  // namespace quillon::cpd
