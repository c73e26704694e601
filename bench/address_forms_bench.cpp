// The forms with every field shown, each case beside its raw work.
//
// A raw floor replays the library's own statements: one form is built with the thread's
// statement log on, and what it sent (the same SQL as the embedded backend translates
// it, the same bound values, the same read transaction around them) runs again through
// raw prepared sqlite3 statements on one open handle, every step checked and every
// value read (statement_replay.h). The counter statements is what a floor's pass runs,
// BEGIN and COMMIT among them; db_visits the statements the library sent per form.
//
// BuildAddress, every field mandatory:
//
//   BM_BuildAddress_Dictionaries   settings and labels from the page's dictionaries: the
//                                  database is visited for the country and type lists only
//   BM_BuildAddress_Database       settings and labels from web_config and web_text, as the
//                                  demo calls it
//   BM_RawAppends                  the same text assembled from its pieces with plain appends
//   BM_RawPreparedQueries          the database case's statements replayed, alone
//   BM_BuildAddress_DatabaseFloor  the floor of the database case: its statements replayed
//                                  plus the plain appends
//
// The argument is the number of valid countries in the country list (each one is an
// option and a label lookup of its own).
//
//   BM_BuildAddress_RawFloor       the plain appends plus the dictionaries case's
//                                  statements replayed (its two lists)
//   BM_BuildAddress_RawFloorAndLabels  that floor plus each label found in a hash table
//                                  and copied out, as filled dictionaries ask of any builder
//   BM_BuildAddress_Threads        the dictionaries case on 1 and 8 threads at once
//   BM_BuildAddress_RawFloor_Threads  the raw floor on 1 and 8 threads, a handle each
//
// The same on PostgreSQL (postgres_bench.h), the floor's list queries through raw libpq:
//
//   BM_PG_BuildAddress_Dictionaries, BM_PG_BuildAddress_Database
//   BM_PG_BuildAddress_RawFloor    the same appends as BM_BuildAddress_RawFloor (one
//                                  FloorStep) plus the two list queries as PostgreSQL
//                                  receives them, prepared once on one connection
//   BM_PG_BuildAddress_Threads, BM_PG_BuildAddress_RawFloor_Threads  on 1 and 8 threads,
//                                  the floor on a connection per thread
//
// BuildUser, every field and both alternate rows on, for an update the settings allow:
//
//   BM_BuildUser_Dictionaries      settings and labels from the page's dictionaries: the
//                                  database is visited for the three type lists only
//   BM_BuildUser_RawFloor          its statements replayed plus its text's plain appends
//
// And the person and organisation forms with labels from the database, each beside its
// replayed floor (see "The person and organisation forms" below).
//
// Every form case checks its text (both lists' options in the address form's first, the
// same length in every later one).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "address/address.h"
#include "bench_failure.h"
#include "core/text_hash.h"
#include "general/database.h"
#include "platform/db/client.h"
#include "platform/db/database_setup.h"
#include "platform/db/sqlite_backend.h"
#include "platform/db/testing.h"
#include "platform/dictionary.h"
#include "postgres_bench.h"
#include "statement_replay.h"

