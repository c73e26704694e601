// BuildAddress with every field shown and mandatory, each case beside its raw work:
//
//   BM_BuildAddress_Dictionaries   settings and labels from the page's dictionaries: the
//                                  database is visited for the country and type lists only
//   BM_BuildAddress_Database       settings and labels from web_config and web_text
//   BM_RawAppends                  the same text assembled from its pieces with plain appends
//   BM_RawPreparedQueries          the same setting, label and list queries through raw
//                                  prepared sqlite3 statements on one open handle
//
// The argument is the number of valid countries in the country list (each one is an
// option and a label lookup of its own).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "address/address.h"
#include "general/database.h"
#include "platform/db/client.h"
#include "platform/db/embedded_database.h"
#include "platform/db/sqlite_backend.h"
#include "platform/dictionary.h"

namespace {

using quillon::Text;
using quillon::Variant;

// The General labels the form asks for, in the order it asks (mandatory fields ask
// twice: the row's label and the validation item's).
const std::vector<std::string>& GeneralLabelCalls() {
  static const std::vector<std::string> calls = {
      "PAFText",  "PAFButton", "Display Name", "DisplayName",      "Differentiator",  "Differentiator", "Address1",
      "Address1", "Address2",  "Address2",     "Address3",         "Address3",        "Town",           "Town",
      "County",   "County",    "PostCode",     "PostCode",         "Country",         "Country",        "Country",
      "Country",  "LocType",   "MainLocation", "LocationComments", "LocationComments"};
  return calls;
}

constexpr int kTypeRefs[] = {10, 11};

struct BenchDatabase {
  std::string path;
  Text connection_string;
  int countries;

