// What tests and benchmarks see of the database client beyond its interface: how many
// connections a thread opened and statements it sent, failures injected at the nth
// statement, and the handles still open. Only tests and benchmarks include this header.
//
// The counts and the faults are kept by a decorator of every connection Open hands out
// (testing.cpp, linked into the tests and benchmarks as quillon_testing, not into the
// library): a program that links it has it installed before main, one without it sends
// its statements straight to the backend.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/db/client.h"

namespace quillon::db {

// What Open hands every connection to before returning it, when set: the connection
// itself or one that wraps it. Set once, before the first Open (testing.cpp sets it at
// static initialisation); nullptr removes it.
using ConnectionDecorator = std::unique_ptr<Connection> (*)(std::unique_ptr<Connection> connection);
void InstallConnectionDecorator(ConnectionDecorator decorator);

// Number of open native handles of every backend (pooled or in use); for leak tests.
int OpenHandleCount();

// Number of connections opened on the calling thread so far (pooled or not).
int64_t ThreadOpenCount();
// Number of statements (Execute, CallProcedure and key locks; transaction calls not counted) sent
// by connections opened on the calling thread so far: how a test tells whether, and
// how often, a call visited the database.
int64_t ThreadStatementCount();

// What a connection opened on the calling thread sent, in order, while the thread's
// statement log is on: how a benchmark replays a call's exact statements beside it.
struct LoggedStatement {
  enum class Kind { kExecute, kProcedure, kKeyLock, kBeginTransaction, kBeginRead, kCommit, kRollback };
  Kind kind = Kind::kExecute;
  Text sql;  // the statement as sent (Execute), the procedure's or the table's name
  std::vector<Variant> parameters;
  std::vector<ProcedureParameter> procedure_parameters;  // a procedure's, as it was called with them
};
// Starts the calling thread's log afresh; StopStatementLog ends it and hands it over.
void StartStatementLog();
std::vector<LoggedStatement> StopStatementLog();

// Fault simulation for tests, in the manner of SQLite's: fail the nth statement. After
// ArmStatementFault(n, failure), every statement sent by a connection the calling
// thread opens from then on (Execute, CallProcedure, BeginTransaction and Commit; a
// batch counts once) is counted, and the nth fails with `failure` before it reaches
// the database; the others run as usual. n = 0 only counts. Rollback is never failed,
// so that a failure can always be undone. Other threads are not affected.
void ArmStatementFault(int64_t nth, const Error& failure);
// Stops counting on the calling thread; returns the number of statements counted.
int64_t DisarmStatementFault();
// True when the armed fault has been raised on the calling thread.
bool StatementFaultRaised();

// Runs `work` once, just before the next transaction a connection of the calling thread
// begins (BeginTransaction), as if another writer committed it then: how a test puts a
// change between a decision read outside a transaction and the transaction that acts
// on it. An empty `work` cancels it.
void RunBeforeNextTransaction(std::function<void()> work);

namespace odbc {
// Number of ODBC statement handles allocated and not yet freed, in every thread; for
// leak tests (every call frees its own before returning).
int OpenStatementCount();
}  // namespace odbc

}  // namespace quillon::db
