// The quillon command: create the demo database, call one member of a class, list the
// classes, serve the demo members' area.
//
//   quillon init-db PATH [--no-sample]
//   quillon call [--connection CS] [--locale NAME] [--get|--put] PROGID MEMBER [ARG ...]
//   quillon classes
//   quillon serve [--port N] [--database PATH] [--debug]
//
// `call` reads each ARG as a JSON value when it is one (42, 2.5, true, null, "text"),
// otherwise as a text, and prints {"result": ..., "resultType": ..., "args": [...]} with
// the arguments as they stand after the call; a failure prints
// {"error": {"number", "description", "source"}, "args": [...]} (the arguments as the
// member left them when it failed) and exits with status 1.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "general/session_state.h"
#include "host/registry.h"
#include "host/serve.h"
#include "platform/db/embedded_database.h"

namespace {

using nlohmann::json;
using quillon::Error;
using quillon::Text;
using quillon::Variant;
using quillon::VarType;

// Supplies the resultType that Call prints beside the result. It matters because ToJson gives null
// for both Empty and Null and a plain number for Integer, Long and Byte alike.
const char* TypeName(VarType t) {
  switch (t) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Integer: return "Integer";
    case VarType::Long: return "Long";
    case VarType::Double: return "Double";
    case VarType::Date: return "Date";
    case VarType::String: return "String";
    case VarType::Object: return "Object";
    case VarType::Boolean: return "Boolean";
    case VarType::Byte: return "Byte";
  }
  return "Unknown";
}

// The mapping loses detail on purpose of plain JSON: a Date goes out as text, and an object as its
// identifier, for example {"object": "quillon.Helper"}, since its state has no JSON form here.
json ToJson(const Variant& v) {
  switch (v.type()) {
    case VarType::Empty:
    case VarType::Null: return nullptr;
    case VarType::Boolean: return v.ToLong() != 0;
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte: return v.ToLong();
    case VarType::Double: return v.ToDouble();
    case VarType::Date:
    case VarType::String: return quillon::ToUtf8(v.ToText());
    case VarType::Object: {
      if (!v.object()) return nullptr;  // Nothing
      const quillon::Object& object = *v.object();
      // The lookup needs the object's runtime class, which typeid gives through a reference to a
      // polymorphic type. A class that was not registered gives a null info and prints as
      // "unknown".
      const auto* info = quillon::host::Registry::Instance().FindByType(typeid(object));
      return json{{"object", info != nullptr ? info->prog_id : "unknown"}};
    }
  }
  return nullptr;
}

// Typing follows JSON syntax: 42 becomes a number, "42" with its quotes a text, and hello, which
// is no JSON, a text as typed. 007 is a text too, because JSON allows no leading zeros.
Variant FromArgument(const std::string& arg) {
  // The last argument turns exceptions off, so text that is not JSON comes back as a discarded
  // value to test for.
  json j = json::parse(arg, nullptr, false);
  if (j.is_discarded()) return Variant(quillon::FromUtf8(arg));
  if (j.is_null()) return Variant::Null();
  if (j.is_boolean()) return Variant(quillon::Boolean::Of(j.get<bool>()));
  if (j.is_number_integer()) {
    int64_t n = j.get<int64_t>();
    // The range test comes before the cast, which would otherwise cut the number: 2147483647 stays
    // a 32-bit integer, while 2147483648 is passed as a double.
    if (n >= INT32_MIN && n <= INT32_MAX) return Variant(static_cast<int32_t>(n));
    return Variant(static_cast<double>(n));
  }
  if (j.is_number()) return Variant(j.get<double>());
  if (j.is_string()) return Variant(quillon::FromUtf8(j.get<std::string>()));
  // What is left is a JSON array or object, which has no Variant form here; [1,2] is handed over
  // as the text that was typed.
  return Variant(quillon::FromUtf8(arg));
}

int Usage() {
  std::fprintf(stderr,
               "usage:\n"
               "  quillon init-db PATH [--no-sample]\n"
               "  quillon call [--connection CS] [--locale NAME] [--get|--put] PROGID MEMBER [ARG ...]\n"
               "  quillon classes\n"
               "  quillon serve [--port N] [--database PATH] [--debug]\n");
  return 2;
}

