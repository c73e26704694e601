/*
 * Turns a connection string into libpq keywords, timeouts and a pool policy. ReadSettings walks
 * the parsed entries, finds each key in one table of spellings and stores its value, converted or
 * checked where the setting needs it. Values meant for libpq gather in the keyword list, the
 * others in fields or locals. What depends on the finished set, such as the database check and the
 * pool's limits, waits until the loop has ended. A refusal from here goes through one helper that
 * keeps passwords out of the message.
 */
#include "platform/db/postgres_settings.h"

#include <algorithm>

#include "core/error.h"
#include "platform/db/connection_string.h"

namespace quillon::db::postgres {

namespace {

const Text kSource = u"PostgreSQL";

// A key's names, in the spellings a connection string may use, and what it sets.
enum class Setting {
  kProvider,
  kHost,
  kPort,
  kDatabase,
  kUser,
  kPassword,
  kSslMode,
  kApplicationName,
  kConnectTimeout,
  kCommandTimeout,
  kMaxPoolSize,
  kIdleTimeout,
  kPreparedStatements
};

struct KeyName {
  const char16_t* name;
  Setting setting;
};

constexpr KeyName kKeys[] = {
    {u"Provider", Setting::kProvider},
    {u"Host", Setting::kHost},
    {u"Server", Setting::kHost},
    {u"Data Source", Setting::kHost},
    {u"Port", Setting::kPort},
    {u"Database", Setting::kDatabase},
    {u"Initial Catalog", Setting::kDatabase},
    {u"User ID", Setting::kUser},
    {u"User", Setting::kUser},
    {u"UID", Setting::kUser},
    {u"Username", Setting::kUser},
    {u"Password", Setting::kPassword},
    {u"PWD", Setting::kPassword},
    {u"SSL Mode", Setting::kSslMode},
    {u"SslMode", Setting::kSslMode},
    {u"Application Name", Setting::kApplicationName},
    {u"Connect Timeout", Setting::kConnectTimeout},
    {u"Timeout", Setting::kConnectTimeout},
    {u"Command Timeout", Setting::kCommandTimeout},
    {u"Max Pool Size", Setting::kMaxPoolSize},
    {u"Idle Timeout", Setting::kIdleTimeout},
    {u"Prepared Statements", Setting::kPreparedStatements},
};

// A key compared without regard to letter case and spaces ("User ID", "userid").
Text Folded(TextView key) {
  // Only the plain space is dropped, so "User ID" and "userid" both become "userid", while a tab
  // inside a key stays and makes it unknown.
  Text out;
  for (char16_t c : key) {
    if (c != u' ') out.push_back(c);
  }
  return LowerCase(out);
}

// Builds the error but leaves the throw to the caller. The message is cleaned as well as the
// string, because it may quote a key or value that holds the password.
Error Refused(const Text& what, const Text& connection_string) {
  return Error(errors::kInvalidProcedureCall,
               WithoutPasswordsIn(what, connection_string) + u" (connection string: " +
                   WithoutPasswordValues(connection_string) + u")",
               kSource);
}

int WholeNumber(const ConnectionEntry& entry, int low, int high, const Text& connection_string) {
  const Text value = Trim(entry.value);
  int64_t n = 0;
  // Nine digits at most: 999999999 fits both int64_t and int, so neither the sum below nor the
  // final cast can overflow. The limit counts leading zeros too, and an empty value is refused.
  bool ok = !value.empty() && value.size() <= 9;
  for (char16_t c : value) {
    ok = ok && c >= u'0' && c <= u'9';
    // Grows only while every character so far was a digit: "5432" goes 5, 54, 543, 5432. A sign, a
    // point or an inner space clears ok for good.
    if (ok) n = n * 10 + (c - u'0');
  }
  if (!ok || n < low || n > high) {
    throw Refused(u"\"" + entry.key + u"\" takes a whole number from " + DecimalText(low) + u" to " +
                      DecimalText(high) + u", not \"" + entry.value + u"\"",
                  connection_string);
  }
  return static_cast<int>(n);
}

bool YesOrNo(const ConnectionEntry& entry, const Text& connection_string) {
  const Text v = LowerCase(Trim(entry.value));
  if (v == u"yes" || v == u"true" || v == u"on" || v == u"1") return true;
  if (v == u"no" || v == u"false" || v == u"off" || v == u"0") return false;
  throw Refused(u"\"" + entry.key + u"\" takes Yes or No, not \"" + entry.value + u"\"", connection_string);
}

// Keeps one pair for a keyword, so "Host=a;Server=b" leaves a single host with the value b, in the
// place where the first one stood.
void Keyword(Settings& s, const char* keyword, const Text& value) {
  const std::string utf8 = ToUtf8(value);
  for (auto& [k, v] : s.keywords) {
    if (k == keyword) {
      v = utf8;  // the last one written stands
      return;
    }
  }
  s.keywords.emplace_back(keyword, utf8);
}

}  // namespace

Settings ReadSettings(const Text& connection_string) {
  Settings s;
  // These two stand when the string has no Max Pool Size or Idle Timeout. They are locals because
  // the pool's policy is filled in after the loop.
  int max_pool = 20;
  int idle_timeout_s = 60;
  for (const ConnectionEntry& entry : ParseConnectionString(connection_string)) {
    // An entry blank on both sides is passed over. A value without a key goes on to the lookup,
    // matches no name and is refused.
    if (Trim(entry.key).empty() && Trim(entry.value).empty()) continue;
    const Text folded = Folded(entry.key);
    const KeyName* key =
        std::find_if(std::begin(kKeys), std::end(kKeys), [&](const KeyName& k) { return Folded(k.name) == folded; });
    if (key == std::end(kKeys)) {
      throw Refused(u"The PostgreSQL connection string has a key it does not know: \"" + entry.key + u"\"",
                    connection_string);
    }
    const Text value = Trim(entry.value);
    switch (key->setting) {
      // Accepted so that the key is not refused as unknown; its value is not looked at here.
      case Setting::kProvider: break;
      case Setting::kHost: Keyword(s, "host", value); break;
      case Setting::kPort: Keyword(s, "port", DecimalText(WholeNumber(entry, 1, 65535, connection_string))); break;
      case Setting::kDatabase: Keyword(s, "dbname", value); break;
      case Setting::kUser: Keyword(s, "user", value); break;
      // Takes the entry's value untrimmed, unlike the other texts, since a space at either end can
      // be part of a password.
      case Setting::kPassword: Keyword(s, "password", entry.value); break;
      // libpq knows its modes in lower case only, so "Require" is passed as "require".
      case Setting::kSslMode: Keyword(s, "sslmode", LowerCase(value)); break;
      case Setting::kApplicationName: Keyword(s, "application_name", value); break;
      case Setting::kConnectTimeout: s.connect_timeout_s = WholeNumber(entry, 1, 3600, connection_string); break;
      case Setting::kCommandTimeout:
        // The key is in seconds, the field in milliseconds. The upper bound keeps the product
        // within int: 86400 * 1000 is 86,400,000. Zero stays zero, which means no limit.
        s.command_timeout_ms = WholeNumber(entry, 0, 86400, connection_string) * 1000;
        break;
      case Setting::kMaxPoolSize: max_pool = WholeNumber(entry, 1, 10000, connection_string); break;
      case Setting::kIdleTimeout: idle_timeout_s = WholeNumber(entry, 0, 86400, connection_string); break;
      case Setting::kPreparedStatements: s.prepared_statements = YesOrNo(entry, connection_string); break;
    }
  }
  bool has_database = false;
  // Looks at the final keywords rather than the entries: "Database=a;Initial Catalog=" ends with
  // an empty dbname and is refused. Without this check libpq would fall back to a database named
  // after the user.
  for (const auto& [k, v] : s.keywords) has_database = has_database || (k == "dbname" && !v.empty());
  if (!has_database) {
    throw Refused(u"The PostgreSQL connection string names no Database", connection_string);
  }
  // Written after the loop so that libpq is also given the default of 15 seconds when the string
  // sets none.
  Keyword(s, "connect_timeout", DecimalText(s.connect_timeout_s));
  // Fixed, with no key to change it: the texts exchanged with libpq are converted to and from
  // UTF-8.
  Keyword(s, "client_encoding", u"UTF8");
  s.pool.thread_slots = false;
  s.pool.max_open = static_cast<size_t>(max_pool);
  // The idle limit equals the open limit, so Max Pool Size alone moves both.
  s.pool.max_idle = static_cast<size_t>(max_pool);
  s.pool.idle_timeout = std::chrono::seconds(idle_timeout_s);
  // Connect Timeout thus sets two limits: with 5, libpq gets 5 seconds to connect and the pool's
  // wait is 5 seconds as well.
  s.pool.wait_timeout = std::chrono::seconds(s.connect_timeout_s);
  return s;
}

}  // namespace quillon::db::postgres
