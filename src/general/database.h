// The database helpers through which nearly every statement of the library runs.
//
// Each helper takes the statement (with `?` parameter markers), the ordered values of
// its parameters (numbers as numbers, texts as texts, absent values as Null) and a
// connection string, which callers almost always pass empty. A non-empty connection
// string becomes the thread's current one first. Each call then opens a connection
// with the thread's connection string, runs exactly one statement or batch, reads
// what it needs and closes the connection before returning, on every path. The
// handles behind that open and close are pooled (platform/db).
//
// While a ThreadTransaction is open on the thread, the helpers run on its connection
// instead, so a run of statements commits or rolls back as one.
//
// Thread safety: every function works on the calling thread's SessionState only.
#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "core/variant.h"
#include "general/session_state.h"
#include "platform/db/client.h"

namespace quillon {

using Parameters = std::vector<Variant>;

// The not-found marker: the Boolean False (0 as a number, "False" as text).
Variant NotFound();
// True when `v` is the not-found marker (a Boolean False).
bool IsNotFound(const Variant& v);

// Runs one statement (or batch) that returns no rows. Failures travel as Error.
void ExecuteSql(TextView statement, const Parameters& parameters, const Text& connection_string = Text());

// The first column of the first row as text, spaces around removed; NotFound when
// there is no row or the value is NULL, empty or only spaces.
Variant LookupValue(TextView statement, const Parameters& parameters, const Text& connection_string = Text());
// The same with the values written in place ({Variant(a), Variant(b)}): no vector is made.
Variant LookupValue(TextView statement, std::initializer_list<Variant> parameters,
                    const Text& connection_string = Text());

// As LookupValue, but the empty text where LookupValue gives NotFound.
Variant LookupValueOrEmpty(TextView statement, const Parameters& parameters, const Text& connection_string = Text());
Variant LookupValueOrEmpty(TextView statement, std::initializer_list<Variant> parameters,
                           const Text& connection_string = Text());

// Runs "SET NOCOUNT ON", the insert and "SELECT SCOPE_IDENTITY() as IDENT" as one batch
// and returns the identity the insert generated. Any failure after the connection has
// opened gives NotFound, as does an insert that generated no identity; a failure to
// open the connection travels as Error. When `failure` is given it receives why an
// insert gave NotFound (the database's own error), so that the caller can tell.
Variant InsertReturningIdentity(const Text& insert_statement, const Parameters& parameters,
                                const Text& connection_string = Text(), Error* failure = nullptr);

// The thread's current connection string.
Text CurrentConnectionString();

// A method's non-empty connection-string argument becomes the thread's current one.
void AdoptConnectionString(const Text& connection_string);

// Whether the database of `connection_string` gives a read transaction one snapshot
// cheaply (the embedded database), so that a run of reads is worth sharing one.
bool SharesReadSnapshots(const Text& connection_string);

// What a lease is for. A read may run inside the call scope's read transaction (one
// snapshot for the call); any other use ends that read transaction first, so a write
// is never made on an old snapshot and the reads after it see it.
enum class LeaseUse { kRead, kAny };

// A connection for a run of statements: the open transaction's when there is one on
// this thread for the connection string, else the call scope's, else a new one.
// Released on destruction. Every statement of the library reaches the database through
// one.
class ConnectionLease {
 public:
  explicit ConnectionLease(LeaseUse use = LeaseUse::kAny);  // with the thread's connection string
  // With a connection string of the caller's own (an object's, a page's), which does not
  // become the thread's: it joins the thread's transaction or call scope when they are
  // on that string.
  ConnectionLease(const Text& connection_string, LeaseUse use);
  db::Connection& operator*() { return *connection_; }
  db::Connection* operator->() { return connection_; }

 private:
  std::unique_ptr<db::Connection> owned_;
  db::Connection* connection_ = nullptr;
};

// A transaction on the thread's current connection string that the helpers join
// until it ends. Commit makes it permanent; leaving the scope without Commit rolls
// back. Opening one while another is open on the same connection string joins the
// outer one (whose owner then commits or rolls back the whole); on another string it
// is a transaction of its own, and the outer one is joined again when it ends. On the
// embedded database the transaction takes the write lock at once (BEGIN IMMEDIATE), so
// what it reads stays true until it ends.
class ThreadTransaction {
 public:
  ThreadTransaction();
  ~ThreadTransaction();
  ThreadTransaction(const ThreadTransaction&) = delete;
  ThreadTransaction& operator=(const ThreadTransaction&) = delete;
  void Commit();

