#include "report/report_parameter_set.h"

#include <optional>
#include <utility>
#include <vector>

#include "general/database.h"
#include "general/session_state.h"
#include "report/report_page_instance.h"
#include "report/report_procedures.h"

namespace quillon {

using report::BooleanInput;
using report::BufferedRows;
using report::IntegerInput;
using report::IntegerReturn;
using report::ProcedureParameters;
using report::TextInput;

namespace {

// SessionState.ReportConnection for one load or add: the lease of a call scope for
// reading, set at the start and cleared when the operation ends, on every path (a failed
// load leaves nothing open behind it). A load and an add only read: on the embedded
// database their reads share the call's read transaction, one snapshot and one lock for
// the whole operation instead of one per statement.
class ReportConnectionSlot {
 public:
  ReportConnectionSlot() : lease_(std::in_place, LeaseUse::kRead), connection_(&**lease_) { Set(); }
  // The lease of a caller that already holds one for reading (a page instance's load,
  // which reads its row on it first).
  explicit ReportConnectionSlot(db::Connection& leased) : connection_(&leased) { Set(); }
  ~ReportConnectionSlot() { Session().ReportConnection = nullptr; }
  ReportConnectionSlot(const ReportConnectionSlot&) = delete;
  ReportConnectionSlot& operator=(const ReportConnectionSlot&) = delete;
  db::Connection& operator*() { return *connection_; }

 private:
  void Set() { Session().ReportConnection = connection_; }