  explicit BenchDatabase(int country_count) : countries(country_count) {
    path = "/tmp/quillon-forms-bench-" + std::to_string(getpid()) + "-" + std::to_string(country_count) + ".db";
    Remove();
    quillon::db::CreateEmbeddedDatabase(path, false);
    connection_string = u"Provider=SQLite;Data Source=" + quillon::FromUtf8(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    quillon::db::sqlite::RegisterDialectFunctions(db);
    std::string sql =
        "INSERT INTO web_config (global_config, setting) VALUES ('globalEnablePaf', 'True'), "
        "('globalDisplayAsReadOnly', '0'), ('globalShowLabel', 'False');"
        "INSERT INTO lookup_type (lookup_type_ref, lookup_type_code) VALUES (1, 'LOCT'), (3, 'CTRY');"
        "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_full_desc) VALUES "
        "(10, 1, 'HOME', 'Home'), (11, 1, 'WORK', 'Business'), (100, 3, 'UK', 'United Kingdom');";
    for (int i = 1; i < countries; ++i) {
      sql += "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_full_desc) VALUES (" +
             std::to_string(100 + i) + ", 3, 'C" + std::to_string(i) + "', 'Country " + std::to_string(i) + "');";
    }
    for (const std::string& label : GeneralLabelCalls()) {
      sql += "INSERT INTO web_text (web_text_area, web_text_label, text_id, web_text) SELECT 'General', '" + label +
             "', 0, '" + label + ":' WHERE NOT EXISTS (SELECT 1 FROM web_text WHERE web_text_label = '" + label + "');";
    }
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ~BenchDatabase() {
    quillon::db::ClearPools();
    Remove();
  }
  void Remove() const {
    for (const char* s : {"", "-wal", "-shm"}) unlink((path + s).c_str());
  }
};

BenchDatabase& Database(int countries) {
  static std::vector<std::unique_ptr<BenchDatabase>> made;
  for (auto& db : made) {
    if (db->countries == countries) return *db;
  }
  made.push_back(std::make_unique<BenchDatabase>(countries));
  return *made.back();
}

void UseDatabase(int countries, bool dictionaries) {
  quillon::SessionState& s = quillon::Session();
  s = quillon::SessionState();
  s.ConnectionString = Database(countries).connection_string;
  if (!dictionaries) return;
  auto config = std::make_shared<quillon::Dictionary>();
  config->Add(u"globalEnablePaf", Variant(u"True"));
  config->Add(u"globalDisplayAsReadOnly", Variant(u"0"));
  config->Add(u"globalShowLabel", Variant(u"False"));
  auto labels = std::make_shared<quillon::Dictionary>();
  for (const std::string& label : GeneralLabelCalls()) {
    const Text key = u"General" + quillon::FromUtf8(label) + u"0";
    if (!labels->Exists(key).IsTrue()) labels->Add(key, Variant(quillon::FromUtf8(label + ":")));
  }
  for (int ref : kTypeRefs) labels->Add(u"Lookup" + quillon::DecimalText(ref) + u"0", Variant(u"Type"));
  for (int i = 0; i < countries; ++i) labels->Add(u"Lookup" + quillon::DecimalText(100 + i) + u"0", Variant(u"Land"));
  s.WebConfigDictionary = config;
  s.ShowTextDictionary = labels;
}

// Every field shown and mandatory, every value with something to encode.
struct FormArgs {
  int16_t details = 4 | 8 | 16 | 32 | 64 | 128 | 256 | 512 | 1024 | 2048;
  int16_t mandatory = 4 | 8 | 16 | 32 | 64 | 128 | 256 | 512 | 1024 | 2048;
  Text display = u"The \"Old\" Mill", differentiator = u"Rear <entrance>", add1 = u"Smith & Sons", add2 = u"Unit 4",
       add3 = u"Caf\u00e9 Row", town = u"Leeds", county = u"West Yorkshire", postcode = u"LS1 4AB",
       country = u"England", country_ref = u"100";
  int32_t type = 10;
  Text type_list = u"10,11", main = u"Y";
  quillon::Boolean show_main = quillon::kTrue;
  Text entity = u"I";
  int32_t sys_ref = 7, loc_ref = 12;
  Text prefix = u"home_", comments = u"Ring twice\r\nBack door & \"side\"", connection;

  Text Build(quillon::address& a) {
    return a
        .BuildAddress(details, mandatory, display, differentiator, add1, add2, add3, town, county, postcode, country,
                      country_ref, type, type_list, main, show_main, entity, sys_ref, loc_ref, prefix, comments,
                      connection)
        .ToText();
  }
};

void BuildAddressCase(benchmark::State& state, bool dictionaries) {
  const int countries = static_cast<int>(state.range(0));
  UseDatabase(countries, dictionaries);
  FormArgs args;
  quillon::address a;
  size_t bytes = 0;
  const int64_t opens = quillon::db::ThreadOpenCount();
  for (auto _ : state) {
    Text out = args.Build(a);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["chars"] = static_cast<double>(bytes);
  state.counters["db_visits"] =
      static_cast<double>(quillon::db::ThreadOpenCount() - opens) / static_cast<double>(state.iterations());
}

void BM_BuildAddress_Dictionaries(benchmark::State& state) { BuildAddressCase(state, true); }
BENCHMARK(BM_BuildAddress_Dictionaries)->Arg(3)->Arg(200);

void BM_BuildAddress_Database(benchmark::State& state) { BuildAddressCase(state, false); }
BENCHMARK(BM_BuildAddress_Database)->Arg(3)->Arg(200);

// The form's own text cut before every tag and after every line break: the pieces a
// builder appends, without the lookups and the encoding.
void BM_RawAppends(benchmark::State& state) {
  const int countries = static_cast<int>(state.range(0));
  UseDatabase(countries, true);
  FormArgs args;
  quillon::address a;
  const Text reference = args.Build(a);
  std::vector<Text> pieces;
  size_t start = 0;
  for (size_t i = 1; i <= reference.size(); ++i) {
    const bool cut = i == reference.size() || reference[i] == u'<' || reference[i - 1] == u'\n';
    if (cut && i > start) {
      pieces.emplace_back(reference, start, i - start);
      start = i;
    }
  }
  for (auto _ : state) {
    Text out;
    for (const Text& piece : pieces) out += piece;
    benchmark::DoNotOptimize(out);
  }
  state.counters["pieces"] = static_cast<double>(pieces.size());
}
BENCHMARK(BM_RawAppends)->Arg(3)->Arg(200);

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
  ~Statement() { sqlite3_finalize(stmt); }
  // Steps through every row, reading the first column as text.
  void Run() {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(stmt, 0);
      std::string value(t == nullptr ? "" : reinterpret_cast<const char*>(t));
      benchmark::DoNotOptimize(value);
    }
    sqlite3_reset(stmt);
  }
};

// The queries the database case sends (two settings; per label the label-editing
// switch and the text; the country list; the type list) on one prepared handle.
void BM_RawPreparedQueries(benchmark::State& state) {
  const int countries = static_cast<int>(state.range(0));
  sqlite3* db = nullptr;
  sqlite3_open_v2(Database(countries).path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  quillon::db::sqlite::RegisterDialectFunctions(db);
  {
    Statement setting(db, "SELECT setting FROM web_config WHERE global_config = ?");
    Statement label(db, "SELECT web_text FROM web_text WHERE web_text_area = ? AND web_text_label = ? AND text_id = ?");
    Statement country_list(
        db,
        "SELECT isNull(l.lookup_full_desc, '') AS lfd, l.lookup_ref AS lr FROM lookup l, lookup_type "
        "lt WHERE l.lookup_type_ref = lt.lookup_type_ref AND lt.lookup_type_code = 'CTRY' AND "
        "(l.valid_to is null OR l.valid_to > getdate()) ORDER BY l.lookup_full_desc");
    Statement type_list(db,
                        "SELECT lookup_ref, lookup_full_desc FROM lookup WHERE lookup_ref IN (?, ?) ORDER BY "
                        "lookup_full_desc");
    std::vector<std::pair<std::string, std::string>> labels;
    for (const std::string& l : GeneralLabelCalls()) labels.emplace_back("General", l);
    for (int i = 0; i < countries; ++i) labels.emplace_back("Lookup", std::to_string(100 + i));
    for (int ref : kTypeRefs) labels.emplace_back("Lookup", std::to_string(ref));
    auto ask_setting = [&](const char* name) {
      sqlite3_bind_text(setting.stmt, 1, name, -1, SQLITE_STATIC);
      setting.Run();
    };
    for (auto _ : state) {
      ask_setting("globalEnablePaf");
      ask_setting("globalDisplayAsReadOnly");
      for (const auto& [area, name] : labels) {
        ask_setting("globalShowLabel");
        sqlite3_bind_text(label.stmt, 1, area.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(label.stmt, 2, name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(label.stmt, 3, 0);
        label.Run();
      }
      country_list.Run();
      sqlite3_bind_int(type_list.stmt, 1, kTypeRefs[0]);
      sqlite3_bind_int(type_list.stmt, 2, kTypeRefs[1]);
      type_list.Run();
    }
    state.counters["queries"] = static_cast<double>(2 + 2 * labels.size() + 2);
  }  // the statements are finalized before the handle closes
  sqlite3_close(db);
}
BENCHMARK(BM_RawPreparedQueries)->Arg(3)->Arg(200);

}  // namespace