 private:
  std::unique_ptr<db::Connection> owned_;  // the transaction's own connection, when not the call scope's
  db::Connection* connection_ = nullptr;   // null when joined to an outer one
  db::Connection* outer_ = nullptr;        // the transaction this one interrupts
  Text outer_connection_string_;
  bool done_ = false;
};

// A read-only transaction on the thread's current connection string that the helpers
// join until it ends: their reads all see one snapshot, and no write lock is taken.
// For a call that decides on what it reads whether it has anything to write: it writes
// nothing in it, and whatever it then writes it decides again in a ThreadTransaction.
// Not open (Open() false) inside a transaction on the same connection string (whose
// reads stand already) or where the backend gives no such snapshot; the helpers then
// run as they would without it. Inside a call scope it takes over the scope's read
// transaction when one is open.
class ReadSnapshot {
 public:
  ReadSnapshot();
  ~ReadSnapshot();
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;
  bool Open() const { return connection_ != nullptr; }
  // Ends it (failures travel as Error); leaving the scope without End ends it quietly.
  void End();

 private:
  std::unique_ptr<db::Connection> owned_;
  db::Connection* connection_ = nullptr;
  db::Connection* outer_ = nullptr;
  Text outer_connection_string_;
  bool ended_ = false;
};

// Runs `work` in one ThreadTransaction, committed when it returns. When the server
// rolls the transaction back for a conflict with another (db::IsTransactionConflict:
// a deadlock's victim, a serialization failure) the whole of it runs again, after a
// short random pause, at most kTransactionAttempts times in all; then the failure
// travels on. Joined to an outer transaction it never runs again itself: the failure
// travels to the outer one, which does. So `work` must start from what its caller gave
// each time: a failed attempt leaves nothing in the database, and must leave nothing
// in what `work` reads either.
constexpr int kTransactionAttempts = 5;

// True (after the pause) when a transaction that failed with `e` on its `attempt`th run
// is to run again.
bool RunAgainAfter(const Error& e, int attempt);

template <typename Work>
auto InTransaction(Work&& work) -> decltype(work()) {
  for (int attempt = 1;; ++attempt) {
    try {
      ThreadTransaction transaction;
      if constexpr (std::is_void_v<decltype(work())>) {
        work();
        transaction.Commit();
        return;
      } else {
        auto result = work();
        transaction.Commit();
        return result;
      }
    } catch (const Error& e) {
      if (!RunAgainAfter(e, attempt)) throw;
    }
  }
}

// Locks one owner (`table`.`key_column` = `key`, whether or not its row exists) until
// the thread's transaction ends, so that a write which counts, clears and sets a
// marker of that owner cannot run beside another doing the same: the one-main rules
// hold however many writers there are (db::Connection::LockKeyForWrite says how each
// database does it). Only names of the library's own go in `table` and `key_column`.
void LockRowForUpdate(TextView table, TextView key_column, int32_t key);

// The statements of one public call share one connection: a CallScope opened at the
// start of a call (the host opens one around every member it invokes; the form
// builders open their own) keeps one connection for the thread's connection string
// for the call's length, so the helpers open and lock once per call instead of once
// per statement. On the embedded database the call's reads (LookupValue and leases
// for reading) also share one read transaction, begun at the first read: the call
// sees one snapshot. Anything else run through the scope's connection ends that read
// transaction first and runs as it would outside a scope (its own statement, or a
// ThreadTransaction, which then runs on the scope's connection too). Nested scopes
// join the outermost. A scope changes no result and no statement text; it only saves
// the opening and the locking.
class CallScope {
 public:
  CallScope();
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  CallState* state_ = nullptr;  // null when joined to an outer scope
};

// What one call may remember for its length (a CallScope's), reset whenever the
// values it depends on change. Null outside a scope.
struct CallMemo {
  // The label-editing mode, as worked out for the dictionary, connection string and
  // remote address it was worked out with.
  bool label_mode_known = false;
  bool label_mode = false;
  const void* label_mode_dictionary = nullptr;
  Text label_mode_connection_string;
  Text label_mode_remote_address;
};
CallMemo* CurrentCallMemo();

// A statement as LastSql shows it: every `?` outside quotes replaced by its value
// (texts in single quotes with quotes doubled, numbers in decimal, NULL for Null).
Text RenderSql(const Text& statement, const Parameters& parameters);

}  // namespace quillon