namespace {

using quillon::Text;
using quillon::Variant;
using quillon::bench::RawPostgres;
using quillon::bench::RawStatement;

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

// The two lists as the form asks for them, and the location types as it binds them.
constexpr char16_t kCountryListSql[] =
    u"SELECT isNull(l.lookup_full_desc, '') AS lfd, l.lookup_ref AS lr FROM lookup l, lookup_type lt WHERE "
    u"l.lookup_type_ref = lt.lookup_type_ref AND lt.lookup_type_code = 'CTRY' AND (l.valid_to is null OR l.valid_to "
    u"> getdate()) ORDER BY l.lookup_full_desc";
constexpr char16_t kTypeListSql[] =
    u"SELECT lookup_ref, lookup_full_desc FROM lookup WHERE lookup_ref IN (?, ?) ORDER BY lookup_full_desc";

// The General labels of the person form with every row on.
constexpr const char16_t* kUserLabels[] = {u"Title",         u"Forename",  u"Surname",  u"Salutation", u"Honours",
                                           u"DOB",           u"DOBMask",   u"Gender",   u"GenderMale", u"GenderFemale",
                                           u"Email",         u"EmailType", u"NiNumber", u"Telephone",  u"Extension",
                                           u"TelephoneType", u"Fax",       u"FaxType"};

// The settings, lookups and labels of the form with `countries` valid countries: SQL
// both databases take.
std::string FormData(int countries) {
  std::string sql =
      "INSERT INTO web_config (global_config, setting) VALUES ('globalEnablePaf', 'True'), "
      "('globalDisplayAsReadOnly', '0'), ('globalShowLabel', 'False');"
      "INSERT INTO lookup_type (lookup_type_ref, lookup_type_code) VALUES (1, 'LOCT'), (3, 'CTRY'), (4, 'TELT'), "
      "(5, 'EMLT');"
      "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_full_desc) VALUES "
      "(10, 1, 'HOME', 'Home'), (11, 1, 'WORK', 'Business'), (100, 3, 'UK', 'United Kingdom'),"
      "(31, 4, 'TEL', 'Home telephone'), (32, 4, 'MOB', 'Mobile'), (33, 4, 'WORK', 'Work telephone'),"
      "(34, 4, 'FAX', 'Fax'), (35, 4, 'FAXW', 'Work fax'),"
      "(41, 5, 'EML', 'Personal e-mail'), (42, 5, 'WEML', 'Work e-mail'), (43, 5, 'WWW', 'Web site');"
      "INSERT INTO web_config (global_config, setting) VALUES ('globalEmailUpd', '1'), ('globalTeleUpd', '1'), "
      "('globalTelNoDisp', '0');";
  for (int i = 1; i < countries; ++i) {
    sql += "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_full_desc) VALUES (" +
           std::to_string(100 + i) + ", 3, 'C" + std::to_string(i) + "', 'Country " + std::to_string(i) + "');";
  }
  std::vector<std::string> labels = GeneralLabelCalls();
  for (const char16_t* label : kUserLabels) labels.push_back(quillon::ToUtf8(label));
  for (const std::string& label : labels) {
    sql += "INSERT INTO web_text (web_text_area, web_text_label, text_id, web_text) SELECT 'General', '" + label +
           "', 0, '" + label + ":' WHERE NOT EXISTS (SELECT 1 FROM web_text WHERE web_text_label = '" + label + "');";
  }
  return sql;
}

// The first country of the list, by description.
const char* FirstCountry(int countries) { return countries > 1 ? "Country 1" : "United Kingdom"; }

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
    sqlite3_exec(db, FormData(countries).c_str(), nullptr, nullptr, nullptr);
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
  static std::mutex mutex;  // the threaded cases set up from every thread at once
  std::lock_guard<std::mutex> lock(mutex);
  static std::vector<std::unique_ptr<BenchDatabase>> made;
  for (auto& db : made) {
    if (db->countries == countries) return *db;
  }
  made.push_back(std::make_unique<BenchDatabase>(countries));
  return *made.back();
}

// The PostgreSQL database of the form with `countries` countries.
std::optional<Text> PostgresDatabase(benchmark::State& state, int countries) {
  return quillon::bench::PostgresDatabase(state, "forms_" + std::to_string(countries), FormData(countries));
}

