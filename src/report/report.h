// Report (quillon.Report): the entry point of the reports subsystem for pages.
//
// Loading a report brings in its stored properties, every saved page instance of it
// (each with its parameter set) and its parameter definitions as
// ReportOriginalParameter records. A report can create a new page instance, save
// itself with all its page instances, and remember one page instance as the current
// one: the one whose render address ReportRenderURL gives by default.
//
// The render address is the report's render page (column ASPFileNameNew), "?" and a
// query carrying every parameter value of the page instance under its pass name, each
// with the MD5 digest of the value followed by the caller's hash key, date values
// also with their day, month and year, the number of positions, and the signature of
// all of it:
//
//   Region=North+East&PCheckSum1=...&From=05%2F01%2F2009&PCheckSum2=...&FromD=5&
//   PCheckSum2D=...&FromM=1&PCheckSum2M=...&FromY=2009&PCheckSum2Y=...&
//   PCheckSumDateCheck2=Y&ParamCount=2&PCheckSumReport=1&PCheckSumPage=5&
//   PCheckSumExpires=1798761600&PCheckSumSignature=<HMAC-SHA-256 of what precedes it>
//
// A temporary parameter whose key is the stored value replaces it, else a user-defined
// parameter whose key is the definition's name; a stored value of exactly "[/NULL]"
// with neither passes no value, and its position carries the digest of "[/NULL]". The
// signature (the key, over the query before it) covers the report, the page instance
// and an expiry time an hour ahead, so nothing can be removed, moved or re-used and an
// address stops working. The key is never stored and has no default: the caller passes
// it on every call.
//
// A new report reads ReportStatus 0 and has no original parameters yet (reading them
// fails with error 91); every load starts by clearing the report (ReportStatus 99).
// Failures end the operation as errors; work done before them stays done.
//
// Thread safety: one object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "core/variant.h"
#include "platform/collection.h"
#include "report/report_enums.h"
#include "report/report_items.h"
#include "report/report_original_parameter.h"
#include "report/report_page_instance.h"

namespace quillon {

namespace db {
class Cursor;
}  // namespace db

namespace report {
class BufferedRows;
}  // namespace report

class Report : public Object {
 public:
  int16_t Report_REF() const { return report_ref_; }
  Text ReportName;  // held and returned as given
  Text ReportFileNameOld() const { return file_name_old_; }
  Text ReportFileNameNew() const { return file_name_new_; }
  ReportStatusEnum ReportStatus = ReportStatusEnum(0);
  int16_t PageInstanceCount() const;
  // The page instances in collection order.
  std::shared_ptr<ReportEnumerator> NewEnum() const;
  Text ReportUserContext;
  int16_t OriginalParameterCount() const;
  // A number selects by position, a text by key (the definition reference).
  std::shared_ptr<ReportOriginalParameter> OriginalParameterItem(const Variant& vIndex) const;
  // The page instance whose reference is the current one (error 5 when none is).
  std::shared_ptr<ReportPageInstance> CurrentPageInstance() const;
  // Loads the report with no user context ("Unknown") and makes theReportPageRef the
  // current page instance.
  void SetupReportToRender(int16_t theReportRef, int16_t theReportPageRef, const Text& strConnectionString = Text());
  // The render address of a page instance (0: the current one).
  Text ReportRenderURL(const Text& theGlobalHashKey, int16_t ReportPageInstanceRef = 0) const;
  // A number selects by position, a text by key (the page instance reference).
  std::shared_ptr<ReportPageInstance> PageInstanceItem(const Variant& vIndex) const;
  void LoadReport(int16_t theReportRef, const Text& theUserContext = Text(), const Text& theConnectionString = Text());
  // Stores a new page instance numbered after the report's highest, loads it with one
  // default value per definition, makes it current and saves the report (which
  // stores those values).
  void CreateNewPageInstance(int16_t theReportRef, const Text& thePageName, const Text& theUserContext = Text(),
                             const Text& theConnectionString = Text());
  // Updates the report row (never inserts it), then saves every page instance.
  void SaveReport();

 private:
  using PageInstances = KeyedCollection<std::shared_ptr<ReportPageInstance>>;
  using OriginalParameters = KeyedCollection<std::shared_ptr<ReportOriginalParameter>>;

  void ResetReport();
  void privLoadPageInstance(int16_t ref);
  void privAddOriginalParameter(report::BufferedRows& row);
  const OriginalParameters& Originals() const;

  // The render address pieces.
  static Text URLEncode(TextView text);
  static Text BuildDateCheckSum(Date date, int16_t position, const Text& passName, const Text& key);

  int16_t report_ref_ = 0;
  Text file_name_old_;
  Text file_name_new_;
  Text render_page_;
  int16_t current_page_instance_ref_ = 0;
  PageInstances page_instances_;
  std::unique_ptr<OriginalParameters> original_parameters_;  // none until the first reset
};

}  // namespace quillon
