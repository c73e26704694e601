// The database client's test hooks (testing.h): a decorator of every connection that
// counts the thread's opens and statements and fails the nth statement while a fault is
// armed. Linked into the tests and benchmarks only (quillon_testing).
#include "platform/db/testing.h"

#include "platform/db/pool.h"

namespace quillon::db {

namespace {
thread_local int64_t g_thread_opens = 0;
thread_local int64_t g_thread_statements = 0;

// The calling thread's armed fault (see ArmStatementFault).
struct StatementFault {
  bool armed = false;
  bool raised = false;
  int64_t nth = 0;
  int64_t counted = 0;
  Error failure{0, Text()};
};
thread_local StatementFault g_fault;

// The calling thread's statement log, while it is on.
struct StatementLog {
  bool on = false;
  std::vector<LoggedStatement> entries;
};
thread_local StatementLog g_log;

void Log(LoggedStatement::Kind kind, TextView sql = TextView(), const std::vector<Variant>& parameters = {}) {
  if (g_log.on) g_log.entries.push_back(LoggedStatement{kind, Text(sql), parameters, {}});
}

// What runs before the calling thread's next transaction begins (RunBeforeNextTransaction).
thread_local std::function<void()> g_transaction_hook;

void RunTransactionHook() {
  if (!g_transaction_hook) return;
  const std::function<void()> hook = std::move(g_transaction_hook);
  g_transaction_hook = nullptr;
  hook();
}

// A connection whose statements are counted for the thread, and pass the thread's
// fault counter first while a fault is armed.
class WatchedConnection : public Connection {
 public:
  explicit WatchedConnection(std::unique_ptr<Connection> inner) : inner_(std::move(inner)) {}
  std::unique_ptr<Cursor> Execute(TextView sql, const std::vector<Variant>& params) override {
    ++g_thread_statements;
    Count();
    if (g_log.on) Log(LoggedStatement::Kind::kExecute, sql, params);
    return inner_->Execute(sql, params);
  }
  bool FirstText(TextView sql, std::span<const Variant> params, Text& into) override {
    ++g_thread_statements;
    Count();
    if (g_log.on) Log(LoggedStatement::Kind::kExecute, sql, std::vector<Variant>(params.begin(), params.end()));
    return inner_->FirstText(sql, params, into);
  }
  std::unique_ptr<Cursor> CallProcedure(TextView name, std::vector<ProcedureParameter>& params) override {
    ++g_thread_statements;
    Count();
    if (g_log.on) {
      Log(LoggedStatement::Kind::kProcedure, name);
      g_log.entries.back().procedure_parameters = params;
    }
    return inner_->CallProcedure(name, params);
  }
  void BeginRead() override {
    if (g_log.on) Log(LoggedStatement::Kind::kBeginRead);
    inner_->BeginRead();
  }
  bool BeginSnapshot() override {
    Count();
    return inner_->BeginSnapshot();
  }
  bool NeedsKeyLock(TextView table, int32_t key) const override { return inner_->NeedsKeyLock(table, key); }
  void LockKeyForWrite(TextView table, TextView key_column, int32_t key) override {
    if (!inner_->NeedsKeyLock(table, key)) return;  // nothing is sent, so nothing is counted
    ++g_thread_statements;
    Count();
    if (g_log.on) Log(LoggedStatement::Kind::kKeyLock, table, {Variant(key)});
    inner_->LockKeyForWrite(table, key_column, key);
  }
  void BeginTransaction() override {
    Count();
    if (g_log.on) Log(LoggedStatement::Kind::kBeginTransaction);
    RunTransactionHook();
    inner_->BeginTransaction();
  }
  void Commit() override {
    Count();
    if (g_log.on) Log(LoggedStatement::Kind::kCommit);
    inner_->Commit();
  }
  void Rollback() override {
    if (g_log.on) Log(LoggedStatement::Kind::kRollback);
    inner_->Rollback();
  }

 private:
  static void Count() {
    if (!g_fault.armed || ++g_fault.counted != g_fault.nth) return;
    g_fault.raised = true;
    throw g_fault.failure;
  }
  std::unique_ptr<Connection> inner_;
};

// Every connection Open hands out, watched: counted as an open of the thread.
std::unique_ptr<Connection> Watched(std::unique_ptr<Connection> connection) {
  ++g_thread_opens;
  return std::make_unique<WatchedConnection>(std::move(connection));
}

// Installed before main in every program that links this file.
const bool kWatching = [] {
  InstallConnectionDecorator(&Watched);
  return true;
}();

}  // namespace

int OpenHandleCount() { return NativeHandle::LiveCount(); }

int64_t ThreadOpenCount() { return g_thread_opens; }

int64_t ThreadStatementCount() { return g_thread_statements; }

void ArmStatementFault(int64_t nth, const Error& failure) { g_fault = StatementFault{true, false, nth, 0, failure}; }

int64_t DisarmStatementFault() {
  g_fault.armed = false;
  return g_fault.counted;
}

bool StatementFaultRaised() { return g_fault.raised; }

void StartStatementLog() { g_log = StatementLog{true, {}}; }

std::vector<LoggedStatement> StopStatementLog() {
  g_log.on = false;
  return std::move(g_log.entries);
}

void RunBeforeNextTransaction(std::function<void()> work) { g_transaction_hook = std::move(work); }

}  // namespace quillon::db
