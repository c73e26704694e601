#include "report/report_parameter_set.h"

#include <utility>
#include <vector>

#include "general/database.h"
#include "general/session_state.h"
#include "report/report_page_instance.h"
#include "report/report_procedures.h"

namespace quillon {

using report::BooleanInput;
using report::BufferedRows;
using report::FlagColumn;
using report::IntegerInput;
using report::IntegerReturn;
using report::LongColumn;
using report::ProcedureParameters;
using report::RefColumn;
using report::TextColumn;
using report::TextInput;

namespace {

// SessionState.ReportConnection for one load or add: the lease of a call scope for
// reading, set at the start and cleared when the operation ends, on every path (a failed
// load leaves nothing open behind it). A load and an add only read: on the embedded
// database their reads share the call's read transaction, one snapshot and one lock for
// the whole operation instead of one per statement.
class ReportConnectionSlot {
 public:
  ReportConnectionSlot() { Session().ReportConnection = &*lease_; }
  ~ReportConnectionSlot() { Session().ReportConnection = nullptr; }
  ReportConnectionSlot(const ReportConnectionSlot&) = delete;
  ReportConnectionSlot& operator=(const ReportConnectionSlot&) = delete;
  db::Connection& operator*() { return *lease_; }

 private:
  CallScope call_;  // the operation's reads on one connection, when no call is open around it
  ConnectionLease lease_{LeaseUse::kRead};
};

}  // namespace

std::shared_ptr<ReportEnumerator> ReportParameterSet::NewEnum() const { return report::EnumerateItems(items_); }

int16_t ReportParameterSet::ParameterCount() const { return report::Count16(items_.Count()); }

bool ReportParameterSet::CheckParameterExists(const Text& key) const { return items_.Exists(key); }

void ReportParameterSet::ClearReportParameters() { items_.Clear(); }

std::shared_ptr<ReportParameter> ReportParameterSet::Item(const Variant& vIndex) const {
  return report::ItemAt(items_, vIndex);
}

void ReportParameterSet::LoadReportParameters(int16_t theReportPageInstanceRef, int16_t theReportRef,
                                              const Text& theUserContext) {
  ReportConnectionSlot connection;
  ClearReportParameters();
  user_context_ = theUserContext;
  page_instance_ref_ = theReportPageInstanceRef;

  // The definitions with their defaults.
  ProcedureParameters by_report{IntegerInput(u"ReportRef", theReportRef)};
  BufferedRows d((*connection).CallProcedure(u"usp_getReportDefRefsFromReportRef", by_report));
  while (d.Next()) {
    privAddParameter(RefColumn(d, u"ReportParameterDefinition_REF"), kFalse, TextColumn(d, u"ParameterName"),
                     d.Value(u"ParameterDefaultValue"), TextColumn(d, u"ParameterPrompt"),
                     static_cast<ReportParameterDataType>(LongColumn(d, u"ParameterValueType")), 0, kFalse);
  }

  // The values saved for the page instance replace them.
  ProcedureParameters by_page{IntegerInput(u"PageInstanceRef", page_instance_ref_)};
  BufferedRows s((*connection).CallProcedure(u"usp_getReportParameterPropsFromPageInstanceRef", by_page));
  while (s.Next()) {
    privAddParameter(RefColumn(s, u"ReportParameterDefinition_REF"), FlagColumn(s, u"rpParameterUserDefined"),
                     TextColumn(s, u"rpParametername"), s.Value(u"rpparametervalue"), TextColumn(s, u"ParameterPrompt"),
                     static_cast<ReportParameterDataType>(LongColumn(s, u"rpparameterValueType")),
                     RefColumn(s, u"reportparameter_REF"), FlagColumn(s, u"parameterpublic"));
  }
}

void ReportParameterSet::AddParameter(int16_t theParameterDefRef, Boolean theParameterUserDefined,
                                      const Text& theParameterName, const Variant& theParameterValue,
                                      const Text& theParameterPrompt, ReportParameterDataType theParameterDataType,
                                      int16_t theParameterRef, Boolean theParameterPublic) {
  ReportConnectionSlot connection;
  privAddParameter(theParameterDefRef, theParameterUserDefined, theParameterName, theParameterValue, theParameterPrompt,
                   theParameterDataType, theParameterRef, theParameterPublic);
}

void ReportParameterSet::privAddParameter(int16_t theParameterDefRef, Boolean theParameterUserDefined,
                                          const Text& theParameterName, const Variant& theParameterValue,
                                          const Text& theParameterPrompt, ReportParameterDataType theParameterDataType,
                                          int16_t theParameterRef, Boolean theParameterPublic) {
  db::Connection* connection = Session().ReportConnection;
  if (connection == nullptr) {
    throw Error(errors::kObjectVariableNotSet, u"Object variable or With block variable not set");
  }
  const Text key = report::KeyOf(theParameterDefRef);
  if (CheckParameterExists(key)) items_.Remove(key);

  ProcedureParameters params{IntegerInput(u"ParameterDefinitionRef", theParameterDefRef)};
  std::unique_ptr<db::Cursor> definition =
      connection->CallProcedure(u"usp_getReportDefParamPropsFromReportDefRef", params);

  auto item = std::make_shared<ReportParameter>();
  item->ParameterRef = theParameterRef;
  item->ParameterDefinitionRef = theParameterDefRef;
  item->ParameterUserDefined = theParameterUserDefined;
  item->SetParameterName(theParameterName);
  item->SetParameterValue(theParameterValue);
  item->SetParameterPrompt(theParameterPrompt);
  item->ParameterDataType = theParameterDataType;

  report::FirstRow(*definition);
  item->SetParameterDefName(TextColumn(*definition, u"ParameterName"));
  item->ParameterDefPassName = TextColumn(*definition, u"ParameterPassName");
  item->ParameterDefDefaultValue = TextColumn(*definition, u"ParameterDefaultValue");
  item->ParameterDefValueType = static_cast<ReportParameterDataType>(LongColumn(*definition, u"ParameterValueType"));
  item->ParameterDefOrder = RefColumn(*definition, u"ParameterOrder");
  item->SetParameterDefPrompt(TextColumn(*definition, u"ParameterPrompt"));
  item->SetParameterUserContext(user_context_);
  item->ParameterPublic = theParameterPublic;
  definition.reset();
  items_.Add(key, std::move(item));
}

void ReportParameterSet::SaveReportParameters() {
  // All the values or none: one transaction. The references of the rows it inserts are
  // the items' only once it has committed, so a save that failed (and one run again
  // after a conflict) starts from what the items held.
  Saved saved;
  InTransaction([&] {
    saved = Saved();
    ConnectionLease connection;
    Write(*connection, page_instance_ref_, saved);
  });
  saved.Apply();
}

void ReportParameterSet::Write(db::Connection& connection, int16_t page_ref, Saved& saved) const {
  for (size_t position = 1; position <= items_.Count(); ++position) {
    ReportParameter& item = *items_.At(position).second;
    const int16_t value_ref = SaveItem(connection, page_ref, item);
    if (item.ParameterRef == 0) saved.values.emplace_back(&item, value_ref);
  }
}

void ReportParameterSet::Saved::Apply() const {
  // The items now stand for their stored rows: saving the set again updates those rows
  // instead of inserting the values a second time.
  for (const auto& [item, value_ref] : values) item->ParameterRef = value_ref;
  for (const auto& [page, ref] : page_instances) page->Stored(ref);
}

int16_t ReportParameterSet::SaveItem(db::Connection& connection, int16_t page_ref, const ReportParameter& item) const {
  const Text name = item.ParameterName();
  const Text value = item.ParameterValue().text();
  const Text prompt = item.ParameterPrompt();
  int16_t value_ref = item.ParameterRef;
  const bool stored = value_ref != 0;  // a stored row is updated, a new value inserted
  ProcedureParameters params{stored ? IntegerInput(u"ParameterRef", value_ref) : IntegerReturn(u"ReturnParamID"),
                             TextInput(u"ParameterName", name),
                             TextInput(u"ParameterValue", value),
                             TextInput(u"ParameterPrompt", prompt),
                             BooleanInput(u"ParameterUserDefined", item.ParameterUserDefined),
                             IntegerInput(u"ParameterValueType", item.ParameterDataType),
                             TextInput(u"ParameterContextRef", user_context_),
                             BooleanInput(u"ParameterPublic", item.ParameterPublic)};
  connection.CallProcedure(stored ? u"usp_updateReportParameter" : u"usp_insertNewReportParameter", params);
  if (!stored) value_ref = params[0].value.ToInteger();
  ProcedureParameters xref{IntegerInput(u"ReportPageInstanceRef", page_ref),
                           IntegerInput(u"ReportParameterDefRef", item.ParameterDefinitionRef),
                           IntegerInput(u"ReportParameterRef", value_ref), TextInput(u"UserContext", user_context_)};
  connection.CallProcedure(u"usp_updateXrefReportParamTable", xref);
  return value_ref;
}

}  // namespace quillon
