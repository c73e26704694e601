// The three enumerations of the reports subsystem: the value type of a report
// parameter, the state of a page instance and the state of a report.
//
// All three are 32-bit integers on the interface. A stored value outside the listed
// members is held as read: nothing validates it, so each enumeration has a fixed
// 32-bit underlying type that can carry any number. Only rpdtDateTime and rpdtDate
// change behaviour (the render address adds the date pieces for them); rpdtUnknown is
// the type of a new ReportParameter, rsRepStatusUnknown the state of a cleared Report.
//
// The host lists the members by name (host/bind_report.cpp).
#pragma once

#include <cstdint>

namespace quillon {

enum ReportParameterDataType : int32_t {
  rpdtNumber = 1,
  rpdtDateTime = 2,
  rpdtText = 3,
  rpdtBoolean = 4,
  rpdtCurrency = 5,
  rpdtDate = 6,
  rpdtUnknown = 7,
  rpdtSQL = 8,
};

enum ReportPageInstanceStatus : int32_t {
  rpisActive = 1,
  rpisPaused = 2,
  rpisDeleted = 3,
  rpisNotConfigured = 4,
};

enum ReportStatusEnum : int32_t {
  rsRepStatusActive = 1,
  rsRepStatusPaused = 2,
  rsRepStatusDeleted = 3,
  rsRepStatusUnknown = 99,
};

}  // namespace quillon
