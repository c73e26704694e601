/*
 * Loads and saves one page instance row together with its parameter set, and keeps two in-memory
 * lists of key/value texts. Saving goes through Write, which a report's save also calls inside its
 * own transaction. Write leaves the object's reference alone and records a new one in the Saved
 * list; Stored puts a reference into the object and its set. Name and user context are held and
 * saved as given, and their getters return them with quotes collapsed.
 */
#include "report/report_page_instance.h"

#include "core/text_helpers.h"
#include "general/database.h"
#include "report/report_items.h"
#include "report/report_procedures.h"

namespace quillon {

using report::IntegerInput;
using report::IntegerReturn;
using report::LongColumn;
using report::ProcedureParameters;
using report::RefColumn;
using report::TextColumn;
using report::TextInput;

Text ReportPageInstance::PageName() const { return CollapseQuotes(page_name_); }
void ReportPageInstance::SetPageName(const Text& value) { page_name_ = value; }

Text ReportPageInstance::ReportPageUserContext() const { return CollapseQuotes(user_context_); }
void ReportPageInstance::SetReportPageUserContext(const Text& value) { user_context_ = value; }

void ReportPageInstance::LoadPageInstance(int16_t thePageInstanceRef, const Text& theUserContext) {
  // The row and the values on one connection and one snapshot (see Report::LoadReport).
  CallScope call;
  ConnectionLease connection(LeaseUse::kRead);
  ProcedureParameters params{IntegerInput(u"PageInstanceRef", thePageInstanceRef)};
  std::unique_ptr<db::Cursor> row = connection->CallProcedure(u"usp_getReportPageInstanceFromRptPgInstanceRef", params);
  page_instance_ref_ = thePageInstanceRef;
  report::FirstRow(*row);
  // Read every column before changing a field, so that a Null leaves them all as they were.
  enum : size_t { kReport, kName, kPage, kStatus };
  thread_local report::Columns columns{u"Report_REF", u"PageName", u"PageReport_REF", u"PageReportStatus"};
  columns.Of(*row);
  const int16_t report_ref = columns.RefAt(*row, kReport);
  Text page_name = columns.TextAt(*row, kName);
  const int16_t page_report_ref = columns.RefAt(*row, kPage);
  const int32_t status = columns.LongAt(*row, kStatus);
  // Ends the cursor before LoadOnLease uses the same connection.
  row.reset();
  ReportRef = report_ref;
  page_name_ = std::move(page_name);
  PageReportRef = page_report_ref;
  PageReportStatus = static_cast<ReportPageInstanceStatus>(status);
  user_context_ = theUserContext;
  parameter_set_->LoadOnLease(*connection, thePageInstanceRef, ReportRef, user_context_);
}

void ReportPageInstance::SavePageInstance() {
  ReportParameterSet::Saved saved;
  InTransaction([&] {
    // If the body ran again, entries of the earlier run would otherwise stay in the list.
    saved = ReportParameterSet::Saved();
    ConnectionLease connection;
    Write(*connection, saved);
  });
  saved.Apply();
}

void ReportPageInstance::Write(db::Connection& connection, ReportParameterSet::Saved& saved) {
  // A local copy, because the member must stay 0 until the commit: if the transaction fails, the
  // next save has to insert again.
  int16_t ref = page_instance_ref_;
  if (ref != 0) {
    ProcedureParameters params{IntegerInput(u"ReportPageInstanceRef", ref), TextInput(u"PageName", page_name_),
                               IntegerInput(u"PageReportRef", PageReportRef),
                               IntegerInput(u"PageReportStatus", PageReportStatus),
                               TextInput(u"ContextUser", user_context_)};
    connection.CallProcedure(u"usp_updateReportPageInstance", params);
  } else {
    ProcedureParameters params{IntegerReturn(u"ReturnID"), IntegerInput(u"ReportRef", ReportRef),
                               TextInput(u"PageName", page_name_), IntegerInput(u"PageReportRef", PageReportRef),
                               TextInput(u"ContextUser", user_context_)};
    connection.CallProcedure(u"usp_insertNewPageInstance", params);
    // The return value is the first entry of the list above, so it is read back from index 0;
    // moving IntegerReturn would break this.
    ref = params[0].value.ToInteger();
    // Records this object by address, so it must still exist when the list is applied.
    saved.page_instances.emplace_back(this, ref);
  }
  // The values are this page instance's, whether the set was loaded for it or filled
  // item by item before its first save.
  parameter_set_->Write(connection, ref, saved);
}

// Both references change together; a set left at 0 would no longer match the row its values were
// saved under.
void ReportPageInstance::Stored(int16_t ref) {
  page_instance_ref_ = ref;
  parameter_set_->page_instance_ref_ = ref;
}

// An existing key is removed first, so adding A again to the list A, B gives B, A and shifts the
// positions. As the lists ignore letter case, adding a lower-case a also replaces A, and the item
// takes the new spelling.
void ReportPageInstance::AddTo(TpParams& list, const Text& key, const Text& value) {
  if (list.Exists(key)) list.Remove(key);
  auto item = std::make_shared<ReportPageInstanceTpParam>();
  item->ParameterKey = key;
  item->ParameterValue = value;
  list.Add(key, std::move(item));
}

void ReportPageInstance::AddTempParameter(const Text& theKey, const Text& theValue) { AddTo(temp_, theKey, theValue); }

void ReportPageInstance::AddUserDefinedParameter(const Text& theKey, const Text& theValue) {
  AddTo(user_defined_, theKey, theValue);
}

std::shared_ptr<ReportPageInstanceTpParam> ReportPageInstance::PageInstanceTempParameterItem(
    const Variant& vIndex) const {
  return report::ItemAt(temp_, vIndex);
}

std::shared_ptr<ReportPageInstanceTpParam> ReportPageInstance::PageInstanceUserDefinedParameterItem(
    const Variant& vIndex) const {
  return report::ItemAt(user_defined_, vIndex);
}

// Later items move up: after item 1 of three goes, the old item 2 is at position 1.
void ReportPageInstance::RemoveTempParameter(const Variant& vIndex) { report::RemoveAt(temp_, vIndex); }

void ReportPageInstance::RemoveUserDefinedParameter(const Variant& vIndex) { report::RemoveAt(user_defined_, vIndex); }

// FindKey answers an unusable index with nothing where ItemAt raises an error, so position 3 in a
// list of two gives False.
Boolean ReportPageInstance::CheckInstanceTempParameterExists(const Variant& vntIndexKey) const {
  return Boolean::Of(report::FindKey(temp_, vntIndexKey).has_value());
}

Boolean ReportPageInstance::CheckInstanceUserDefinedParameterExists(const Variant& vntIndexKey) const {
  return Boolean::Of(report::FindKey(user_defined_, vntIndexKey).has_value());
}

}  // namespace quillon