  CallScope call_;  // the operation's reads on one connection, when no call is open around it
  std::optional<ConnectionLease> lease_;
  db::Connection* connection_;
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
  Load(*connection, theReportPageInstanceRef, theReportRef, theUserContext);
}

void ReportParameterSet::LoadOnLease(db::Connection& leased, int16_t theReportPageInstanceRef, int16_t theReportRef,
                                     const Text& theUserContext) {
  ReportConnectionSlot connection(leased);
  Load(*connection, theReportPageInstanceRef, theReportRef, theUserContext);
}

void ReportParameterSet::Load(db::Connection& connection, int16_t theReportPageInstanceRef, int16_t theReportRef,
                              const Text& theUserContext) {
  ClearReportParameters();
  user_context_ = theUserContext;
  page_instance_ref_ = theReportPageInstanceRef;

  // The definitions with their defaults.
  enum : size_t { kRef, kName, kDefault, kPrompt, kType };
  thread_local report::Columns definitions{u"ReportParameterDefinition_REF", u"ParameterName", u"ParameterDefaultValue",
                                           u"ParameterPrompt", u"ParameterValueType"};
  ProcedureParameters by_report{IntegerInput(u"ReportRef", theReportRef)};
  BufferedRows d(connection.CallProcedure(u"usp_getReportDefRefsFromReportRef", by_report));
  definitions.Of(d);
  while (d.Next()) {
    AddItem(definitions.RefAt(d, kRef), kFalse, definitions.TextAt(d, kName), definitions.Value(d, kDefault),
            definitions.TextAt(d, kPrompt), static_cast<ReportParameterDataType>(definitions.LongAt(d, kType)), 0,
            kFalse);
  }

  // The values saved for the page instance replace them.
  enum : size_t { kDefinition, kUserDefined, kSavedName, kValue, kSavedPrompt, kValueType, kParameter, kPublic };
  thread_local report::Columns values{u"ReportParameterDefinition_REF",
                                      u"rpParameterUserDefined",
                                      u"rpParametername",
                                      u"rpparametervalue",
                                      u"ParameterPrompt",
                                      u"rpparameterValueType",
                                      u"reportparameter_REF",
                                      u"parameterpublic"};
  ProcedureParameters by_page{IntegerInput(u"PageInstanceRef", page_instance_ref_)};
  BufferedRows s(connection.CallProcedure(u"usp_getReportParameterPropsFromPageInstanceRef", by_page));
  values.Of(s);
  while (s.Next()) {
    AddItem(values.RefAt(s, kDefinition), values.FlagAt(s, kUserDefined), values.TextAt(s, kSavedName),
            values.Value(s, kValue), values.TextAt(s, kSavedPrompt),
            static_cast<ReportParameterDataType>(values.LongAt(s, kValueType)), values.RefAt(s, kParameter),
            values.FlagAt(s, kPublic));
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
  AddItem(theParameterDefRef, theParameterUserDefined, theParameterName, theParameterValue, theParameterPrompt,
          theParameterDataType, theParameterRef, theParameterPublic);
}

void ReportParameterSet::AddItem(int16_t definition_ref, Boolean user_defined, Text name, Variant value, Text prompt,
                                 ReportParameterDataType data_type, int16_t parameter_ref, Boolean is_public) {
  db::Connection* connection = Session().ReportConnection;
  if (connection == nullptr) {
    throw Error(errors::kObjectVariableNotSet, u"Object variable or With block variable not set");
  }
  const Text key = report::KeyOf(definition_ref);
  if (CheckParameterExists(key)) items_.Remove(key);

  // A load runs this once for each of its items: the parameter list and the column
  // positions serve them all.
  thread_local ProcedureParameters params{IntegerInput(u"ParameterDefinitionRef", 0)};
  params[0].value = Variant(static_cast<int32_t>(definition_ref));
  std::unique_ptr<db::Cursor> definition =
      connection->CallProcedure(u"usp_getReportDefParamPropsFromReportDefRef", params);

  auto item = std::make_shared<ReportParameter>();
  item->ParameterRef = parameter_ref;
  item->ParameterDefinitionRef = definition_ref;
  item->ParameterUserDefined = user_defined;
  item->name_ = std::move(name);
  item->value_ = std::move(value);
  item->prompt_ = std::move(prompt);
  item->ParameterDataType = data_type;

  report::FirstRow(*definition);
  enum : size_t { kName, kPassName, kDefault, kValueType, kOrder, kPrompt };
  thread_local report::Columns columns{u"ParameterName",      u"ParameterPassName", u"ParameterDefaultValue",
                                       u"ParameterValueType", u"ParameterOrder",    u"ParameterPrompt"};
  columns.Of(*definition);
  item->def_name_ = columns.TextAt(*definition, kName);
  item->ParameterDefPassName = columns.TextAt(*definition, kPassName);
  item->ParameterDefDefaultValue = columns.TextAt(*definition, kDefault);
  item->ParameterDefValueType = static_cast<ReportParameterDataType>(columns.LongAt(*definition, kValueType));
  item->ParameterDefOrder = columns.RefAt(*definition, kOrder);
  item->def_prompt_ = columns.TextAt(*definition, kPrompt);
  item->user_context_ = user_context_;
  item->ParameterPublic = is_public;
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
  int16_t value_ref = item.ParameterRef;
  const bool stored = value_ref != 0;  // a stored row is updated, a new value inserted
  // A save runs this once for each of its items: the parameter lists (their names made
  // once) serve them all, each call with its own values.
  enum : size_t { kRef, kName, kValue, kPrompt, kUserDefined, kValueType, kContext, kPublic };
  const auto value_parameters = [](db::ProcedureParameter first) {
    return ProcedureParameters{std::move(first),
                               TextInput(u"ParameterName", Text()),
                               TextInput(u"ParameterValue", Text()),
                               TextInput(u"ParameterPrompt", Text()),
                               BooleanInput(u"ParameterUserDefined", kFalse),
                               IntegerInput(u"ParameterValueType", 0),
                               TextInput(u"ParameterContextRef", Text()),
                               BooleanInput(u"ParameterPublic", kFalse)};
  };
  thread_local ProcedureParameters update = value_parameters(IntegerInput(u"ParameterRef", 0));
  thread_local ProcedureParameters insert = value_parameters(IntegerReturn(u"ReturnParamID"));
  ProcedureParameters& params = stored ? update : insert;
  params[kRef].value = stored ? Variant(static_cast<int32_t>(value_ref)) : Variant();
  report::SetText(params[kName], item.ParameterName());
  report::SetText(params[kValue], item.ParameterValue().text());
  report::SetText(params[kPrompt], item.ParameterPrompt());
  params[kUserDefined].value = Variant(item.ParameterUserDefined);
  params[kValueType].value = Variant(static_cast<int32_t>(item.ParameterDataType));
  report::SetText(params[kContext], user_context_);
  params[kPublic].value = Variant(item.ParameterPublic);
  connection.CallProcedure(stored ? u"usp_updateReportParameter" : u"usp_insertNewReportParameter", params);
  if (!stored) value_ref = params[kRef].value.ToInteger();
  enum : size_t { kPage, kDefinition, kParameter, kUser };
  thread_local ProcedureParameters xref{IntegerInput(u"ReportPageInstanceRef", 0),
                                        IntegerInput(u"ReportParameterDefRef", 0),
                                        IntegerInput(u"ReportParameterRef", 0), TextInput(u"UserContext", Text())};
  xref[kPage].value = Variant(static_cast<int32_t>(page_ref));
  xref[kDefinition].value = Variant(static_cast<int32_t>(item.ParameterDefinitionRef));
  xref[kParameter].value = Variant(static_cast<int32_t>(value_ref));
  report::SetText(xref[kUser], user_context_);
  connection.CallProcedure(u"usp_updateXrefReportParamTable", xref);
  return value_ref;
}

}  // namespace quillon
