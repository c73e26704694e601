/*
 * Fills a report from the database and writes it back. LoadReport clears the object, reads the
 * report row, then loads one page instance per reference and one original parameter per
 * definition. CreateNewPageInstance loads the report, stores a new row, reads it back into the
 * collection and ends with SaveReport, while SetupReportToRender loads and then picks the current
 * page. Fields change as rows arrive, so a load that throws leaves the report cleared or partly
 * filled.
 */
#include "report/report.h"

#include <optional>
#include <vector>

#include "general/database.h"
#include "report/report_procedures.h"

namespace quillon {

using report::BufferedRows;
using report::IntegerInput;
using report::KeyOf;
using report::LongColumn;
using report::ProcedureParameters;
using report::RefColumn;
using report::TextColumn;
using report::TextInput;

// Creates the original parameter collection as well as emptying it, so Originals stops failing
// after the first reset. The connection string is not touched.
void Report::ResetReport() {
  report_ref_ = 0;
  ReportName.clear();
  file_name_old_.clear();
  file_name_new_.clear();
  ReportUserContext.clear();
  render_page_.clear();
  ReportStatus = rsRepStatusUnknown;
  current_page_instance_ref_ = 0;
  page_instances_ = PageInstances();
  original_parameters_ = std::make_unique<OriginalParameters>();
}

int16_t Report::PageInstanceCount() const { return report::Count16(page_instances_.Count()); }

std::shared_ptr<ReportEnumerator> Report::NewEnum() const { return report::EnumerateItems(page_instances_); }

const Report::OriginalParameters& Report::Originals() const {
  if (!original_parameters_) {
    throw Error(errors::kObjectVariableNotSet, u"Object variable or With block variable not set");
  }
  return *original_parameters_;
}

int16_t Report::OriginalParameterCount() const { return report::Count16(Originals().Count()); }

std::shared_ptr<ReportOriginalParameter> Report::OriginalParameterItem(const Variant& vIndex) const {
  return report::ItemAt(Originals(), vIndex);
}

// Looks the reference up by key at each call, so a current reference with no loaded page instance
// fails here and not when it was set.
std::shared_ptr<ReportPageInstance> Report::CurrentPageInstance() const {
  return page_instances_.Item(KeyOf(current_page_instance_ref_));
}

std::shared_ptr<ReportPageInstance> Report::PageInstanceItem(const Variant& vIndex) const {
  return report::ItemAt(page_instances_, vIndex);
}

void Report::LoadReport(int16_t theReportRef, const Text& theUserContext, const Text& theConnectionString) {
  ResetReport();
  AdoptConnectionString(theConnectionString);
  // The load only reads, all of it on one connection and one snapshot: on the embedded
  // database the call's read transaction (or this scope's when no call is open around
  // it), on a server a read-only transaction of its own (each statement would otherwise
  // see the database as it was at that statement).
  CallScope call;
  std::optional<ReadSnapshot> snapshot;
  if (!SharesReadSnapshots(CurrentConnectionString())) snapshot.emplace();
  ConnectionLease connection(LeaseUse::kRead);
  ProcedureParameters by_report{IntegerInput(u"ReportRef", theReportRef)};
  {
    // The inner scope ends this result before the next procedure runs on the same connection.
    BufferedRows row(connection->CallProcedure(u"usp_getReportPropsFromReportRef", by_report));
    report_ref_ = theReportRef;
    report::FirstRow(row);
    ReportName = TextColumn(row, u"ReportName");
    file_name_old_ = TextColumn(row, u"ReportFileNameOld");
    file_name_new_ = TextColumn(row, u"ReportFileNameNew");
    ReportStatus = static_cast<ReportStatusEnum>(LongColumn(row, u"ReportStatus"));
    render_page_ = TextColumn(row, u"ASPFileNameNew");
  }
  // Must be set before the page instances load, as privLoadPageInstance passes it on to each of
  // them.
  ReportUserContext = theUserContext.empty() ? Text(u"Unknown") : theUserContext;

  BufferedRows pages(connection->CallProcedure(u"usp_getReportPageInstsRefFromReportRef", by_report));
  thread_local report::Columns page_columns{u"ReportPageInstance_Ref"};
  page_columns.Of(pages);
  while (pages.Next()) privLoadPageInstance(page_columns.RefAt(pages, 0));

  BufferedRows definitions(connection->CallProcedure(u"usp_getReportDefParamPropsFromReportRef", by_report));
  while (definitions.Next()) privAddOriginalParameter(definitions);
  // Reached once the rows are read; if something throws, the snapshot is left to its destructor.
  if (snapshot) snapshot->End();
}

// The page instance joins the collection after its own load has succeeded, so a failure adds no
// half-loaded item.
void Report::privLoadPageInstance(int16_t ref) {
  auto page = std::make_shared<ReportPageInstance>();
  page->LoadPageInstance(ref, ReportUserContext);
  page_instances_.Add(KeyOf(ref), std::move(page));
}

void Report::privAddOriginalParameter(BufferedRows& row) {
  // The members are positions in the column list below, so both must keep the same order: kName is
  // 2 and selects Parametername.
  enum : size_t { kDefinition, kReport, kName, kPassName, kDefault, kType, kOrder, kPrompt };
  thread_local report::Columns columns{
      u"ReportParameterDefinition_REF", u"Report_REF",         u"Parametername",  u"parameterpassname",
      u"ParameterDefaultValue",         u"ParameterValueType", u"ParameterOrder", u"ParameterPrompt"};
  columns.Of(row);
  auto definition = std::make_shared<ReportOriginalParameter>();
  definition->ReportParameterDefinitionRef = columns.RefAt(row, kDefinition);
  definition->ReportRef = columns.RefAt(row, kReport);
  definition->ParameterName = columns.TextAt(row, kName);
  definition->ParameterPassName = columns.TextAt(row, kPassName);
  definition->ParameterDefaultValue = columns.TextAt(row, kDefault);
  definition->ParameterValueType = static_cast<ReportParameterDataType>(columns.LongAt(row, kType));
  definition->ParameterOrder = columns.RefAt(row, kOrder);
  definition->ParameterPrompt = columns.TextAt(row, kPrompt);
  // Taken before the call because the evaluation order of arguments is not fixed, and the move
  // could empty definition first.
  const Text key = KeyOf(definition->ReportParameterDefinitionRef);
  original_parameters_->Add(key, std::move(definition));
}

void Report::CreateNewPageInstance(int16_t theReportRef, const Text& thePageName, const Text& theUserContext,
                                   const Text& theConnectionString) {
  AdoptConnectionString(theConnectionString);
  ResetReport();
  LoadReport(theReportRef, theUserContext, CurrentConnectionString());

  ConnectionLease connection;
  ProcedureParameters by_report{IntegerInput(u"ReportRef", theReportRef)};
  int32_t highest = 0;
  {
    BufferedRows row(connection->CallProcedure(u"usp_getnextPageInstanceRefFromReportRef", by_report));
    report::FirstRow(row);
    highest = RefColumn(row, u"maxPageReport_Ref");
  }
  // A highest number of 4 gives page 5. The sum is made in 32 bits and then converted to the
  // 16-bit type of PageReportRef.
  const int16_t page_number = Variant(highest + 1).ToInteger();

  ReportPageInstance created;
  created.SetPageName(thePageName);
  created.ReportRef = theReportRef;
  created.PageReportRef = page_number;
  created.SetReportPageUserContext(theUserContext);
  // Runs its own transaction before SaveReport starts another, and sets the new reference that is
  // read below.
  created.SavePageInstance();

  // The stored page instance comes back from the database, with one default value per
  // definition in its set; the object used to store it is not kept.
  const int16_t ref = created.ReportPageInstanceRef();
  privLoadPageInstance(ref);
  current_page_instance_ref_ = ref;
  SaveReport();
}

void Report::SaveReport() {
  // The report, its page instances and their values, all or none: one transaction.
  ReportParameterSet::Saved saved;
  InTransaction([&] {
    // Start empty each time the body runs, so that references from an abandoned attempt are not
    // applied.
    saved = ReportParameterSet::Saved();
    ConnectionLease connection;
    ProcedureParameters params{IntegerInput(u"ReportRef", report_ref_), TextInput(u"ReportName", ReportName),
                               IntegerInput(u"ReportStatus", ReportStatus),
                               TextInput(u"ContextUser", ReportUserContext)};
    connection->CallProcedure(u"usp_updateReport", params);
    for (size_t position = 1; position <= page_instances_.Count(); ++position) {
      page_instances_.At(position).second->Write(*connection, saved);
    }
  });
  // Reached when the transaction ended without throwing. Objects take on the references of
  // inserted rows here, so after a failed save new ones still count as unsaved.
  saved.Apply();
}

void Report::SetupReportToRender(int16_t theReportRef, int16_t theReportPageRef, const Text& strConnectionString) {
  ResetReport();
  LoadReport(theReportRef, Text(), strConnectionString);
  // Has to follow the load, whose reset puts the current reference back to 0. The reference is not
  // checked against the loaded pages.
  current_page_instance_ref_ = theReportPageRef;
}

}  // namespace quillon
