// ReportParameterSet (quillon.ReportParameterSet): the parameter values of one report
// page instance, one ReportParameter per parameter definition. Every
// ReportPageInstance owns one (its ParameterSet); the render address walks it.
//
// Loading merges two sources: every definition of the report with its default value,
// then the values saved for the page instance, which replace the defaults definition
// by definition. An add under a key that is already there removes the old item and
// appends the new one, so a loaded set holds the definitions without a saved value
// (in the procedure's order) followed by the saved values. Items are keyed by the
// definition reference in decimal, letter case ignored; positions are 1-based.
//
// The load and AddParameter share one connection per thread,
// SessionState.ReportConnection: each sets it at its start to a lease for reading (the
// call's connection, general/database.h) and clears it when it ends, on every path;
// privAddParameter only uses it and fails (error 91) when neither of them has set it. The save opens a connection of
// its own, writes every item (inserting the ones never saved, and writing each new reference back into its item so that
// a second save updates) and records which value the page instance uses for which definition.
//
// Thread safety: one object is used by one thread at a time; loads and adds are not
// nested on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/variant.h"
#include "platform/collection.h"
#include "platform/db/client.h"
#include "report/report_enums.h"
#include "report/report_items.h"
#include "report/report_parameter.h"

namespace quillon {

class ReportPageInstance;

class ReportParameterSet : public Object {
 public:
  // The items in collection order.
  std::shared_ptr<ReportEnumerator> NewEnum() const;
  int16_t ParameterCount() const;

  // Clears the set and loads it: the report's definitions, then the page instance's
  // saved values. The page instance reference and the user context are kept for the
  // items added afterwards and for the save.
  void LoadReportParameters(int16_t theReportPageInstanceRef, int16_t theReportRef, const Text& theUserContext);

  // Sets SessionState.ReportConnection, runs privAddParameter, clears it.
  void AddParameter(int16_t theParameterDefRef, Boolean theParameterUserDefined, const Text& theParameterName,
                    const Variant& theParameterValue, const Text& theParameterPrompt,
                    ReportParameterDataType theParameterDataType, int16_t theParameterRef = 0,
                    Boolean theParameterPublic = kFalse);
  // Adds or replaces the item of the definition, with the definition's fields read
  // on SessionState.ReportConnection.
  void privAddParameter(int16_t theParameterDefRef, Boolean theParameterUserDefined, const Text& theParameterName,
                        const Variant& theParameterValue, const Text& theParameterPrompt,
                        ReportParameterDataType theParameterDataType, int16_t theParameterRef = 0,
                        Boolean theParameterPublic = kFalse);

  // Empties the items; the page instance reference and user context stay.
  void ClearReportParameters();

  // A number selects by position, a text by key (the definition reference).
  std::shared_ptr<ReportParameter> Item(const Variant& vIndex) const;

  // Writes every item, all or none: one transaction (a failure leaves the stored values as
  // they were, and the items as they were).
  void SaveReportParameters();

  // What a save wrote that the objects take on only once its transaction has committed:
  // the references of the rows it inserted.
  struct Saved {
    std::vector<std::pair<ReportParameter*, int16_t>> values;
    std::vector<std::pair<ReportPageInstance*, int16_t>> page_instances;
    void Apply() const;
  };

 private:
  friend class ReportPageInstance;

  // LoadReportParameters on the lease of a page instance's load.
  void LoadOnLease(db::Connection& leased, int16_t theReportPageInstanceRef, int16_t theReportRef,
                   const Text& theUserContext);
  void Load(db::Connection& connection, int16_t theReportPageInstanceRef, int16_t theReportRef,
            const Text& theUserContext);
  bool CheckParameterExists(const Text& key) const;
  // privAddParameter with the item's texts and value handed over.
  void AddItem(int16_t definition_ref, Boolean user_defined, Text name, Variant value, Text prompt,
               ReportParameterDataType data_type, int16_t parameter_ref, Boolean is_public);
  // Writes every item for page instance `page_ref` inside the caller's transaction.
  void Write(db::Connection& connection, int16_t page_ref, Saved& saved) const;
  // Writes one item's value and its link to the page instance; its value's reference.
  int16_t SaveItem(db::Connection& connection, int16_t page_ref, const ReportParameter& item) const;

  // Keys are decimal numbers, which have no letter case: comparing them exactly finds
  // what a comparison ignoring case finds.
  KeyedCollection<std::shared_ptr<ReportParameter>> items_{KeyCompare::Exact};
  int16_t page_instance_ref_ = 0;
  Text user_context_;
};

}  // namespace quillon
