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

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "general/session_state.h"
#include "host/registry.h"
#include "quillon/serve.h"
#include "platform/db/client.h"
#include "platform/db/connection_string.h"
#include "platform/db/database_setup.h"

namespace {

using nlohmann::json;
using quillon::Error;
using quillon::FromUtf8;
using quillon::Text;
using quillon::ToUtf8;
using quillon::Trim;
using quillon::Variant;
using quillon::VarType;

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
      const auto* info = quillon::host::Registry::Instance().FindByType(typeid(object));
      return json{{"object", info != nullptr ? info->prog_id : "unknown"}};
    }
  }
  return nullptr;
}

Variant FromArgument(const std::string& arg) {
  json j = json::parse(arg, nullptr, false);
  if (j.is_discarded()) return Variant(quillon::FromUtf8(arg));
  if (j.is_null()) return Variant::Null();
  if (j.is_boolean()) return Variant(quillon::Boolean::Of(j.get<bool>()));
  if (j.is_number_integer()) {
    int64_t n = j.get<int64_t>();
    if (n >= INT32_MIN && n <= INT32_MAX) return Variant(static_cast<int32_t>(n));
    return Variant(static_cast<double>(n));
  }
  if (j.is_number()) return Variant(j.get<double>());
  if (j.is_string()) return Variant(quillon::FromUtf8(j.get<std::string>()));
  return Variant(quillon::FromUtf8(arg));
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
    std::printf("quillon %s: the component library's command.\n\n", QUILLON_VERSION);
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

// A PostgreSQL database: made on the server when it has none of that name.
int InitPostgres(const Text& connection_string, bool sample, bool force) {
  const std::string shown = ToUtf8(quillon::db::WithoutPasswordValues(connection_string));
  try {
    quillon::db::CreatePostgresDatabase(connection_string, sample, force);
  } catch (const Error& e) {
    std::fprintf(stderr, "quillon init-db: %s\n", e.what());
    return 1;
  }
  std::printf("created %s%s\n", shown.c_str(), sample ? " with the demo data" : "");
  return 0;
}

int InitDb(const std::vector<std::string>& args) {
  std::string path;
  bool sample = true;
  bool force = false;
  for (const auto& a : args) {
    if (a == "--no-sample") {
      sample = false;
    } else if (a == "--force") {
      force = true;
    } else if (a.rfind("--", 0) == 0 || !path.empty()) {
      std::fprintf(stderr, "quillon init-db: unexpected %s (see quillon init-db --help)\n", a.c_str());
      return 2;
    } else {
      path = a;
    }
  }
  if (path.empty()) {
    std::fprintf(stderr, "quillon init-db: which file or connection string? (see quillon init-db --help)\n");
    return 2;
  }
  const Text target = FromUtf8(path);
  if (path.find('=') != std::string::npos) {  // a connection string, not a file name
    switch (quillon::db::BackendOf(target)) {
      case quillon::db::Backend::kPostgres: return InitPostgres(target, sample, force);
      case quillon::db::Backend::kSqlite: {
        const auto source = quillon::db::FindConnectionValue(target, u"Data Source");
        if (source && !Trim(*source).empty() && *source != u":memory:") {
          path = ToUtf8(*source);
          break;
        }
        std::fprintf(stderr, "quillon init-db: the connection string names no database file: %s\n",
                     ToUtf8(quillon::db::WithoutPasswordValues(target)).c_str());
        return 2;
      }
      case quillon::db::Backend::kOdbc:
        std::fprintf(stderr,
                     "quillon init-db: cannot create a database for %s: init-db makes embedded databases "
                     "(a file, or Provider=SQLite;Data Source=FILE) and PostgreSQL databases "
                     "(Provider=PostgreSQL;...); make a SQL Server database with the server's own tools\n",
                     ToUtf8(quillon::db::WithoutPasswordValues(target)).c_str());
        return 2;
    }
  }
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (!force) {
      std::fprintf(stderr, "quillon init-db: %s already exists; it is kept (use --force to replace it)\n",
                   path.c_str());
      return 1;
    }
    if (!S_ISREG(st.st_mode)) {
      std::fprintf(stderr, "quillon init-db: %s is not a file; it is kept\n", path.c_str());
      return 1;
    }
    // The database and the journal files beside it go together.
    for (const std::string& file : {path, path + "-wal", path + "-shm", path + "-journal"}) {
      if (std::remove(file.c_str()) != 0 && errno != ENOENT) {
        std::fprintf(stderr, "quillon init-db: cannot replace %s: %s\n", file.c_str(), std::strerror(errno));
        return 1;
      }
    }
  }
  try {
    quillon::db::CreateEmbeddedDatabase(path, sample);
  } catch (const Error& e) {
    std::fprintf(stderr, "quillon init-db: %s\n", e.what());
    return 1;
  }
  std::printf("created %s%s\n", path.c_str(), sample ? " with the demo data" : "");
  return 0;
}

int Call(const std::vector<std::string>& args) {
  size_t i = 0;
  quillon::host::MemberKind kind = quillon::host::kMethod;
  while (i < args.size() && args[i].rfind("--", 0) == 0) {
    if (args[i] == "--connection" && i + 1 < args.size()) {
      quillon::Session().ConnectionString = quillon::FromUtf8(args[i + 1]);
      i += 2;
    } else if (args[i] == "--locale" && i + 1 < args.size()) {
      quillon::SetRegionalSettings(args[i + 1]);
      i += 2;
    } else if (args[i] == "--get") {
      kind = quillon::host::kPropertyGet, ++i;
    } else if (args[i] == "--put") {
      kind = quillon::host::kPropertyPut, ++i;
    } else {
      return Usage();
    }
  }
  if (args.size() < i + 2) return Usage();
  const std::string& prog_id = args[i];
  const std::string& member = args[i + 1];
  quillon::host::Arguments values;
  for (size_t k = i + 2; k < args.size(); ++k) values.push_back(FromArgument(args[k]));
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
      out["args"] = args_json();
    } catch (...) {
      // an argument that cannot be shown: the error alone
    }
    std::cout << out.dump(2) << std::endl;
    return 1;
  }
}

int Classes() {
  const auto& registry = quillon::host::Registry::Instance();
  for (const auto* info : registry.Classes()) {
    // An enumeration lists its members with their values.
    if (const auto* enumeration = registry.FindEnumeration(info->prog_id)) {
      std::printf("%s (enumeration)\n", info->prog_id.c_str());
      for (const auto& [name, value] : enumeration->members) {
        std::printf("  %-40s= %d\n", name.c_str(), static_cast<int>(value));
      }
      continue;
    }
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
  if (IsHelp(command) || command == "help") return Help(args.empty() ? std::string() : args[0]);
  if (command == "--version" || command == "version") {
    std::printf("quillon %s\n", QUILLON_VERSION);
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
