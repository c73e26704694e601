// How the writes of the contact records happen: all or nothing.
//
// Every public method of the address object that writes runs its statements in one
// thread transaction (general/database.h), so that a failure half way (a refused
// statement, a lost connection, a failed commit) leaves every table as it was; on the
// embedded database the transaction holds the write lock from its first read, so a
// marker counted inside it cannot be taken by another thread before the write.
//
// An identity insert that stores nothing is not an error of the call: the method
// reports it by its result (0, or "False"). Inside a write it must still stop the write
// and undo it, so InsertRow raises it as FailedInsert, carrying the database's own
// failure; AllOrNothing turns it back into the method's result, after the rollback,
// with LastSql holding the statement and LastError why it failed. A caller that runs
// several writes in its own transaction (the amendment) lets FailedInsert travel on as
// the database's error.
#pragma once

#include "address/address.h"
#include "general/database.h"
#include "general/diagnostics.h"

namespace quillon::record_writes {

// The database's failure of an identity insert that stored nothing.
class FailedInsert : public Error {
 public:
  explicit FailedInsert(const Error& cause) : Error(cause) {}
};

// Runs the identity insert and returns the new row's reference; when it stores nothing,
// LastSql becomes the statement and FailedInsert is raised.
int32_t InsertRow(address& self, const Text& insert, const Parameters& values);

// Runs `write` in one thread transaction, committed when it returns. When an identity
// insert stored nothing, everything is rolled back, LastError becomes `report` of the
// failure and the result is `failed`. Every other failure rolls back and travels on.
template <typename Result, typename Write, typename Report>
Result AllOrNothing(address& self, Result failed, Write&& write, Report&& report) {
  try {
    ThreadTransaction transaction;
    Result result = write();
    transaction.Commit();
    return result;
  } catch (const FailedInsert& f) {
    self.LastError = report(f);
    return failed;
  }
}

template <typename Result, typename Write>
Result AllOrNothing(address& self, Result failed, Write&& write) {
  return AllOrNothing(self, std::move(failed), std::forward<Write>(write), [](const Error& e) { return CodeForm(e); });
}

}  // namespace quillon::record_writes