int InitDb(const std::vector<std::string>& args) {
  std::string path;
  bool sample = true;
  for (const auto& a : args) {
    if (a == "--no-sample")
      sample = false;
    else if (path.empty())
      path = a;
    else
      return Usage();
  }
  if (path.empty()) return Usage();
  try {
    quillon::db::CreateEmbeddedDatabase(path, sample);
  } catch (const Error& e) {
    std::fprintf(stderr, "quillon init-db: %s\n", e.what());
    return 1;
  }
  std::printf("created %s%s\n", path.c_str(), sample ? " with the demo data" : "");
  return 0;
}

// Options set up the thread's session and the kind of access first; the registry then creates the
// object and invokes the member on the same argument list that is printed afterwards.
int Call(const std::vector<std::string>& args) {
  size_t i = 0;
  quillon::host::MemberKind kind = quillon::host::kMethod;
  // Options end at the first word without two dashes, so words after PROGID reach the member even
  // when they look like options.
  while (i < args.size() && args[i].rfind("--", 0) == 0) {
    // When the value is missing this test fails, no later branch matches, and the call ends in the
    // usage text.
    if (args[i] == "--connection" && i + 1 < args.size()) {
      quillon::Session().ConnectionString = quillon::FromUtf8(args[i + 1]);
      i += 2;
    } else if (args[i] == "--locale" && i + 1 < args.size()) {
      quillon::SetRegionalSettings(args[i + 1]);
      i += 2;
    } else if (args[i] == "--get") {
      // When both --get and --put are given, the later one wins.
      kind = quillon::host::kPropertyGet, ++i;
    } else if (args[i] == "--put") {
      kind = quillon::host::kPropertyPut, ++i;
    } else {
      return Usage();
    }
  }
  // PROGID and MEMBER must both remain: `call --get quillon.Helper` has i = 1 and two words, fewer
  // than the three needed.
  if (args.size() < i + 2) return Usage();
  const std::string& prog_id = args[i];
  const std::string& member = args[i + 1];
  quillon::host::Arguments values;
  for (size_t k = i + 2; k < args.size(); ++k) values.push_back(FromArgument(args[k]));
  // Captures the values by reference, so the list shows them as they are when it is called, after
  // the member has written to them.
  auto args_json = [&] {
    json list = json::array();
    for (const auto& v : values) list.push_back(ToJson(v));
    return list;
  };
  try {
    auto& registry = quillon::host::Registry::Instance();
    quillon::ObjectRef object = registry.Create(prog_id);
    Variant result = registry.Invoke(object, member, kind, values);
    json out;
    out["result"] = ToJson(result);
    out["resultType"] = TypeName(result.type());
    out["args"] = args_json();
    std::cout << out.dump(2) << std::endl;
    return 0;
  } catch (...) {
    // The arguments as the member left them: what it wrote before failing is shown too.
    const Error e = quillon::CurrentExceptionAsError();
    json out;
    out["error"] = {{"number", e.number()},
                    {"description", quillon::ToUtf8(e.description())},
                    {"source", quillon::ToUtf8(e.source())}};
    try {
      // The right side of an assignment is evaluated first, so when a conversion throws, no args
      // key is added and the error is still printed.
      out["args"] = args_json();
    } catch (...) {
      // an argument that cannot be shown: the error alone
    }
    std::cout << out.dump(2) << std::endl;
    return 1;
  }
}

int Classes() {
  for (const auto* info : quillon::host::Registry::Instance().Classes()) {
    std::printf("%s%s\n", info->prog_id.c_str(), info->create ? "" : " (not creatable)");
    for (const auto& name : info->order) {
      const auto* m = info->Find(name);
      std::string kinds;
      if (m->method) kinds += " method";
      if (m->get) kinds += " get";
      if (m->put) kinds += " put";
      std::printf("  %-40s%s\n", name.c_str(), kinds.c_str());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "init-db") return InitDb(args);
  if (command == "call") return Call(args);
  if (command == "classes") return Classes();
  if (command == "serve") return quillon::host::Serve(args);
  if (command == "--version" || command == "version") {
    std::printf("quillon %s\n", QUILLON_VERSION);
    return 0;
  }
  return Usage();
}
