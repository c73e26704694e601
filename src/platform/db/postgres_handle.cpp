#include "platform/db/postgres_handle.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/db/connection_string.h"
#include "platform/db/postgres_values.h"
#include "platform/system.h"

namespace quillon::db::postgres {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxCachedBatches = 256;
// How long a cancelled statement may take to end before its link is given up.
constexpr int kCancelGraceMs = 5000;

// Waits until the socket is ready for `events`, at most until `deadline` (none when
// `unlimited`); false when the deadline passed.
bool WaitFor(int socket, short events, Clock::time_point deadline, bool unlimited) {
  for (;;) {
    int timeout = -1;
    if (!unlimited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      timeout = static_cast<int>(left);
    }
    pollfd p{socket, events, 0};
    const int rc = poll(&p, 1, timeout);
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return true;  // let libpq find and report what went wrong
  }
}

// The prefix of a connection's statement names: random, so that no other connection
// (of this process or another) names a statement the same way. Behind a pooler that
// hands each transaction another server session, a statement is then missing there
// (a clear error) rather than another connection's statement run with these values.
std::string StatementPrefix() {
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "q%08x%08x_", system::RandomNumber(), system::RandomNumber());
  return prefix;
}

}  // namespace

Handle::Handle(const Settings& settings, const Text& connection_string)
    : connection_string_(connection_string),
      command_timeout_ms_(settings.command_timeout_ms),
      prepared_statements_(settings.prepared_statements),
      statement_prefix_(StatementPrefix()) {
  std::vector<const char*> keys, values;
  for (const auto& [k, v] : settings.keywords) {
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
  if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
    const Error e = ConnectionError(conn_, "cannot connect");
    PQfinish(conn_);
    conn_ = nullptr;
    throw Error(e.number(), WithoutPasswordsIn(e.description(), connection_string), e.source());
  }
  // The server's notices ("already exists, skipping") are no messages for a web server's log.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  // Dates are read back in ISO form and texts are taken literally, whatever the
  // server's defaults (a pooler that hands sessions around keeps both: they are
  // reported settings).
  const char* style = PQparameterStatus(conn_, "DateStyle");
  if (style == nullptr || std::string(style).rfind("ISO", 0) != 0) RunSimple("SET DateStyle = 'ISO, YMD'");
  const char* strings = PQparameterStatus(conn_, "standard_conforming_strings");
  if (strings == nullptr || std::string(strings) != "on") RunSimple("SET standard_conforming_strings = on");
}

Handle::~Handle() { PQfinish(conn_); }

Error Handle::Broken(const char* what) {
  broken_ = true;
  const Error e = ConnectionError(conn_, what);
  return Error(e.number(), WithoutPasswordsIn(e.description(), connection_string_), e.source());
}

void Handle::Check(int sent) {
  if (sent == 0) throw Broken("the statement could not be sent");
}

Result Handle::Await(bool pipeline) {
  const bool unlimited = command_timeout_ms_ <= 0;
  Deadline deadline = Clock::now() + std::chrono::milliseconds(command_timeout_ms_);
  const int socket = PQsocket(conn_);
  FlushOutput(socket, deadline, unlimited);
  Result last, failure;
  bool cancelled = false;
  for (;;) {
    AwaitInput(socket, deadline, unlimited, cancelled);
    Result r(PQgetResult(conn_));
    if (PQstatus(conn_) != CONNECTION_OK) broken_ = true;
    if (r.get() == nullptr) {
      // The end of one statement's results; a pipeline goes on to its sync.
      if (pipeline && !broken_) continue;
      break;
    }
    const ExecStatusType status = PQresultStatus(r.get());
    if (status == PGRES_PIPELINE_SYNC) break;
    if (status == PGRES_FATAL_ERROR) {
      if (failure.get() == nullptr) failure = std::move(r);
    } else if (status != PGRES_PIPELINE_ABORTED) {
      last = std::move(r);
    }
  }
  if (PQstatus(conn_) != CONNECTION_OK) broken_ = true;
  if (failure.get() != nullptr) throw FailureOf(failure.get(), cancelled);
  if (last.get() == nullptr) throw Broken("the server sent no result");
  return last;
}

void Handle::FlushOutput(int socket, Deadline deadline, bool unlimited) {
  // Everything sent first (a long statement may not fit the socket's buffer at once).
  for (;;) {
    const int flushed = PQflush(conn_);
    if (flushed == 0) break;
    if (flushed < 0 || !WaitFor(socket, POLLOUT | POLLIN, deadline, unlimited)) throw Broken("sending failed");
    if (PQconsumeInput(conn_) == 0) throw Broken("sending failed");
  }
}

