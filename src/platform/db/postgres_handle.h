// The server database's native pieces: a result that clears itself, and the pooled
// handle: one libpq connection with the statements it has prepared, what it knows of
// the schema (identity columns), and the waiting for the server with a deadline.
//
// Every exchange with the server goes through Handle::Await, which waits at most the
// command timeout, cancels a statement that takes longer, and marks the handle broken
// when the link fails, so that the pool closes it instead of handing it out again.
// A Handle is used by one thread at a time (the one holding it from the pool).
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/text_hash.h"
#include "platform/db/pool.h"
#include "platform/db/postgres_dialect.h"
#include "platform/db/postgres_settings.h"

namespace quillon::db::postgres {

// A PGresult, cleared when the object goes.
class Result {
 public:
  Result() = default;
  explicit Result(PGresult* r) : result_(r) {}
  ~Result() { PQclear(result_); }
  Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
  Result& operator=(Result&& other) noexcept {
    if (this != &other) {
      PQclear(result_);
      result_ = other.result_;
      other.result_ = nullptr;
    }
    return *this;
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return result_; }
  PGresult* release() {
    PGresult* r = result_;
    result_ = nullptr;
    return r;
  }

 private:
  PGresult* result_ = nullptr;
};

// One statement as prepared on a connection: its translation, the server's name for
// it, and what the server said its parameters and result columns are.
struct PreparedStatement {
  DialectStatement meta;
  std::string name;  // "" when statements are not kept on the server
  std::vector<Oid> parameter_types;
  bool typed_by_values = false;  // the server could not tell them: prepared with the values' types
  std::vector<Text> column_names;
  std::vector<Oid> column_types;
};

struct PreparedBatch {
  std::vector<PreparedStatement> statements;
  int parameter_count = 0;
};

class Handle : public NativeHandle {
 public:
  // Connects; fails with Error (the password kept out of the message).
  Handle(const Settings& settings, const Text& connection_string);
  ~Handle() override;

  bool PrepareForReuse() override;
  bool StillSound() override;

  PGconn* conn() const { return conn_; }
  bool broken() const { return broken_; }
  bool prepared_statements() const { return prepared_statements_; }

  // The prepared form of a batch in the SQL Server dialect, from the cache when it has
  // been prepared on this connection before. A batch whose markers are not `values` in
  // number fails with Error (5) before it reaches the server.
  std::shared_ptr<PreparedBatch> Prepare(TextView batch_sql, size_t values);
  // The prepared form of one statement already in PostgreSQL's dialect (a procedure
  // call) with `parameter_count` markers.
  std::shared_ptr<PreparedBatch> PrepareNative(const std::string& sql, int parameter_count);
  // Prepares `st` again with the types of `values` (the server could not tell them).
  void PrepareWithTypes(PreparedStatement& st, const std::vector<Oid>& types);

  // Runs a prepared statement with its parameters (texts, nullptr for NULL).
  Result Run(const PreparedStatement& st, const std::vector<const char*>& values);
  // Runs a statement without parameters through the simple protocol.
  Result RunSimple(const char* sql);

  // The identity column of a table of the current schema ("" when it has none).
  std::string IdentityColumnOf(const std::string& table);

  // The identity the running batch's last insert returned (SCOPE_IDENTITY()).
  std::optional<int64_t> scope_identity;
  // The advisory locks the running transaction holds (table space, key).
  std::vector<std::pair<int32_t, int32_t>> locked_keys;

 private:
  // Waits for the results of what was just sent (to its sync, for a pipeline) and
  // returns the last one; a failed statement, a lost link or a passed deadline raise
  // Error.
  Result Await(bool pipeline);
  // Its steps: the statement sent whole, the input read until a result is complete
  // (past the deadline the statement is cancelled, and given a grace period), and the
  // error a failed statement raises.
  using Deadline = std::chrono::steady_clock::time_point;
  void FlushOutput(int socket, Deadline deadline, bool unlimited);
  void AwaitInput(int socket, Deadline& deadline, bool unlimited, bool& cancelled);
  Error FailureOf(const PGresult* failure, bool cancelled) const;
  // Sends a prepare and a describe as one round trip and reads both.
  void PrepareAndDescribe(PreparedStatement& st, const std::vector<Oid>& types);
  void LoadIdentityColumns();
  void ForgetStatements();
  static void CheckParameterCount(const PreparedBatch& batch, size_t values);
  void Check(int sent);
  Error Broken(const char* what);

  PGconn* conn_ = nullptr;
  Text connection_string_;  // for messages, with its password taken out first
  int command_timeout_ms_ = 0;
  bool prepared_statements_ = true;
  bool broken_ = false;
  std::string statement_prefix_;  // of this connection's statement names (StatementPrefix)
  int next_statement_ = 0;
  std::unordered_map<Text, std::shared_ptr<PreparedBatch>, TextHash, TextEqual> cache_;
  std::unordered_map<std::string, std::shared_ptr<PreparedBatch>> native_cache_;
  bool identities_loaded_ = false;
  std::unordered_map<std::string, std::string> identity_columns_;  // lower-case table -> column
};

}  // namespace quillon::db::postgres
