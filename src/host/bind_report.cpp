// Member tables of the reports subsystem: the three enumerations, the parameter
// records, parameter sets, page instances and reports, each in the order of its
// interface.
#include "host/registry.h"
#include "report/report.h"
#include "report/report_enums.h"
#include "report/report_items.h"
#include "report/report_original_parameter.h"
#include "report/report_page_instance.h"
#include "report/report_page_instance_tp_param.h"
#include "report/report_parameter.h"
#include "report/report_parameter_set.h"

namespace quillon::host {

// Each class or enumeration is one chain of calls on the registry. The compiler checks the member
// pointers, so renaming a C++ member breaks the build here, but it doesn't check the quoted names:
// a misspelt one compiles and only shows when a page asks for the member.
void RegisterReportClasses(Registry& registry) {
  // Each name is paired with the constant itself and not with a number, so a value changed in the
  // enumeration carries through without an edit here. A new constant needs its own line before
  // pages can use its name.
  DefineEnumeration<ReportParameterDataType>(registry, "quillon.ReportParameterDataType")
      .Value("rpdtNumber", rpdtNumber)
      .Value("rpdtDateTime", rpdtDateTime)
      .Value("rpdtText", rpdtText)
      .Value("rpdtBoolean", rpdtBoolean)
      .Value("rpdtCurrency", rpdtCurrency)
      .Value("rpdtDate", rpdtDate)
      .Value("rpdtUnknown", rpdtUnknown)
      .Value("rpdtSQL", rpdtSQL);

  // These four values belong to a page instance. They are a separate enumeration from the report's
  // own status below, so a page status is to be compared with the rpis names only.
  DefineEnumeration<ReportPageInstanceStatus>(registry, "quillon.ReportPageInstanceStatus")
      .Value("rpisActive", rpisActive)
      .Value("rpisPaused", rpisPaused)
      .Value("rpisDeleted", rpisDeleted)
      .Value("rpisNotConfigured", rpisNotConfigured);

  // The names run parallel to the page instance's, except that the last is Unknown here and
  // NotConfigured there.
  DefineEnumeration<ReportStatusEnum>(registry, "quillon.ReportStatusEnum")
      .Value("rsRepStatusActive", rsRepStatusActive)
      .Value("rsRepStatusPaused", rsRepStatusPaused)
      .Value("rsRepStatusDeleted", rsRepStatusDeleted)
      .Value("rsRepStatusUnknown", rsRepStatusUnknown);

  using P = ReportParameter;
  // Six names, ParameterValue among them, are a Get and Put pair, so reads and writes go through
  // different members; the others hand over one member for both directions. Both lines of a pair
  // must carry the same quoted name, or pages would see two one-way properties.
  Define<P>(registry, "quillon.ReportParameter")
      .Property("ParameterRef", &P::ParameterRef)
      .Property("ParameterDefinitionRef", &P::ParameterDefinitionRef)
      .Property("ParameterUserDefined", &P::ParameterUserDefined)
      .Get("ParameterName", &P::ParameterName)
      .Put("ParameterName", &P::SetParameterName)
      .Get("ParameterValue", &P::ParameterValue)
      .Put("ParameterValue", &P::SetParameterValue)
      .Property("ParameterDataType", &P::ParameterDataType)
      .Get("ParameterPrompt", &P::ParameterPrompt)
      .Put("ParameterPrompt", &P::SetParameterPrompt)
      .Property("ParameterDefPassName", &P::ParameterDefPassName)
      .Get("ParameterDefName", &P::ParameterDefName)
      .Put("ParameterDefName", &P::SetParameterDefName)
      .Property("ParameterDefDefaultValue", &P::ParameterDefDefaultValue)
      .Property("ParameterDefValueType", &P::ParameterDefValueType)
      .Property("ParameterDefOrder", &P::ParameterDefOrder)
      .Get("ParameterDefPrompt", &P::ParameterDefPrompt)
      .Put("ParameterDefPrompt", &P::SetParameterDefPrompt)
      .Get("ParameterUserContext", &P::ParameterUserContext)
      .Put("ParameterUserContext", &P::SetParameterUserContext)
      .Property("ParameterPublic", &P::ParameterPublic);

  using O = ReportOriginalParameter;
  // The names differ from ReportParameter's for similar fields: ParameterPassName here is
  // ParameterDefPassName there, and ParameterOrder is ParameterDefOrder. Page code written for one
  // record therefore can't simply be given the other.
  Define<O>(registry, "quillon.ReportOriginalParameter")
      .Property("ReportParameterDefinitionRef", &O::ReportParameterDefinitionRef)
      .Property("ReportRef", &O::ReportRef)
      .Property("ParameterName", &O::ParameterName)
      .Property("ParameterPassName", &O::ParameterPassName)
      .Property("ParameterDefaultValue", &O::ParameterDefaultValue)
      .Property("ParameterValueType", &O::ParameterValueType)
      .Property("ParameterOrder", &O::ParameterOrder)
      .Property("ParameterPrompt", &O::ParameterPrompt);

  // Key and value are both writable, each through a single member with no separate setter.
  Define<ReportPageInstanceTpParam>(registry, "quillon.ReportPageInstanceTpParam")
      .Property("ParameterKey", &ReportPageInstanceTpParam::ParameterKey)
      .Property("ParameterValue", &ReportPageInstanceTpParam::ParameterValue);

  // Pages can't create an enumerator by name; they can only use one that another object hands
  // them.
  Define<ReportEnumerator>(registry, "quillon.ReportEnumerator")
      .NotCreatable()
      .Method("Next", &ReportEnumerator::Next)
      .Method("Reset", &ReportEnumerator::Reset);

  using S = ReportParameterSet;
  // privAddParameter is open to pages despite its name, with the same argument count as
  // AddParameter. Item has a Get and no Put, so an entry can't be replaced by assigning to it
  // through the set.
  Define<S>(registry, "quillon.ReportParameterSet")
      .Get("NewEnum", &S::NewEnum)
      .Get("ParameterCount", &S::ParameterCount)
      .Method("LoadReportParameters", &S::LoadReportParameters, 3)
      .Method("AddParameter", &S::AddParameter, 6)
      .Method("privAddParameter", &S::privAddParameter, 6)
      .Method("ClearReportParameters", &S::ClearReportParameters)
      .Get("Item", &S::Item)
      .Method("SaveReportParameters", &S::SaveReportParameters)
      .Default("Item");  // NewEnum is an ordinary property here: the set is walked by Item

  using I = ReportPageInstance;
  // Temporary and user-defined parameters have matching groups of four methods (add, read an item,
  // remove, check), so a change to one group's names or argument counts usually belongs in the
  // other too. ReportPageInstanceRef and ParameterSet are read-only to pages.
  Define<I>(registry, "quillon.ReportPageInstance")
      .Get("ReportPageInstanceRef", &I::ReportPageInstanceRef)
      .Property("ReportRef", &I::ReportRef)
      .Get("PageName", &I::PageName)
      .Put("PageName", &I::SetPageName)
      .Property("PageReportRef", &I::PageReportRef)
      .Property("PageReportStatus", &I::PageReportStatus)
      .Get("ParameterSet", &I::ParameterSet)
      .Get("ReportPageUserContext", &I::ReportPageUserContext)
      .Put("ReportPageUserContext", &I::SetReportPageUserContext)
      .Method("SavePageInstance", &I::SavePageInstance)
      .Method("LoadPageInstance", &I::LoadPageInstance, 2)
      .Method("AddTempParameter", &I::AddTempParameter, 2)
      .Method("AddUserDefinedParameter", &I::AddUserDefinedParameter, 2)
      .Method("PageInstanceTempParameterItem", &I::PageInstanceTempParameterItem, 1)
      .Method("PageInstanceUserDefinedParameterItem", &I::PageInstanceUserDefinedParameterItem, 1)
      .Method("RemoveTempParameter", &I::RemoveTempParameter, 1)
      .Method("RemoveUserDefinedParameter", &I::RemoveUserDefinedParameter, 1)
      .Method("CheckInstanceTempParameterExists", &I::CheckInstanceTempParameterExists, 1)
      .Method("CheckInstanceUserDefinedParameterExists", &I::CheckInstanceUserDefinedParameterExists, 1);

  // Default and Enumeration refer by text to the Get lines for PageInstanceItem and NewEnum, so
  // renaming either means changing both places. Indexing the report itself thus reaches page
  // instances; its original parameters are reached by calling OriginalParameterItem by name.
  Define<Report>(registry, "quillon.Report")
      .Get("Report_REF", &Report::Report_REF)
      .Property("ReportName", &Report::ReportName)
      .Get("ReportFileNameOld", &Report::ReportFileNameOld)
      .Get("ReportFileNameNew", &Report::ReportFileNameNew)
      .Property("ReportStatus", &Report::ReportStatus)
      .Get("PageInstanceCount", &Report::PageInstanceCount)
      .Get("NewEnum", &Report::NewEnum)
      .Property("ReportUserContext", &Report::ReportUserContext)
      .Get("OriginalParameterCount", &Report::OriginalParameterCount)
      .Method("OriginalParameterItem", &Report::OriginalParameterItem, 1)
      .Method("CurrentPageInstance", &Report::CurrentPageInstance)
      .Method("SetupReportToRender", &Report::SetupReportToRender, 2)
      .Method("ReportRenderURL", &Report::ReportRenderURL, 1)
      .Get("PageInstanceItem", &Report::PageInstanceItem)
      .Method("LoadReport", &Report::LoadReport, 1)
      .Method("CreateNewPageInstance", &Report::CreateNewPageInstance, 2)
      .Method("SaveReport", &Report::SaveReport)
      .Default("PageInstanceItem")
      .Enumeration("NewEnum");
}

}  // namespace quillon::host
