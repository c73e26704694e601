// The quillon command: create the demo database, call one member of a class, list the
// classes, serve the demo members' area.
//
//   quillon init-db [--force] [--no-sample] PATH
//   quillon call [--connection CS] [--locale NAME] [--get|--put] PROGID MEMBER [ARG ...]
//   quillon classes
//   quillon serve [--port N] [--host ADDRESS] [--database PATH | --connection CS] [--public-host NAME]...
//   quillon help [COMMAND], quillon COMMAND --help, quillon --version
//
// `call` reads each ARG as a JSON value when it is one (42, 2.5, true, null, "text"),
// otherwise as a text, and prints {"result": ..., "resultType": ..., "args": [...]} with
// the arguments as they stand after the call; a failure prints
// {"error": {"number", "description", "source"}, "args": [...]} (the arguments as the
// member left them when it failed) and exits with status 1.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "quillon/quillon.hpp"
#include "serve.h"

namespace {

using nlohmann::json;
using quillon::api::Error;
using quillon::api::Object;
using quillon::api::Value;

// The library's error numbers the command answers in words of its own.
constexpr int32_t kInvalidProcedureCall = 5;
constexpr int32_t kFileAlreadyExists = 58;

const char* TypeName(Value::Type t) {
  switch (t) {
    case Value::Type::kEmpty: return "Empty";
    case Value::Type::kNull: return "Null";
    case Value::Type::kInteger: return "Integer";
    case Value::Type::kLong: return "Long";
    case Value::Type::kDouble: return "Double";
    case Value::Type::kDate: return "Date";
    case Value::Type::kText: return "String";
    case Value::Type::kObject: return "Object";
    case Value::Type::kBoolean: return "Boolean";
    case Value::Type::kByte: return "Byte";
  }
  return "Unknown";
}

json ToJson(const Value& v) {
  switch (v.type()) {
    case Value::Type::kEmpty:
    case Value::Type::kNull: return nullptr;
    case Value::Type::kBoolean: return v.Long() != 0;
    case Value::Type::kInteger:
    case Value::Type::kLong:
    case Value::Type::kByte: return v.Long();
    case Value::Type::kDouble: return v.Double();
    case Value::Type::kDate: return v.ToText();  // in the regional format
    case Value::Type::kText: return v.Text();
    case Value::Type::kObject: {
      const Object object = v.AsObject();
      if (!object) return nullptr;  // Nothing
      return json{{"object", object.ProgId()}};
    }
  }
  return nullptr;
}

Value FromArgument(const std::string& arg) {
  json j = json::parse(arg, nullptr, false);
  if (j.is_discarded()) return Value(arg);
  if (j.is_null()) return Value::Null();
  if (j.is_boolean()) return Value::Boolean(j.get<bool>());
  if (j.is_number_integer()) {
    int64_t n = j.get<int64_t>();
    if (n >= INT32_MIN && n <= INT32_MAX) return Value(static_cast<int32_t>(n));
    return Value(static_cast<double>(n));
  }
  if (j.is_number()) return Value(j.get<double>());
  if (j.is_string()) return Value(j.get<std::string>());
  return Value(arg);
}

// Each command's synopsis and help, printed by `quillon --help` and `quillon COMMAND --help`.
struct CommandHelp {
  const char* name;
  const char* synopsis;
  const char* text;
};

constexpr CommandHelp kCommands[] = {
    {"init-db", "quillon init-db [--force] [--no-sample] PATH | CONNECTION-STRING",
     "Creates a database with the schema, the stored procedures and the demo data: an embedded (SQLite)\n"
     "database at PATH (or Provider=SQLite;Data Source=PATH), or the PostgreSQL database a\n"
     "Provider=PostgreSQL;Host=...;Database=...;User ID=... string names (made on the server when missing;\n"
     "its objects added when it exists). Other connection strings are refused.\n"
     "  --no-sample  leave the demo data out\n"
     "  --force      replace PATH, or drop and make again the PostgreSQL database, when it exists\n"
     "               (without it an existing file is left alone)\n"},
    {"call", "quillon call [--connection CS] [--locale NAME] [--get|--put] PROGID MEMBER [ARG ...]",
     "Creates PROGID (for example quillon.Helper), calls MEMBER with the ARGs and prints the result and the\n"
     "arguments as they stand after the call, as JSON; a failure prints {\"error\": ...} and exits with 1.\n"
     "Each ARG is read as a JSON value when it is one (42, 2.5, true, null, \"text\"), otherwise as a text.\n"
     "  --connection CS  the thread's connection string before the call\n"
     "  --locale NAME    regional settings for dates and numbers (en-GB, en-US, de-DE, ...)\n"
     "  --get, --put     read or write a property instead of calling a method\n"},
    {"classes", "quillon classes", "Lists every class by identifier, with its members and their kinds.\n"},
    {"serve",
     "quillon serve [--port N] [--host ADDRESS] [--database PATH | --connection CS] [--public-host NAME[:PORT]]...\n"
     "                     [--timeout SECONDS] [--debug]",
     "Serves the demo members' area over the database at PATH (default demo/members.db) or the one a connection\n"
     "string names, which must exist (see quillon init-db). Logs one line per request to standard output;\n"
     "Ctrl-C stops it.\n"
     "  --connection CS    any connection string the library takes (Provider=PostgreSQL;... lets several\n"
     "                     servers share one database)\n"
     "  --public-host NAME the host name (NAME or NAME:PORT) a reverse proxy in front forwards under; may be\n"
     "                     given more than once\n"
     "  --port N           the port (default 8080); a port in use is an error\n"
     "  --host ADDRESS     the address to listen on (default 127.0.0.1, this machine only)\n"
     "  --timeout SECONDS  how long a client may take to send a request or take its answer (default 10)\n"
     "  --debug            the library's debug trap on; LastError and LastSql shown under every save\n"},
};

const CommandHelp* FindCommand(const std::string& name) {
  for (const CommandHelp& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

void PrintUsage(std::FILE* to) {
  std::fprintf(to, "usage:\n");
  for (const CommandHelp& c : kCommands) std::fprintf(to, "  %s\n", c.synopsis);
  std::fprintf(to,
               "  quillon help [COMMAND]   (or quillon COMMAND --help)\n"
               "  quillon --version\n");
}

int Usage() {
  PrintUsage(stderr);
  return 2;
}

int Help(const std::string& command) {
  if (command.empty()) {
    std::printf("quillon %s: the component library's command.\n\n", quillon_version());
    PrintUsage(stdout);
    std::printf("\nquillon help COMMAND tells more of one command.\n");
    return 0;
  }
  const CommandHelp* c = FindCommand(command);
  if (c == nullptr) {
    std::fprintf(stderr, "quillon: unknown command '%s'\n", command.c_str());
    return Usage();
  }
  std::printf("usage: %s\n\n%s", c->synopsis, c->text);
  return 0;
}

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// A --help among a command's options asks for its help. For call, only the options
// before PROGID count: the arguments after it are the member's own values.
bool AsksForHelp(const std::string& command, const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (IsHelp(args[i])) return true;
    if (command == "call") {
      if (args[i] == "--connection" || args[i] == "--locale") {
        ++i;
      } else if (args[i].rfind("--", 0) != 0) {
        return false;
      }
    }
  }
  return false;
}

int InitDb(const std::vector<std::string>& args) {
  std::string target;
  bool sample = true;
  bool force = false;
  for (const auto& a : args) {
    if (a == "--no-sample") {
      sample = false;
    } else if (a == "--force") {
      force = true;
    } else if (a.rfind("--", 0) == 0 || !target.empty()) {
      std::fprintf(stderr, "quillon init-db: unexpected %s (see quillon init-db --help)\n", a.c_str());
      return 2;
    } else {
      target = a;
    }
  }
  if (target.empty()) {
    std::fprintf(stderr, "quillon init-db: which file or connection string? (see quillon init-db --help)\n");
    return 2;
  }
  const std::string shown = quillon::api::HidePasswords(target, target);
  try {
    quillon::api::CreateDatabase(target,
                                 (sample ? QUILLON_DATABASE_SAMPLE : 0) | (force ? QUILLON_DATABASE_REPLACE : 0));
  } catch (const Error& e) {
    if (e.number() == kFileAlreadyExists) {
      std::fprintf(stderr, "quillon init-db: %s already exists; it is kept (use --force to replace it)\n",
                   shown.c_str());
      return 1;
    }
    std::fprintf(stderr, "quillon init-db: %s\n", e.description().c_str());
    // A target the command cannot make a database of is the caller's to change.
    return e.number() == kInvalidProcedureCall ? 2 : 1;
  }
  std::printf("created %s%s\n", shown.c_str(), sample ? " with the demo data" : "");
  return 0;
}

int Call(const std::vector<std::string>& args) {
  size_t i = 0;
  int kind = QUILLON_METHOD;
  while (i < args.size() && args[i].rfind("--", 0) == 0) {
    if (args[i] == "--connection" && i + 1 < args.size()) {
      // The thread's connection string, set as a page sets it: through a session setter.
      Object::Create("quillon.MailMerge").Call("Connection", args[i + 1]);
      i += 2;
    } else if (args[i] == "--locale" && i + 1 < args.size()) {
      quillon_set_locale(args[i + 1].c_str());
      i += 2;
    } else if (args[i] == "--get") {
      kind = QUILLON_PROPERTY_GET, ++i;
    } else if (args[i] == "--put") {
      kind = QUILLON_PROPERTY_PUT, ++i;
    } else {
      return Usage();
    }
  }
  if (args.size() < i + 2) return Usage();
  const std::string& prog_id = args[i];
  const std::string& member = args[i + 1];
  std::vector<Value> values;
  for (size_t k = i + 2; k < args.size(); ++k) values.push_back(FromArgument(args[k]));
  auto args_json = [&] {
    json list = json::array();
    for (const auto& v : values) list.push_back(ToJson(v));
    return list;
  };
  try {
    const Value result = Object::Create(prog_id).Invoke(member, kind, values);
    json out;
    out["result"] = ToJson(result);
    out["resultType"] = TypeName(result.type());
    out["args"] = args_json();
    std::cout << out.dump(2) << std::endl;
    return 0;
  } catch (const Error& e) {
    // The arguments as the member left them: what it wrote before failing is shown too.
    json out;
    out["error"] = {{"number", e.number()}, {"description", e.description()}, {"source", e.source()}};
    try {
      out["args"] = args_json();
    } catch (...) {
      // an argument that cannot be shown: the error alone
    }
    std::cout << out.dump(2) << std::endl;
    return 1;
  }
}

int Classes() {
  int flags = 0;
  for (int32_t c = 0; const char* prog_id = quillon_class_at(c, &flags); ++c) {
    int kinds = 0;
    int32_t value = 0;
    // An enumeration lists its members with their values.
    if ((flags & QUILLON_CLASS_ENUMERATION) != 0) {
      std::printf("%s (enumeration)\n", prog_id);
      for (int32_t m = 0; const char* name = quillon_class_member_at(prog_id, m, &kinds, &value); ++m) {
        std::printf("  %-40s= %d\n", name, static_cast<int>(value));
      }
      continue;
    }
    std::printf("%s%s\n", prog_id, (flags & QUILLON_CLASS_CREATABLE) != 0 ? "" : " (not creatable)");
    for (int32_t m = 0; const char* name = quillon_class_member_at(prog_id, m, &kinds, &value); ++m) {
      std::string shown;
      if ((kinds & QUILLON_METHOD) != 0) shown += " method";
      if ((kinds & QUILLON_PROPERTY_GET) != 0) shown += " get";
      if ((kinds & QUILLON_PROPERTY_PUT) != 0) shown += " put";
      std::printf("  %-40s%s\n", name, shown.c_str());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (IsHelp(command) || command == "help") return Help(args.empty() ? std::string() : args[0]);
  if (command == "--version" || command == "version") {
    std::printf("quillon %s\n", quillon_version());
    return 0;
  }
  if (FindCommand(command) == nullptr) {
    std::fprintf(stderr, "quillon: unknown command '%s'\n", command.c_str());
    return Usage();
  }
  if (AsksForHelp(command, args)) return Help(command);
  if (command == "init-db") return InitDb(args);
  if (command == "call") return Call(args);
  if (command == "classes") return Classes();
  return quillon::host::Serve(args);
}