void Handle::AwaitInput(int socket, Deadline& deadline, bool unlimited, bool& cancelled) {
  while (PQisBusy(conn_) != 0) {
    if (!WaitFor(socket, POLLIN, deadline, unlimited && !cancelled)) {
      if (cancelled) throw Broken("the statement did not end after it was cancelled");
      // Past the command timeout: the server is asked to cancel, and given a while to.
      char message[256] = {0};
      PGcancel* cancel = PQgetCancel(conn_);
      const bool asked = cancel != nullptr && PQcancel(cancel, message, sizeof message) != 0;
      PQfreeCancel(cancel);
      if (!asked) throw Broken("the statement ran past its timeout and could not be cancelled");
      cancelled = true;
      deadline = Clock::now() + std::chrono::milliseconds(kCancelGraceMs);
      continue;
    }
    if (PQconsumeInput(conn_) == 0) throw Broken("the server closed the connection");
  }
}

Error Handle::FailureOf(const PGresult* failure, bool cancelled) const {
  Error e = ResultError(failure);
  if (cancelled) {
    e = Error(e.number(),
              u"Query timeout expired: the statement ran longer than the command timeout of " +
                  DecimalText(command_timeout_ms_ / 1000) + u" s (" + e.description() + u")",
              e.source());
  }
  if (broken_) e = Error(e.number(), WithoutPasswordsIn(e.description(), connection_string_), e.source());
  return e;
}

Result Handle::RunSimple(const char* sql) {
  Check(PQsendQuery(conn_, sql));
  return Await(false);
}

Result Handle::Run(const PreparedStatement& st, const std::vector<const char*>& values) {
  const int n = static_cast<int>(values.size());
  if (!prepared_statements_) {
    const Oid* types = st.typed_by_values ? st.parameter_types.data() : nullptr;
    Check(PQsendQueryParams(conn_, st.meta.sql.c_str(), n, types, values.data(), nullptr, nullptr, 0));
    return Await(false);
  }
  Check(PQsendQueryPrepared(conn_, st.name.c_str(), n, values.data(), nullptr, nullptr, 0));
  try {
    return Await(false);
  } catch (const Error& e) {
    // 26000: the server session has not got the statement this connection prepared.
    if (e.source() != kSource + u" 26000") throw;
    throw Error(e.number(),
                e.description() +
                    u" (this server session is not the one the statement was prepared on: behind a pooler that "
                    u"hands each transaction another server session, set Prepared Statements=No)",
                e.source());
  }
}

void Handle::PrepareAndDescribe(PreparedStatement& st, const std::vector<Oid>& types) {
  if (prepared_statements_ && st.name.empty()) st.name = statement_prefix_ + std::to_string(++next_statement_);
  const int n = types.empty() ? st.meta.parameter_count + (st.meta.identity_parameter != 0 ? 1 : 0)
                              : static_cast<int>(types.size());
  // The prepare and the describe go as one round trip (and one server session: a pooler
  // that hands sessions around keeps a pipeline on one).
  if (PQenterPipelineMode(conn_) == 0) throw Broken("the connection could not take a pipeline");
  struct Leave {
    PGconn* conn;
    ~Leave() { PQexitPipelineMode(conn); }
  } leave{conn_};
  Check(PQsendPrepare(conn_, st.name.c_str(), st.meta.sql.c_str(), n, types.empty() ? nullptr : types.data()));
  Check(PQsendDescribePrepared(conn_, st.name.c_str()));
  Check(PQpipelineSync(conn_));
  // Await reads to the end of the pipeline; a failure of the prepare is raised there.
  const Result described = Await(true);
  // Await kept the describe's result as the last one, the sync aside.
  PGresult* d = described.get();
  st.parameter_types.assign(static_cast<size_t>(PQnparams(d)), 0);
  for (int i = 0; i < PQnparams(d); ++i) st.parameter_types[static_cast<size_t>(i)] = PQparamtype(d, i);
  st.column_names.clear();
  st.column_types.clear();
  for (int c = 0; c < PQnfields(d); ++c) {
    st.column_names.push_back(FromUtf8(PQfname(d, c)));
    st.column_types.push_back(PQftype(d, c));
  }
}

void Handle::PrepareWithTypes(PreparedStatement& st, const std::vector<Oid>& types) {
  if (prepared_statements_) {
    const std::string deallocate = "DEALLOCATE " + st.name;
    if (!st.name.empty()) {
      try {
        RunSimple(deallocate.c_str());
      } catch (const Error&) {
        // never prepared (its prepare is what failed)
      }
    }
  }
  PrepareAndDescribe(st, types);
  st.typed_by_values = true;
}

