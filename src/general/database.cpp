#include "general/database.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/text_hash.h"
#include "platform/db/connection_string.h"

namespace quillon {

// The connection a CallScope shares, and whether its read transaction is open.
struct CallState {
  Text connection_string;
  std::unique_ptr<db::Connection> connection;
  bool snapshots = false;  // the backend keeps a snapshot in a read transaction (the embedded one)
  bool reading = false;
  CallMemo memo;
};

void AdoptConnectionString(const Text& connection_string) {
  if (!connection_string.empty()) Session().ConnectionString = connection_string;
}

namespace {

// Trim's spaces (only spaces) removed from both ends of `text`, in its own room.
void TrimSpacesInPlace(Text& text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == u' ') --end;
  text.resize(end);
  size_t begin = 0;
  while (begin < end && text[begin] == u' ') ++begin;
  if (begin > 0) text.erase(0, begin);
}

Text SqlLiteral(const Variant& v) {
  switch (v.type()) {
    case VarType::Empty:
    case VarType::Null: return u"NULL";
    case VarType::Boolean: return v.ToLong() != 0 ? u"1" : u"0";
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte: return DecimalText(v.ToLong());
    case VarType::Double: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.15g", v.ToDouble());
      return Ascii(buf);
    }
    case VarType::Date: return u"'" + Ascii(IsoDateText(v.ToDate())) + u"'";
    case VarType::String: return u"'" + ReplaceAll(v.text(), u"'", u"''") + u"'";
    case VarType::Object: return u"<object>";
  }
  return u"NULL";
}

}  // namespace

Variant NotFound() { return Variant(kFalse); }

bool IsNotFound(const Variant& v) { return v.IsBoolean() && v.ToLong() == 0; }

void ExecuteSql(TextView statement, const Parameters& parameters, const Text& connection_string) {
  AdoptConnectionString(connection_string);
  ConnectionLease connection;
  connection->Execute(statement, parameters);
}

namespace {

Variant LookupFirst(TextView statement, std::span<const Variant> parameters, const Text& connection_string) {
  AdoptConnectionString(connection_string);
  ConnectionLease connection(LeaseUse::kRead);
  Text text;
  if (!connection->FirstText(statement, parameters, text)) return NotFound();
  // The value followed by one space, then trimmed: NULL reads as the empty text.
  TrimSpacesInPlace(text);
  if (text.empty()) return NotFound();
  return Variant(std::move(text));
}

Variant OrEmpty(Variant v) { return IsNotFound(v) ? Variant(Text()) : std::move(v); }

}  // namespace

Variant LookupValue(TextView statement, const Parameters& parameters, const Text& connection_string) {
  return LookupFirst(statement, parameters, connection_string);
}

Variant LookupValue(TextView statement, std::initializer_list<Variant> parameters, const Text& connection_string) {
  return LookupFirst(statement, std::span<const Variant>(parameters.begin(), parameters.size()), connection_string);
}

Variant LookupValueOrEmpty(TextView statement, const Parameters& parameters, const Text& connection_string) {
  return OrEmpty(LookupValue(statement, parameters, connection_string));
}

Variant LookupValueOrEmpty(TextView statement, std::initializer_list<Variant> parameters,
                           const Text& connection_string) {
  return OrEmpty(LookupValue(statement, parameters, connection_string));
}

Variant InsertReturningIdentity(const Text& insert_statement, const Parameters& parameters,
                                const Text& connection_string, Error* failure) {
  AdoptConnectionString(connection_string);
  ConnectionLease connection;  // a failure to open travels to the caller
  try {
    const Text batch = u"SET NOCOUNT ON\r\n" + insert_statement + u"\r\nSELECT SCOPE_IDENTITY() as IDENT";
    std::unique_ptr<db::Cursor> rows = connection->Execute(batch, parameters);
    Variant identity = rows->Next() ? rows->Value(u"IDENT") : Variant::Null();
    if (!identity.IsNull()) return identity;
    if (failure != nullptr) *failure = Error(errors::kNoCurrentRecord, u"The insert stored no row.");
  } catch (const Error& e) {
    if (failure != nullptr) *failure = e;
  }
  return NotFound();
}

Text CurrentConnectionString() { return Session().ConnectionString; }

namespace {

// The call scope's connection for `connection_string`, opened at its first use; null
// when no scope is open or it serves another connection string.
CallState* ScopeFor(SessionState& s, const Text& connection_string) {
  CallState* call = s.call;
  if (call == nullptr) return nullptr;
  if (!call->connection) {
    call->connection_string = connection_string;
    call->connection = db::Open(connection_string);
    call->snapshots = SharesReadSnapshots(connection_string);
  } else if (!SameText(call->connection_string, connection_string)) {
    return nullptr;
  }
  return call;
}

// Ends the scope's read transaction, so that what follows runs as it would outside one.
void EndRead(CallState& call) {
  if (!call.reading) return;
  call.reading = false;
  call.connection->Commit();
}

}  // namespace

bool SharesReadSnapshots(const Text& connection_string) {
  // Pages use one connection string for many calls: keep its reading per thread.
  thread_local Text last_string;
  thread_local bool last_snapshots = false;
  if (last_string.empty() || !SameText(last_string, connection_string)) {
    const std::optional<Text> provider = db::FindConnectionValue(connection_string, u"Provider");
    last_snapshots = provider && EqualsIgnoreCase(Trim(*provider), u"SQLite");
    last_string = connection_string;
  }
  return last_snapshots;
}

ConnectionLease::ConnectionLease(LeaseUse use) : ConnectionLease(Session().ConnectionString, use) {}

