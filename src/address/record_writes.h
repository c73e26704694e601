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

#include <tuple>
#include <utility>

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

// Runs `write` in one thread transaction, committed when it returns, and again from
// its start when the server rolled it back for a conflict with another writer
// (InTransaction). When an identity insert stored nothing, everything is rolled back,
// LastError becomes `report` of the failure and the result is `failed`. Every other
// failure rolls back and travels on.
template <typename Result, typename Write, typename Report>
Result AllOrNothing(address& self, Result failed, Write&& write, Report&& report) {
  try {
    return InTransaction([&] { return write(); });
  } catch (const FailedInsert& f) {
    self.LastError = report(f);
    return failed;
  }
}

template <typename Result, typename Write>
Result AllOrNothing(address& self, Result failed, Write&& write) {
  return AllOrNothing(self, std::move(failed), std::forward<Write>(write), [](const Error& e) { return CodeForm(e); });
}

// The by-reference arguments a write may change on its way (a marker it takes, an
// invoice flag it sets), as the caller gave them: a write that may run again puts them
// back first, so that every attempt decides from what the page passed.
template <typename... Values>
class Passed {
 public:
  explicit Passed(Values&... values) : refs_(values...), copies_(values...) {}
  void Restore() const { Restore(std::index_sequence_for<Values...>()); }

 private:
  template <size_t... I>
  void Restore(std::index_sequence<I...>) const {
    ((std::get<I>(refs_) = std::get<I>(copies_)), ...);
  }
  std::tuple<Values&...> refs_;
  std::tuple<Values...> copies_;
};

}  // namespace quillon::record_writes