// A page's session on `connection_string`; with `dictionaries`, the settings and labels
// the form asks for handed in as the page's dictionaries.
void UseForm(const Text& connection_string, int countries, bool dictionaries) {
  quillon::SessionState& s = quillon::Session();
  s = quillon::SessionState();
  s.ConnectionString = connection_string;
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

void UseDatabase(int countries, bool dictionaries) {
  UseForm(Database(countries).connection_string, countries, dictionaries);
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

// A form of the library, as its cases and their floors call it.
using FormBuild = std::function<Text(quillon::address&)>;

// One form of the library, kept out of line so that a profiler can count the forms and
// what each costs.
__attribute__((noinline)) Text LibraryPass(const FormBuild& build, quillon::address& a) { return build(a); }

// The timed loop of a form's case: `build` once per iteration, each text as long as
// `reference`; false when the form failed (the run stopped with its error).
bool TimeLibraryPasses(benchmark::State& state, const FormBuild& build, quillon::address& a, const Text& reference) {
  try {
    for (auto _ : state) {
      Text out = LibraryPass(build, a);
      if (out.size() != reference.size()) {
        state.SkipWithError("the form's text changed between calls");
        break;
      }
      benchmark::DoNotOptimize(out);
    }
  } catch (const quillon::Error& e) {
    quillon::bench::StopWith(state, "the form failed", e);
    return false;
  }
  return true;
}

// The form's text as `a` builds it on the session's database from its second call on
// (the first also includes the address finder's script, once per object); false (the
// case stopped) when the build fails or the text lacks an option of its two lists.
bool ReferenceForm(benchmark::State& state, quillon::address& a, int countries, Text& text) {
  try {
    for (int call = 0; call < 2; ++call) {
      FormArgs args;
      text = args.Build(a);
    }
  } catch (const quillon::Error& e) {
    quillon::bench::StopWith(state, "BuildAddress failed", e);
    return false;
  }
  int options = 0;
  for (size_t at = text.find(u"<option value=\""); at != Text::npos; at = text.find(u"<option value=\"", at + 1)) {
    ++options;
  }
  if (options == countries + static_cast<int>(std::size(kTypeRefs))) return true;
  state.SkipWithError(("the address form holds " + std::to_string(options) + " options, not " +
                       std::to_string(countries + std::size(kTypeRefs)))
                          .c_str());
  return false;
}

// The form built on `connection_string` again and again, each text as long as the first.
void BuildAddressCase(benchmark::State& state, const Text& connection_string, bool dictionaries) {
  const int countries = static_cast<int>(state.range(0));
  UseForm(connection_string, countries, dictionaries);
  quillon::address a;
  Text reference;
  if (!ReferenceForm(state, a, countries, reference)) return;
  FormArgs args;
  const FormBuild build = [&args](quillon::address& form) { return args.Build(form); };
  const int64_t statements = quillon::db::ThreadStatementCount();
  if (!TimeLibraryPasses(state, build, a, reference)) return;
  // Per form, whatever the number of threads.
  state.counters["chars"] = benchmark::Counter(static_cast<double>(reference.size()), benchmark::Counter::kAvgThreads);
  state.counters["db_visits"] = benchmark::Counter(
      static_cast<double>(quillon::db::ThreadStatementCount() - statements) / static_cast<double>(state.iterations()),
      benchmark::Counter::kAvgThreads);
}

void BM_BuildAddress_Dictionaries(benchmark::State& state) {
  BuildAddressCase(state, Database(static_cast<int>(state.range(0))).connection_string, true);
}
BENCHMARK(BM_BuildAddress_Dictionaries)->Arg(3)->Arg(200);

void BM_BuildAddress_Database(benchmark::State& state) {
  BuildAddressCase(state, Database(static_cast<int>(state.range(0))).connection_string, false);
}
BENCHMARK(BM_BuildAddress_Database)->Arg(3)->Arg(200);

// The same forms built on 1 and 8 threads at once, each thread a page of its own:
// items_per_second is the throughput of all threads together.
void BM_BuildAddress_Threads(benchmark::State& state) {
  BM_BuildAddress_Dictionaries(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildAddress_Threads)->Arg(3)->Threads(1)->Threads(8)->UseRealTime();

// The pieces a builder appends: its text cut before every tag and after every line
// break, without the lookups and the encoding.
std::vector<Text> Pieces(const Text& text) {
  std::vector<Text> pieces;
  size_t start = 0;
  for (size_t i = 1; i <= text.size(); ++i) {
    const bool cut = i == text.size() || text[i] == u'<' || text[i - 1] == u'\n';
    if (cut && i > start) {
      pieces.emplace_back(text, start, i - start);
      start = i;
    }
  }
  return pieces;
}

// The address form's text from its pieces.
void BM_RawAppends(benchmark::State& state) {
  const int countries = static_cast<int>(state.range(0));
  UseDatabase(countries, true);
  quillon::address a;
  Text reference;
  if (!ReferenceForm(state, a, countries, reference)) return;
  const std::vector<Text> pieces = Pieces(reference);
  for (auto _ : state) {
    Text out;
    for (const Text& piece : pieces) out += piece;
    benchmark::DoNotOptimize(out);
  }
  state.counters["pieces"] = benchmark::Counter(static_cast<double>(pieces.size()), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_RawAppends)->Arg(3)->Arg(200);

// One pass of a raw floor: its queries' outcome checked (a failure stops the case),
// then the form's text appended from its pieces. Every floor's appends are this one.
bool FloorStep(benchmark::State& state, bool queries_ok, const std::vector<Text>& pieces) {
  if (!queries_ok) {
    if (!state.error_occurred()) state.SkipWithError("a raw query or lookup failed, or read the wrong rows");
    return false;
  }
  Text out;
  for (const Text& piece : pieces) out += piece;
  benchmark::DoNotOptimize(out);
  return true;
}

// The labels the address form shows, each under its dictionary key (area, label, text
// set) in a hash table, and the order the form asks for them.
struct RawLabels {
  std::unordered_map<Text, Text, quillon::TextHash, quillon::TextEqual> table;
  std::vector<std::pair<Text, Text>> asked;  // area and label

  explicit RawLabels(int countries) {
    for (const std::string& label : GeneralLabelCalls()) {
      asked.emplace_back(u"General", quillon::FromUtf8(label));
      table.emplace(u"General" + quillon::FromUtf8(label) + u"0", quillon::FromUtf8(label + ":"));
    }
    for (int i = 0; i < countries; ++i) asked.emplace_back(u"Lookup", quillon::DecimalText(100 + i));
    for (int ref : kTypeRefs) asked.emplace_back(u"Lookup", quillon::DecimalText(ref));
    for (size_t i = GeneralLabelCalls().size(); i < asked.size(); ++i) {
      table.emplace(asked[i].first + asked[i].second + u"0", u"Land");
    }
  }

  // Finds every label and copies it out; false when one is missing.
  bool FindAll() {
    for (const auto& [area, label] : asked) {
      key_.assign(area);
      key_.append(label);
      key_.append(u"0");
      auto found = table.find(key_);
      if (found == table.end()) return false;
      Text text = found->second;
      benchmark::DoNotOptimize(text);
    }
    return true;
  }

 private:
  Text key_;
};

// One pass of a replayed floor (the form's statements, with `labels` each label found in
// a hash table, with `pieces` the form's text appended), out of line as LibraryPass.
__attribute__((noinline)) bool FloorPass(benchmark::State& state, quillon::bench::SqliteReplay& replay,
                                         RawLabels* labels, const std::vector<Text>* pieces) {
  const bool ok = replay.Run() && (labels == nullptr || labels->FindAll());
  if (pieces != nullptr) return FloorStep(state, ok, *pieces);
  return ok;
}

// The floor of a form of `a` built by `build` on the database of `countries`, whose
// text is `reference`: the statements one build sends, recorded and replayed raw in the
// library's transaction shape, with (`appends`) its text appended from its pieces and
// (`labels`) its labels found in a hash table.
void ReplayCase(benchmark::State& state, int countries, quillon::address& a, const FormBuild& build,
                const Text& reference, bool appends, RawLabels* labels = nullptr) {
  std::vector<quillon::db::LoggedStatement> log;
  try {
    log = quillon::bench::RecordStatements([&] { build(a); });
  } catch (const quillon::Error& e) {
    quillon::bench::StopWith(state, "the form failed", e);
    return;
  }
  quillon::bench::SqliteReplay replay(state, Database(countries).path, Database(countries).connection_string, log);
  if (!replay.ok()) return;
  const std::vector<Text> pieces = Pieces(reference);
  for (auto _ : state) {
    if (!FloorPass(state, replay, labels, appends ? &pieces : nullptr)) break;
  }
  state.counters["statements"] =
      benchmark::Counter(static_cast<double>(replay.size()), benchmark::Counter::kAvgThreads);
  if (appends)
    state.counters["pieces"] = benchmark::Counter(static_cast<double>(pieces.size()), benchmark::Counter::kAvgThreads);
  if (labels != nullptr) state.counters["labels"] = static_cast<double>(labels->asked.size());
}

// The address form's floor on the session `dictionaries` gives (see ReplayCase).
void AddressReplayCase(benchmark::State& state, bool dictionaries, bool appends, bool labels) {
  const int countries = static_cast<int>(state.range(0));
  UseDatabase(countries, dictionaries);
  quillon::address a;
  Text reference;
  if (!ReferenceForm(state, a, countries, reference)) return;
  RawLabels raw_labels(countries);
  ReplayCase(
      state, countries, a, [](quillon::address& form) { return FormArgs().Build(form); }, reference, appends,
      labels ? &raw_labels : nullptr);
}

// The statements the database case sends (settings, labels and the two lists), replayed
// raw in its transaction shape: the queries alone.
void BM_RawPreparedQueries(benchmark::State& state) { AddressReplayCase(state, false, false, false); }
BENCHMARK(BM_RawPreparedQueries)->Arg(3)->Arg(200);

// The floor of the database case: its statements replayed and its text appended.
void BM_BuildAddress_DatabaseFloor(benchmark::State& state) { AddressReplayCase(state, false, true, false); }
BENCHMARK(BM_BuildAddress_DatabaseFloor)->Arg(3)->Arg(200);

// What BuildAddress with filled dictionaries cannot avoid: appending its text and the
// statements it sends (its two lists, the countries and the location types). With
// `labels`, also what filled dictionaries ask of any builder: each label the form shows
// found in a hash table and copied out, so that the form's distance from that floor is
// its own layers' cost.
void AddressFloorCase(benchmark::State& state, bool labels) { AddressReplayCase(state, true, true, labels); }

void BM_BuildAddress_RawFloor(benchmark::State& state) { AddressFloorCase(state, false); }
BENCHMARK(BM_BuildAddress_RawFloor)->Arg(3)->Arg(200);

void BM_BuildAddress_RawFloorAndLabels(benchmark::State& state) { AddressFloorCase(state, true); }
BENCHMARK(BM_BuildAddress_RawFloorAndLabels)->Arg(3)->Arg(200);

// The raw floor on 1 and 8 threads at once, each thread with a handle of its own: how
// far SQLite itself lets the form's queries scale.
void BM_BuildAddress_RawFloor_Threads(benchmark::State& state) {
  AddressFloorCase(state, false);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildAddress_RawFloor_Threads)->Arg(3)->Threads(1)->Threads(8)->UseRealTime();

// --- BuildAddress on PostgreSQL ---------------------------------------------------------

// The two lists as PostgreSQL receives them.
const char kPgCountryListSql[] =
    "SELECT coalesce(l.lookup_full_desc, '') AS \"lfd\", l.lookup_ref AS \"lr\" FROM lookup l, lookup_type lt WHERE "
    "l.lookup_type_ref = lt.lookup_type_ref AND lt.lookup_type_code = 'CTRY' AND (l.valid_to is null OR l.valid_to "
    "> getdate()) ORDER BY l.lookup_full_desc NULLS FIRST";
const char kPgTypeListSql[] =
    "SELECT lookup_ref, lookup_full_desc FROM lookup WHERE lookup_ref IN ($1, $2) ORDER BY lookup_full_desc NULLS "
    "FIRST";

void BM_PG_BuildAddress_Dictionaries(benchmark::State& state) {
  if (const auto connection_string = PostgresDatabase(state, static_cast<int>(state.range(0)))) {
    BuildAddressCase(state, *connection_string, true);
  }
}
BENCHMARK(BM_PG_BuildAddress_Dictionaries)->Arg(3)->Arg(200)->Apply(quillon::bench::FixedIterations);

void BM_PG_BuildAddress_Database(benchmark::State& state) {
  if (const auto connection_string = PostgresDatabase(state, static_cast<int>(state.range(0)))) {
    BuildAddressCase(state, *connection_string, false);
  }
}
BENCHMARK(BM_PG_BuildAddress_Database)->Arg(3)->Apply(quillon::bench::FixedIterations);

// The floor of the dictionaries case: the same appends as the embedded database's floor,
// and the two lists read through raw libpq, each value copied out.
void PostgresAddressFloorCase(benchmark::State& state) {
  const int countries = static_cast<int>(state.range(0));
  const auto connection_string = PostgresDatabase(state, countries);
  if (!connection_string || !quillon::bench::SameStatementAsLibrary(state, kCountryListSql, kPgCountryListSql) ||
      !quillon::bench::SameStatementAsLibrary(state, kTypeListSql, kPgTypeListSql)) {
    return;
  }
  UseForm(*connection_string, countries, true);
  quillon::address a;
  Text reference;
  if (!ReferenceForm(state, a, countries, reference)) return;
  const std::vector<Text> pieces = Pieces(reference);
  RawPostgres raw(state, *connection_string);
  RawStatement country_list(raw, kPgCountryListSql);
  RawStatement type_list(raw, kPgTypeListSql);
  const std::string first_type = std::to_string(kTypeRefs[0]), second_type = std::to_string(kTypeRefs[1]);
  const std::vector<const char*> types{first_type.c_str(), second_type.c_str()};
  // One pass, kept out of line so that a profiler can count the passes and what they cost.
  auto pass = [&]() __attribute__((noinline)) {
    bool ok = country_list.Run({}, PGRES_TUPLES_OK, countries) && country_list.Expect(0, 0, FirstCountry(countries));
    if (ok) country_list.ReadAll();
    ok = ok && type_list.Run(types, PGRES_TUPLES_OK, 2) && type_list.Expect(0, 1, "Business");
    if (ok) type_list.ReadAll();
    return FloorStep(state, ok, pieces);
  };
  for (auto _ : state) {
    if (!pass()) break;
  }
  state.counters["pieces"] = benchmark::Counter(static_cast<double>(pieces.size()), benchmark::Counter::kAvgThreads);
}

void BM_PG_BuildAddress_RawFloor(benchmark::State& state) { PostgresAddressFloorCase(state); }
BENCHMARK(BM_PG_BuildAddress_RawFloor)->Arg(3)->Arg(200)->Apply(quillon::bench::FixedIterations);

// Both on 1 and 8 threads at once, the floor on a connection of each thread's own. The
// server's backends run on the same cores as the threads.
void BM_PG_BuildAddress_Threads(benchmark::State& state) {
  BM_PG_BuildAddress_Dictionaries(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PG_BuildAddress_Threads)->Arg(3)->Threads(1)->Threads(8)->UseRealTime();

void BM_PG_BuildAddress_RawFloor_Threads(benchmark::State& state) {
  PostgresAddressFloorCase(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PG_BuildAddress_RawFloor_Threads)->Arg(3)->Threads(1)->Threads(8)->UseRealTime();

// --- BuildUser --------------------------------------------------------------------------

// The three type lists: references offered, the one chosen, the select id, the codes
// left out, and the options the list holds.
struct UserTypeList {
  const char* references;
  int chosen;
  const char16_t* id;
  const char* left_out;  // "" for none
  int options;
};
constexpr UserTypeList kUserTypeLists[] = {
    {"41,42,43", 41, u"EmailType", "WWW", 2},
    {"31,32,33", 31, u"TelephoneType", "", 3},
    {"34,35", 34, u"FaxType", "", 2},
};

void UseUserDictionaries() {
  quillon::SessionState& s = quillon::Session();
  s = quillon::SessionState();
  s.ConnectionString = Database(3).connection_string;
  auto config = std::make_shared<quillon::Dictionary>();
  config->Add(u"globalShowLabel", Variant(u"False"));
  config->Add(u"globalEmailUpd", Variant(u"1"));
  config->Add(u"globalTeleUpd", Variant(u"1"));
  config->Add(u"globalTelNoDisp", Variant(u"0"));
  auto labels = std::make_shared<quillon::Dictionary>();
  for (const char16_t* key : kUserLabels) labels->Add(u"General" + Text(key) + u"0", Variant(Text(key) + u":"));
  for (int ref : {31, 32, 33, 34, 35, 41, 42, 43}) {
    labels->Add(u"Lookup" + quillon::DecimalText(ref) + u"0", Variant(u"Type " + quillon::DecimalText(ref)));
  }
  s.WebConfigDictionary = config;
  s.ShowTextDictionary = labels;
}

struct UserFormArgs {
  int16_t details = 2 | 4 | 8 | 16 | 32 | 64 | 256 | 512, mandatory = 2 | 4 | 8 | 16 | 32 | 64 | 256 | 512;
  quillon::Boolean is_update = quillon::kTrue;
  Text read_only;
  Text title = u"Dr", forename = u"Anne \"Nan\"", surname = u"O'Neill & Sons", dob = u"01-Jan-1970", gender = u"F",
       email = u"nan@example.com", tel_std = u"01632", tel_no = u"960123", tel_ext = u"<9>", fax_std = u"01632",
       fax_no = u"960124", fax_ext;
  int16_t read_only_mask = 2 | 64;
  quillon::Boolean override_ = quillon::kFalse;
  int32_t email_type = 41;
  Text email_types = u"41,42,43";
  int32_t tel_type = 31;
  Text tel_types = u"31,32,33";
  int32_t fax_type = 34;
  Text fax_types = u"34,35", ni = u"QQ 12 34 56 A";
  quillon::Boolean custom = quillon::kFalse;
  Text connection, salutation = u"Dear Dr O'Neill", honours = u"PhD";
  int16_t alt_mandatory = 1024, alt_view = 1024 | 2048, alt_read_only = 0;

  Text Build(quillon::address& a) {
    return a
        .BuildUser(details, mandatory, is_update, read_only, title, forename, surname, dob, gender, email, tel_std,
                   tel_no, tel_ext, fax_std, fax_no, fax_ext, read_only_mask, override_, email_type, email_types,
                   tel_type, tel_types, fax_type, fax_types, ni, custom, connection, salutation, honours, alt_mandatory,
                   alt_view, alt_read_only)
        .ToText();
  }
};

// The form of `build` on the database of three countries, again and again, each text
// as long as the first (the session is the caller's: dictionaries or none).
void FormCase(benchmark::State& state, const FormBuild& build) {
  quillon::address a;
  Text reference;
  try {
    reference = build(a);
  } catch (const quillon::Error& e) {
    quillon::bench::StopWith(state, "the form failed", e);
    return;
  }
  if (reference.empty()) {
    state.SkipWithError("the form is empty");
    return;
  }
  const int64_t statements = quillon::db::ThreadStatementCount();
  if (!TimeLibraryPasses(state, build, a, reference)) return;
  state.counters["chars"] = static_cast<double>(reference.size());
  state.counters["db_visits"] =
      static_cast<double>(quillon::db::ThreadStatementCount() - statements) / static_cast<double>(state.iterations());
}

// The floor of FormCase: the statements one form sends replayed raw, its text appended.
void FormFloorCase(benchmark::State& state, const FormBuild& build) {
  quillon::address a;
  Text reference;
  try {
    reference = build(a);
  } catch (const quillon::Error& e) {
    quillon::bench::StopWith(state, "the form failed", e);
    return;
  }
  ReplayCase(state, 3, a, build, reference, true);
}

const FormBuild kBuildUser = [](quillon::address& a) {
  UserFormArgs args;  // the page's variables, fresh for every form as on a page
  return args.Build(a);
};

void BM_BuildUser_Dictionaries(benchmark::State& state) {
  UseUserDictionaries();
  FormCase(state, kBuildUser);
}
BENCHMARK(BM_BuildUser_Dictionaries);

// What BuildUser with filled dictionaries cannot avoid: appending its text and the
// statements it sends (its three type lists).
void BM_BuildUser_RawFloor(benchmark::State& state) {
  UseUserDictionaries();
  FormFloorCase(state, kBuildUser);
}
BENCHMARK(BM_BuildUser_RawFloor);

// --- The person and organisation forms with labels from the database -------------------
//
// As the demo calls them (no dictionaries), each beside its floor: the statements one
// form sends replayed raw in the library's transaction shape, plus its text appended.
//
//   BM_BuildUser_Database / BM_BuildUser_DatabaseFloor
//   BM_BuildCompany_Database / ..._DatabaseFloor       every field, the three type lists
//   BM_BuildGrabDetails_Database / ..._DatabaseFloor   every field missing
//   BM_BuildTelephone_Database / ..._DatabaseFloor     a new number with its type list

void UseDatabaseLabels() { UseForm(Database(3).connection_string, 3, false); }

struct CompanyFormArgs {
  int16_t details = 2 | 4 | 8 | 16 | 32 | 64 | 128 | 256 | 512, mandatory = 2 | 4 | 8 | 16 | 32;
  quillon::Boolean is_update = quillon::kTrue;
  Text read_only, name = u"Smith & Sons", email = u"info@example.com", tel_std = u"01632", tel_no = u"960123",
                  tel_ext = u"<9>", fax_std = u"01632", fax_no = u"960124", fax_ext;
  int16_t read_only_mask = 0;
  quillon::Boolean override_ = quillon::kFalse;
  int32_t email_type = 42;
  Text email_types = u"41,42,43";
  int32_t tel_type = 33;
  Text tel_types = u"31,32,33";
  int32_t fax_type = 35;
  Text fax_types = u"34,35";
  quillon::Boolean custom = quillon::kFalse;
  Text parent = u"Holdings \"plc\"";
  int32_t parent_ref = 3;
  Text org_type, org_types;
  int32_t org_type_ref = 0;
  Text status, statuses;
  int32_t status_ref = 0;
  Text connection;
  int32_t show_parent = 1, head_count = 12;

  Text Build(quillon::address& a) {
    return a
        .BuildCompany(details, mandatory, is_update, read_only, name, email, tel_std, tel_no, tel_ext, fax_std, fax_no,
                      fax_ext, read_only_mask, override_, email_type, email_types, tel_type, tel_types, fax_type,
                      fax_types, custom, parent, parent_ref, org_type, org_types, org_type_ref, status, statuses,
                      status_ref, connection, show_parent, head_count)
        .ToText();
  }
};
const FormBuild kBuildCompany = [](quillon::address& a) { return CompanyFormArgs().Build(a); };

struct GrabFormArgs {
  int16_t details = 2 | 4 | 8 | 16 | 32 | 64 | 128 | 256 | 512, empty = 2 | 4 | 8 | 16 | 32 | 64 | 128 | 256 | 512;
  Text title, forename, surname, dob, gender, email, tel_std, tel_no, tel_ext, fax_std, fax_no, fax_ext, ni;
  int32_t email_type = 41;
  Text email_types = u"41,42,43";
  int32_t tel_type = 31;
  Text tel_types = u"31,32,33";
  int32_t fax_type = 34;
  Text fax_types = u"34,35", connection, salutation, honours;
  int16_t details1 = 1 | 2, empty1 = 1 | 2;

  Text Build(quillon::address& a) {
    return a
        .BuildGrabDetails(details, empty, title, forename, surname, dob, gender, email, tel_std, tel_no, tel_ext,
                          fax_std, fax_no, fax_ext, ni, email_type, email_types, tel_type, tel_types, fax_type,
                          fax_types, connection, salutation, honours, details1, empty1)
        .ToText();
  }
};
const FormBuild kBuildGrabDetails = [](quillon::address& a) { return GrabFormArgs().Build(a); };

struct TelephoneFormArgs {
  int32_t ref = 0;
  quillon::Boolean is_new = quillon::kTrue;
  int32_t type = 32;
  Text is_main = u"Y", type_list = u"31,32,34", connection, suffix = u"_new";
  quillon::Boolean tick_off = quillon::kFalse;

  Text Build(quillon::address& a) {
    return a.BuildTelephone(ref, is_new, type, is_main, type_list, connection, suffix, tick_off).ToText();
  }
};
const FormBuild kBuildTelephone = [](quillon::address& a) { return TelephoneFormArgs().Build(a); };

// Each of the four person and organisation forms with its labels from the database
// (BM_Build<Form>_Database), beside its replayed floor (BM_Build<Form>_DatabaseFloor).
const bool kFormCasesRegistered = [] {
  const std::pair<const char*, const FormBuild*> forms[] = {{"User", &kBuildUser},
                                                            {"Company", &kBuildCompany},
                                                            {"GrabDetails", &kBuildGrabDetails},
                                                            {"Telephone", &kBuildTelephone}};
  for (const auto& [form, build] : forms) {
    const std::string name = std::string("BM_Build") + form + "_Database";
    benchmark::RegisterBenchmark(name.c_str(), [build = build](benchmark::State& state) {
      UseDatabaseLabels();
      FormCase(state, *build);
    });
    benchmark::RegisterBenchmark((name + "Floor").c_str(), [build = build](benchmark::State& state) {
      UseDatabaseLabels();
      FormFloorCase(state, *build);
    });
  }
  return true;
}();

}  // namespace