std::shared_ptr<PreparedBatch> Handle::Prepare(TextView batch_sql, size_t values) {
  auto it = cache_.find(batch_sql);
  if (it != cache_.end()) {
    CheckParameterCount(*it->second, values);
    return it->second;
  }
  auto batch = std::make_shared<PreparedBatch>();
  const auto identity_of = [this](const std::string& table) { return IdentityColumnOf(table); };
  for (DialectStatement& meta : TranslateBatch(ToUtf8(batch_sql), identity_of)) {
    PreparedStatement st;
    st.meta = std::move(meta);
    batch->parameter_count += st.meta.parameter_count;
    batch->statements.push_back(std::move(st));
  }
  // Before the server sees it: a batch given too few or too many values is the caller's mistake.
  CheckParameterCount(*batch, values);
  size_t prepared = 0;  // the statements before the one being prepared
  try {
    for (; prepared < batch->statements.size(); ++prepared) {
      PreparedStatement& st = batch->statements[prepared];
      if (st.meta.selects_identity) continue;
      try {
        PrepareAndDescribe(st, {});
      } catch (const Error& e) {
        // 42P18: a parameter whose type the server cannot tell; typed by the values at the first run.
        if (e.source() != kSource + u" 42P18") throw;
        st.typed_by_values = true;
        st.parameter_types.clear();
      }
    }
  } catch (const Error&) {
    // A batch that does not prepare is not kept: neither are its statements that did.
    for (size_t i = 0; i < prepared && prepared_statements_ && !broken_; ++i) {
      const PreparedStatement& st = batch->statements[i];
      if (st.name.empty() || st.typed_by_values || st.meta.selects_identity) continue;
      try {
        RunSimple(("DEALLOCATE " + st.name).c_str());
      } catch (const Error&) {
        break;
      }
    }
    throw;
  }
  if (cache_.size() + native_cache_.size() >= kMaxCachedBatches) ForgetStatements();
  cache_.emplace(Text(batch_sql), batch);
  return batch;
}

void Handle::CheckParameterCount(const PreparedBatch& batch, size_t values) {
  if (batch.parameter_count == static_cast<int>(values)) return;
  throw Error(errors::kInvalidProcedureCall,
              u"The statement has " + DecimalText(batch.parameter_count) + u" parameter markers but " +
                  DecimalText(static_cast<int64_t>(values)) + u" values were given",
              kSource);
}

void Handle::ForgetStatements() {
  // A connection that has seen that many different statements starts afresh; batches
  // still in use keep their own copies but no longer their server statements.
  if (prepared_statements_) RunSimple("DEALLOCATE ALL");
  cache_.clear();
  native_cache_.clear();
}

std::shared_ptr<PreparedBatch> Handle::PrepareNative(const std::string& sql, int parameter_count) {
  auto it = native_cache_.find(sql);
  if (it != native_cache_.end()) return it->second;
  if (cache_.size() + native_cache_.size() >= kMaxCachedBatches) ForgetStatements();
  auto batch = std::make_shared<PreparedBatch>();
  PreparedStatement st;
  st.meta.sql = sql;
  st.meta.parameter_count = parameter_count;
  batch->parameter_count = parameter_count;
  PrepareAndDescribe(st, {});
  batch->statements.push_back(std::move(st));
  native_cache_.emplace(sql, batch);
  return batch;
}

void Handle::LoadIdentityColumns() {
  identity_columns_.clear();
  const Result r = RunSimple(
      "SELECT lower(c.relname), a.attname FROM pg_catalog.pg_attribute a "
      "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
      "LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
      "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p') AND a.attnum > 0 "
      "AND NOT a.attisdropped AND (a.attidentity <> '' OR pg_catalog.pg_get_expr(d.adbin, d.adrelid) LIKE "
      "'nextval(%')");
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    identity_columns_.emplace(PQgetvalue(r.get(), i, 0), PQgetvalue(r.get(), i, 1));
  }
  identities_loaded_ = true;
}

std::string Handle::IdentityColumnOf(const std::string& table) {
  const std::string key = AsciiLower(table);
  if (!identities_loaded_) LoadIdentityColumns();
  auto it = identity_columns_.find(key);
  if (it == identity_columns_.end()) {
    LoadIdentityColumns();  // a table made since the columns were read
    it = identity_columns_.find(key);
  }
  if (it == identity_columns_.end()) return std::string();
  std::string quoted = "\"";
  for (char c : it->second) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

bool Handle::PrepareForReuse() {
  scope_identity.reset();
  locked_keys.clear();
  if (broken_ || PQstatus(conn_) != CONNECTION_OK) return false;
  switch (PQtransactionStatus(conn_)) {
    case PQTRANS_IDLE: return true;
    case PQTRANS_INTRANS:
    case PQTRANS_INERROR: try { RunSimple("ROLLBACK");
      } catch (const Error&) {
        return false;
      }
      return !broken_ && PQtransactionStatus(conn_) == PQTRANS_IDLE;
    default: return false;  // a statement still running, or a lost link
  }
}

bool Handle::StillSound() {
  if (broken_ || PQstatus(conn_) != CONNECTION_OK) return false;
  // An idle connection has nothing to read; when it has, the server wrote to it
  // meanwhile, most often to say it is closing it (a restart, an administrator).
  // What it wrote is read until the socket is quiet again: the closing message and the
  // end of the stream may arrive apart, and only the end tells libpq the link is gone.
  for (int reads = 0; reads < 8; ++reads) {
    pollfd p{PQsocket(conn_), POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    if (PQconsumeInput(conn_) == 0 || PQstatus(conn_) != CONNECTION_OK) return false;
    while (PGnotify* n = PQnotifies(conn_)) PQfreemem(n);
    if ((p.revents & (POLLHUP | POLLERR)) != 0) return false;
  }
  return PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
}

}  // namespace quillon::db::postgres
