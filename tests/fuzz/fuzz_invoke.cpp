// The C interface with random class and member names and random variants, against
// the demo database, with the session's connection string (and some arguments) in
// every shape a page could give, each holding a password: no call crashes, and no
// error, LastError or LastSql ever shows the password.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "general/session_state.h"
#include "host/registry.h"
#include "platform/db/client.h"
#include "platform/db/database_setup.h"
#include "quillon/quillon.h"

using namespace quillon;

namespace {

// The password of the session's connection string, which nothing may ever show, and
// the one of connection strings passed as arguments, which an error may show only by
// quoting that argument whole (a page that passes a connection string where a list of
// references belongs sees its own value quoted back).
// The argument password differs from input to input: the calls store values in the
// database, and a later input may rightly read back one an earlier input stored.
const std::string kSecret = "Zq7pwSecret";
std::string kArgumentSecret;

// Connection strings of every shape, each with the password; {db} is the database.
const char* const kShapes[] = {
    "Provider=SQLite;Data Source={db};Password={pw}",
    "Provider=SQLite;Data Sourse={db};Pwd={pw}",
    "Provider=SQLite;Data Source={db};PassWord=\"{pw};x\"",
    "Provider=SQLite;Data Source={db};pwd={{pw}}}x}",
    "Provider=SQLite;Data Source=/nonexistent/quillon/{pw}/x.db;Pwd={pw}",
    "Provider=SQLite;Jet OLEDB:Database Password={pw};Data Source={db}",
    "Provider=SQLite;Data Source=:memory:;Password={pw}",
    "Provider=SQLite;Pasword={pw};Data Source={db}",
    "Provider = sqlite ; Data Source = {db} ; User Password = \"{pw}\"",
    "Provider=SQLite;Data Source={db};Password=\"{pw}",
    "Driver={quillon no such driver};Server=localhost;UID=u;PWD={pw}",
    "DSN=quillon-no-such-dsn;UID=u;PWD={{pw};x}",
    "Password={pw}",
};

// Classes that write files wherever a path argument points are left to their own targets.
bool Excluded(const std::string& prog_id) {
  const std::string id = AsciiLower(prog_id);
  return id == "quillon.iniprefs" || id == "quillon.worddoc";
}

const std::string& DatabasePath() {
  static const std::string path = [] {
    const std::string dir = "/tmp/quillon-fuzz-invoke-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    // Whatever a call writes by a relative path lands here, not in the working folder.
    std::filesystem::current_path(dir);
    const std::string p = dir + "/members.db";
    db::CreateEmbeddedDatabase(p, true);
    return p;
  }();
  return path;
}

std::string Shape(size_t index, const std::string& secret) {
  std::string s = kShapes[index % std::size(kShapes)];
  for (size_t at; (at = s.find("{db}")) != std::string::npos;) s.replace(at, 4, DatabasePath());
  for (size_t at; (at = s.find("{pw}")) != std::string::npos;) s.replace(at, 4, secret);
  return s;
}

// Fails when the text shows a password: the session's at all, an argument's other
// than inside a whole quote of one of `quoted` (the call's connection-string arguments).
void CheckClean(const char* what, const std::string& text, const std::string& context,
                const std::vector<std::string>& quoted = {}) {
  QUILLON_FUZZ_CHECK(text.find(kSecret) == std::string::npos, std::string(what) + ": " + text + "\ncall: " + context);
  std::string rest = text;
  for (const std::string& q : quoted) {
    for (size_t at; (at = rest.find(q)) != std::string::npos;) rest.erase(at, q.size());
  }
  QUILLON_FUZZ_CHECK(rest.find(kArgumentSecret) == std::string::npos,
                     std::string(what) + ": " + text + "\ncall: " + context);
}

struct Variants {
  std::vector<quillon_variant> items;
  explicit Variants(size_t n) : items(n) {
    for (auto& v : items) quillon_variant_init(&v);
  }
  ~Variants() {
    for (auto& v : items) quillon_variant_clear(&v);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<const host::ClassInfo*> classes = [] {
    std::vector<const host::ClassInfo*> out;
    for (const host::ClassInfo* info : host::Registry::Instance().Classes()) {
      if (info->create && !Excluded(info->prog_id)) out.push_back(info);
    }
    return out;
  }();
  FuzzedDataProvider in(data, size);
  static uint64_t inputs = 0;
  kArgumentSecret = "Yx5arg" + std::to_string(++inputs) + "Secret";

  Session() = SessionState();
  Session().ConnectionString = FromUtf8(Shape(in.ConsumeIntegral<uint8_t>(), kSecret));
  Session().DebugMode = in.ConsumeBool() ? kTrue : kFalse;
  Session().ErrorOnlyMode = in.ConsumeBool() ? kTrue : kFalse;

  const host::ClassInfo* info = classes[in.ConsumeIntegralInRange<size_t>(0, classes.size() - 1)];
  std::string prog_id = info->prog_id;
  if (in.ConsumeIntegralInRange(0, 15) == 0) {
    prog_id = in.ConsumeRandomLengthString(32);
    if (prog_id.find("Secret") != std::string::npos || Excluded(prog_id)) return 0;
  }
  quillon_error err{};
  quillon_object* object = nullptr;
  if (quillon_create(prog_id.c_str(), &object, &err) != 0) {
    CheckClean("create error", err.description != nullptr ? err.description : "", prog_id);
    quillon_error_clear(&err);
    return 0;
  }
  // The name given may hold a NUL the C interface reads as its end: judge the class created.
  if (Excluded(quillon_prog_id(object))) {
    quillon_release(object);
    return 0;
  }
  info = host::Registry::Instance().FindByProgId(quillon_prog_id(object));

  const int calls = in.ConsumeIntegralInRange(1, 3);
  bool with_connection_string = false;  // from then on the traces may quote that argument
  for (int call = 0; call < calls && info != nullptr && !info->order.empty(); ++call) {
    std::string member = info->order[in.ConsumeIntegralInRange<size_t>(0, info->order.size() - 1)];
    if (in.ConsumeIntegralInRange(0, 15) == 0) member = in.ConsumeRandomLengthString(24);
    static const int kKinds[] = {QUILLON_METHOD, QUILLON_PROPERTY_GET, QUILLON_PROPERTY_PUT};
    const int kind = kKinds[in.ConsumeIntegralInRange(0, 2)];
    Variants args(in.ConsumeIntegralInRange(0, 6));
    std::string context = prog_id + "." + member;
    if (member.find("Secret") != std::string::npos) break;
    std::vector<std::string> quoted;
    quillon_object* dictionary = nullptr;
    for (auto& v : args.items) {
      switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0: break;
        case 1: v.type = QUILLON_NULL; break;
        case 2: v.type = QUILLON_INTEGER, v.value.integer = in.ConsumeIntegral<int16_t>(); break;
        case 3: v.type = QUILLON_LONG, v.value.integer = in.ConsumeIntegral<int32_t>(); break;
        case 4: v.type = QUILLON_DOUBLE, v.value.real = in.ConsumeFloatingPoint<double>(); break;
        case 5: v.type = QUILLON_DATE, v.value.real = in.ConsumeFloatingPoint<double>(); break;
        case 6: v.type = QUILLON_BOOLEAN, v.value.integer = in.ConsumeBool() ? -1 : in.ConsumeIntegral<int8_t>(); break;
        case 7: {
          const Text t = fuzz::TakeText(in, 64);
          const std::string u = ToUtf8(t);
          if (u.find("Secret") != std::string::npos) {
            quillon_release(object);
            quillon_release(dictionary);
            return 0;
          }
          quillon_variant_set_text16(&v, reinterpret_cast<const uint16_t*>(t.data()), static_cast<ptrdiff_t>(t.size()));
          break;
        }
        case 8: {
          const std::string s = Shape(in.ConsumeIntegral<uint8_t>(), kArgumentSecret);
          quillon_variant_set_text(&v, s.data(), static_cast<ptrdiff_t>(s.size()));
          quoted.push_back(s);
          with_connection_string = true;
          break;
        }
        default:
          if (dictionary == nullptr && quillon_create("CaprockDCT.Dictionary", &dictionary, &err) != 0) {
            quillon_error_clear(&err);
          }
          quillon_variant_set_object(&v, in.ConsumeBool() ? dictionary : nullptr);
          break;
      }
    }
    quillon_release(dictionary);
    quillon_variant result;
    quillon_variant_init(&result);
    if (quillon_invoke(object, member.c_str(), kind, args.items.data(), static_cast<int32_t>(args.items.size()),
                       &result, &err) != 0) {
      CheckClean("error description", err.description != nullptr ? err.description : "", context, quoted);
      CheckClean("error source", err.source != nullptr ? err.source : "", context, quoted);
      quillon_error_clear(&err);
    }
    quillon_variant_clear(&result);
    for (const char* trace : {"LastError", "LastSql"}) {
      if ((quillon_member_kinds(object, trace) & QUILLON_PROPERTY_GET) == 0) continue;
      quillon_variant_init(&result);
      size_t n = 0;
      const char* text = nullptr;
      if (quillon_invoke(object, trace, QUILLON_PROPERTY_GET, nullptr, 0, &result, &err) == 0 &&
          (text = quillon_variant_get_text(&result, &n)) != nullptr) {
        // A trace may hold a connection-string argument as the value it was given.
        const std::string shown(text, n);
        if (with_connection_string) {
          QUILLON_FUZZ_CHECK(shown.find(kSecret) == std::string::npos, std::string(trace) + ": " + shown);
        } else {
          CheckClean(trace, shown, context);
        }
      } else {
        quillon_error_clear(&err);
      }
      quillon_variant_clear(&result);
    }
  }
  quillon_release(object);
  // The demo database grows with what the calls store: start again from a fresh one now and then.
  if (inputs % 50000 == 0) {
    db::ClearPools();
    std::filesystem::remove(DatabasePath());
    std::filesystem::remove(DatabasePath() + "-wal");
    std::filesystem::remove(DatabasePath() + "-shm");
    db::CreateEmbeddedDatabase(DatabasePath(), true);
  }
  return 0;
}