ConnectionLease::ConnectionLease(const Text& connection_string, LeaseUse use) {
  SessionState& s = Session();
  if (s.transaction != nullptr && SameText(s.transaction_connection_string, connection_string)) {
    connection_ = s.transaction;
  } else if (CallState* call = ScopeFor(s, connection_string)) {
    if (use == LeaseUse::kRead && call->snapshots && !call->reading) {
      call->connection->BeginRead();
      call->reading = true;
    } else if (use != LeaseUse::kRead) {
      EndRead(*call);
    }
    connection_ = call->connection.get();
  } else {
    owned_ = db::Open(connection_string);
    connection_ = owned_.get();
  }
}

CallScope::CallScope() {
  SessionState& s = Session();
  if (s.call != nullptr) return;  // joins the outer scope
  // One state per thread serves its calls one after another (an inner scope joins the
  // outer one, so no two are open at once). Each call starts from a fresh state; the
  // texts keep their room, since assigning an empty text leaves a text's buffer be.
  thread_local CallState thread_state;
  thread_state = CallState();
  state_ = &thread_state;
  s.call = state_;
}

CallScope::~CallScope() {
  if (state_ == nullptr) return;
  Session().call = nullptr;
  if (state_->reading) {
    state_->reading = false;
    try {
      state_->connection->Commit();
    } catch (...) {
      // the pool rolls back and closes a handle that still holds a transaction
    }
  }
  state_->connection.reset();  // back to the pool: nothing stays open between calls
}

CallMemo* CurrentCallMemo() {
  CallState* call = Session().call;
  return call != nullptr ? &call->memo : nullptr;
}

ThreadTransaction::ThreadTransaction() {
  SessionState& s = Session();
  if (s.transaction != nullptr && SameText(s.transaction_connection_string, s.ConnectionString)) return;  // joins it
  if (CallState* call = ScopeFor(s, s.ConnectionString)) {
    EndRead(*call);
    connection_ = call->connection.get();
  } else {
    owned_ = db::Open(s.ConnectionString);
    connection_ = owned_.get();
  }
  connection_->BeginTransaction();
  outer_ = s.transaction;
  outer_connection_string_ = s.transaction_connection_string;
  s.transaction = connection_;
  s.transaction_connection_string = s.ConnectionString;
}

ThreadTransaction::~ThreadTransaction() {
  if (connection_ == nullptr) return;
  SessionState& s = Session();
  s.transaction = outer_;
  s.transaction_connection_string = outer_connection_string_;
  if (!done_) {
    try {
      connection_->Rollback();
    } catch (...) {
      // the pool closes a handle that still holds a transaction
    }
  }
}

void ThreadTransaction::Commit() {
  if (connection_ == nullptr || done_) return;
  connection_->Commit();
  done_ = true;
}

ReadSnapshot::ReadSnapshot() {
  SessionState& s = Session();
  if (s.transaction != nullptr && SameText(s.transaction_connection_string, s.ConnectionString)) return;
  db::Connection* connection = nullptr;
  bool begun = false;
  if (CallState* call = ScopeFor(s, s.ConnectionString)) {
    connection = call->connection.get();
    begun = call->reading;  // the scope's snapshot becomes this one's, ended with it
    call->reading = false;
  } else {
    owned_ = db::Open(s.ConnectionString);
    connection = owned_.get();
  }
  if (!begun && !connection->BeginSnapshot()) return;
  connection_ = connection;
  outer_ = s.transaction;
  outer_connection_string_ = s.transaction_connection_string;
  s.transaction = connection_;
  s.transaction_connection_string = s.ConnectionString;
}

void ReadSnapshot::End() {
  if (connection_ == nullptr || ended_) return;
  ended_ = true;
  SessionState& s = Session();
  s.transaction = outer_;
  s.transaction_connection_string = outer_connection_string_;
  connection_->Commit();  // it wrote nothing: ending it is all
}

ReadSnapshot::~ReadSnapshot() {
  if (connection_ == nullptr || ended_) return;
  SessionState& s = Session();
  s.transaction = outer_;
  s.transaction_connection_string = outer_connection_string_;
  try {
    connection_->Rollback();
  } catch (...) {
    // the pool closes a handle that still holds a transaction
  }
}

bool RunAgainAfter(const Error& e, int attempt) {
  if (!db::IsTransactionConflict(e) || attempt >= kTransactionAttempts) return false;
  const SessionState& s = Session();
  if (s.transaction != nullptr && SameText(s.transaction_connection_string, s.ConnectionString)) {
    return false;  // joined to an outer transaction: it runs again as a whole
  }
  // A pause that grows with the attempts and differs between the writers that met.
  thread_local uint64_t seed = reinterpret_cast<uintptr_t>(&seed) ^ static_cast<uint64_t>(attempt);
  seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
  const int64_t micros = (1000LL << attempt) / 2 + static_cast<int64_t>((seed >> 33) % (1000ULL << attempt));
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
  return true;
}

void LockRowForUpdate(TextView table, TextView key_column, int32_t key) {
  ConnectionLease connection;
  connection->LockKeyForWrite(table, key_column, key);
}

Text RenderSql(const Text& statement, const Parameters& parameters) {
  Text out;
  out.reserve(statement.size() + 16 * parameters.size());
  size_t next = 0;
  char16_t quote = 0;
  for (char16_t c : statement) {
    if (quote != 0) {
      out.push_back(c);
      if (c == quote) quote = 0;
      continue;
    }
    if (c == u'\'' || c == u'"' || c == u'[') {
      quote = c == u'[' ? u']' : c;
      out.push_back(c);
      continue;
    }
    if (c == u'?' && next < parameters.size()) {
      out += SqlLiteral(parameters[next++]);
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace quillon
