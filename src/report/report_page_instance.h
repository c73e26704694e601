// ReportPageInstance (quillon.ReportPageInstance): one saved configuration of a
// report, a named page with its own parameter values.
//
// It loads and saves its page instance row through the report procedures and owns
// its ReportParameterSet (the same object for the page instance's life), and it
// carries two lists of key/value texts that are never stored: the temporary and the
// user-defined parameters, which a page fills before asking for the render address,
// to replace or supply values for one rendering. Keys of both lists ignore letter
// case; adding a key that is there replaces the item and moves it to the end. Their
// existence checks take a key or a position, and a position outside 1..count is
// reported absent.
//
// The first save inserts the row (with the state active: the insert procedure takes
// no state) and takes the new reference; later saves update it. The set is saved
// under the page instance's own reference, so values added before the first save
// belong to the new row.
//
// Thread safety: one object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "core/variant.h"
#include "platform/collection.h"
#include "report/report_enums.h"
#include "report/report_page_instance_tp_param.h"
#include "report/report_parameter_set.h"

namespace quillon {

class ReportPageInstance : public Object {
 public:
  // 0 until loaded or first saved.
  int16_t ReportPageInstanceRef() const { return page_instance_ref_; }
  int16_t ReportRef = 0;
  Text PageName() const;  // display form; the setter keeps the text as given
  void SetPageName(const Text& value);
  int16_t PageReportRef = 0;  // the page's number within its report
  ReportPageInstanceStatus PageReportStatus = ReportPageInstanceStatus(0);
  std::shared_ptr<ReportParameterSet> ParameterSet() const { return parameter_set_; }
  Text ReportPageUserContext() const;  // display form
  void SetReportPageUserContext(const Text& value);

  // Inserts the row the first time, updates it afterwards; then saves the set.
  // Writes the page instance and its values, all or none: one transaction.
  void SavePageInstance();
  // The same inside the caller's transaction (a report's save); what it inserted is
  // taken on when `saved` is applied after the commit.
  void Write(db::Connection& connection, ReportParameterSet::Saved& saved);
  // The page instance's row is stored under `ref`.
  void Stored(int16_t ref);
  // Reads the row and loads the set with the report's definitions merged with the
  // values saved for this page instance. The two lists are not touched.
  void LoadPageInstance(int16_t thePageInstanceRef, const Text& theUserContext);

  void AddTempParameter(const Text& theKey, const Text& theValue);
  void AddUserDefinedParameter(const Text& theKey, const Text& theValue);
  // A number selects by position, a text by key.
  std::shared_ptr<ReportPageInstanceTpParam> PageInstanceTempParameterItem(const Variant& vIndex) const;
  std::shared_ptr<ReportPageInstanceTpParam> PageInstanceUserDefinedParameterItem(const Variant& vIndex) const;
  void RemoveTempParameter(const Variant& vIndex);
  void RemoveUserDefinedParameter(const Variant& vIndex);
  Boolean CheckInstanceTempParameterExists(const Variant& vntIndexKey) const;
  Boolean CheckInstanceUserDefinedParameterExists(const Variant& vntIndexKey) const;

 private:
  using TpParams = KeyedCollection<std::shared_ptr<ReportPageInstanceTpParam>>;
  static void AddTo(TpParams& list, const Text& key, const Text& value);

  int16_t page_instance_ref_ = 0;
  Text page_name_;
  Text user_context_;
  std::shared_ptr<ReportParameterSet> parameter_set_ = std::make_shared<ReportParameterSet>();
  TpParams temp_{KeyCompare::IgnoreCase};
  TpParams user_defined_{KeyCompare::IgnoreCase};
};

}  // namespace quillon
