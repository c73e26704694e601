#include "general/database.h"

#include <cstdio>

namespace quillon {

void AdoptConnectionString(const Text& connection_string) {
  if (!connection_string.empty()) Session().ConnectionString = connection_string;
}

namespace {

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

void ExecuteSql(const Text& statement, const Parameters& parameters, const Text& connection_string) {
  AdoptConnectionString(connection_string);
  ConnectionLease connection;
  connection->Execute(statement, parameters);
}

Variant LookupValue(const Text& statement, const Parameters& parameters, const Text& connection_string) {
  AdoptConnectionString(connection_string);
  ConnectionLease connection;
  std::unique_ptr<db::Cursor> rows = connection->Execute(statement, parameters);
  if (rows->ColumnCount() == 0 || !rows->Next()) return NotFound();
  Variant first = rows->Value(0);
  // The value followed by one space, then trimmed: NULL reads as the empty text.
  Text text = first.IsNull() ? Text() : Trim(first.ToText());
  if (text.empty()) return NotFound();
  return Variant(std::move(text));
}

Variant LookupValueOrEmpty(const Text& statement, const Parameters& parameters, const Text& connection_string) {
  Variant v = LookupValue(statement, parameters, connection_string);
  return IsNotFound(v) ? Variant(Text()) : v;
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

ConnectionLease::ConnectionLease() {
  SessionState& s = Session();
  if (s.transaction != nullptr && s.transaction_connection_string == s.ConnectionString) {
    connection_ = s.transaction;
  } else {
    owned_ = db::Open(s.ConnectionString);
    connection_ = owned_.get();
  }
}

ThreadTransaction::ThreadTransaction() {
  SessionState& s = Session();
  if (s.transaction != nullptr && s.transaction_connection_string == s.ConnectionString) return;  // joins it
  connection_ = db::Open(s.ConnectionString);
  connection_->BeginTransaction();
  outer_ = s.transaction;
  outer_connection_string_ = s.transaction_connection_string;
  s.transaction = connection_.get();
  s.transaction_connection_string = s.ConnectionString;
}

ThreadTransaction::~ThreadTransaction() {
  if (!connection_) return;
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
  if (!connection_ || done_) return;
  connection_->Commit();
  done_ = true;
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
