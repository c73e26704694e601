// The members list (the site's "/") on a database of 100,000 members: for each of its
// kinds of request (the first page, the last page, a sort by town and by member number,
// a search by surname, postcode, e-mail address and member number) the three statements
// the page sends, through the library's query interface as the page sends them (count,
// the page's refs, the rows of those refs), beside the same statements prepared once on
// a raw sqlite3 handle: the library's cost over the work the database must do anyway.
//
// The statements are the page's own (apps/site/people_pages.cpp and list_search.cpp build
// them the same way): a search is a range on the column's index besides the LIKE that
// decides. The pages the list's links lead to are read by key (ByKey...: each sort's
// first page, its middle page as Next and as Previous reach it, its last page), beside
// the same pages by LIMIT and OFFSET on the sort's index, as they were read before (and
// as a page number typed into the address still is).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "bulk_database.h"
#include "general/database.h"
#include "platform/db/database_setup.h"
#include "platform/db/sqlite_backend.h"
#include "quillon/quillon.hpp"

namespace {

constexpr int kMembers = 100000;
constexpr int kPageSize = 25;
const std::string kLast = "\xF4\x8F\xBF\xBF";  // above every character: the end of a prefix's range

using quillon::bench::CheckSqlite;

// People with 2,000 surnames, 97 forenames and 500 towns, each a member with an address
// of a postcode of its own ("PC12 345") and an e-mail address. Built once per run, in
// one transaction, the indexes made after the rows.
struct MemberDatabase {
  std::string path;
  std::string connection_string;
  MemberDatabase() {
    path = "/tmp/quillon-member-list-bench-" + std::to_string(getpid()) + ".db";
    Remove();
    quillon::bench::MakeBulkDatabase(
        path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kMembers) +
                  ") INSERT INTO individual (individual_ref, title, forenames, surname, label_name) "
                  "SELECT i, 'Mx', 'Forename' || (i % 97), 'Surname' || (i % 2000), 'Mx Surname' || (i % 2000) FROM n;"
                  "INSERT INTO member (member_ref, individual_ref, account_name) "
                  "SELECT individual_ref, individual_ref, label_name FROM individual;"
                  "INSERT INTO location (location_ref, display_name, address1, town, postcode) SELECT individual_ref, "
                  "individual_ref || ' High Street, Town' || (individual_ref % 500), individual_ref || ' High Street', "
                  "'Town' || (individual_ref % 500), 'PC' || (individual_ref / 1000) || ' ' || (individual_ref % 1000) "
                  "FROM individual;"
                  "INSERT INTO individual_loc (individual_ref, type, location_ref, main_location) "
                  "SELECT individual_ref, 21, individual_ref, 'Y' FROM individual;"
                  "INSERT INTO email (individual_ref, type, email_address, main_email) "
                  "SELECT individual_ref, 41, 'person' || individual_ref || '@example.net', 'Y' FROM individual;");
    connection_string = "Provider=SQLite;Data Source=" + path;
  }
  ~MemberDatabase() {
    quillon::db::ClearPools();
    Remove();
  }
  void Remove() const {
    for (const char* s : {"", "-wal", "-shm"}) unlink((path + s).c_str());
  }
};

MemberDatabase& Database() {
  static MemberDatabase db;
  return db;
}

const char kPeople[] = " FROM individual i";
const char kMainAddress[] =
    " LEFT JOIN individual_loc k ON k.individual_ref = i.individual_ref AND k.main_location = 'Y' AND k.valid_to IS "
    "NULL LEFT JOIN location l ON l.location_ref = k.location_ref";
const char kTownFirst[] =
    " FROM location l CROSS JOIN individual_loc k CROSS JOIN individual i WHERE k.location_ref = l.location_ref AND "
    "k.main_location = 'Y' AND k.valid_to IS NULL AND "
    "i.individual_ref = k.individual_ref AND l.town IS NOT NULL";
const char kWithMainAddress[] =
    " JOIN individual_loc k ON k.individual_ref = i.individual_ref AND k.main_location = 'Y' AND k.valid_to IS NULL "
    "JOIN location l ON l.location_ref = k.location_ref";
const char kBySurname[] = " ORDER BY i.surname, i.forenames, i.individual_ref";

std::string Prefix(const std::string& column) {
  return " " + column + " >= ? AND " + column + " < ? AND " + column + " LIKE ? ESCAPE '\\'";
}

// One request of the list: its FROM and WHERE, their values, its order and its page.
// A page read by key runs `keyed` instead of the LIMIT and OFFSET of `order` and
// `offset` (which say what the page must hold: run once, before the timing, to check
// every run's refs): each statement binds the search's values, then the values of the
// key row's columns at the places `binds` lists. The key row is the one before the
// page (`before`: the one after it), read once before the timing too.
struct Keyed {
  std::string key_sql;  // the key row's columns (none for a page read from an end)
  std::vector<std::string> statements;
  std::vector<int> binds;  // indexes into the key row's values, in the order of the marks
  bool reversed = false;   // the statements read backwards: the refs come in reverse
};

struct ListCase {
  const char* name;
  std::string from;                 // of the page's refs
  std::string count_from;           // of the count (the page's FROM when empty)
  std::vector<std::string> params;  // texts; a member number goes as a whole number
  bool number = false;
  std::string order;
  int offset = 0;
  int expected_count;
  Keyed keyed = {};
};

// A sort of the list as the site reads it by key: its parts' FROM (with their own
// condition, WHERE included) and key columns.
struct KeyedSort {
  const char* name;
  std::string from;  // the part of the rows with a value: FROM ... WHERE ...
  std::vector<std::string> columns;
  std::string rest;  // the part of the rows without a value (after them), when the sort has one
};

// The rows after (before) the key in the columns' order, NULLs first, as the site writes
// it (list_search.cpp): the first column's range for the index, then for each k the rows
// equal on the first k - 1 columns and beyond on the k-th. The key's values are not NULL
// here (no member of the bench lacks a name, a number or a town).
std::string KeyCondition(const std::vector<std::string>& columns, bool before, std::vector<int>& binds) {
  std::string sql = columns[0] + (before ? " <= ?" : " >= ?") + " AND (";
  binds.push_back(0);
  std::string equal;
  for (size_t k = 0; k < columns.size(); ++k) {
    const std::string& c = columns[k];
    sql += (k == 0 ? "" : " OR ") + equal + (before ? "(" + c + " < ? OR " + c + " IS NULL)" : c + " > ?");
    for (size_t j = 0; j <= k; ++j) binds.push_back(static_cast<int>(j));
    equal += c + " = ? AND ";
  }
  return sql + ")";
}

std::string Joined(const std::vector<std::string>& columns, const char* suffix) {
  std::string out;
  for (const std::string& c : columns) out += (out.empty() ? "" : ", ") + c + suffix;
  return out;
}

// Each sort's first page, middle page (after the key of the row before it, and before
// the key of the row after it, as Next and Previous read them) and last page, read by
// key; beside them the same middle and last pages by OFFSET, as they were read before.
std::vector<ListCase> KeyedCases() {
  const std::string people = kPeople;
  const std::string by_number =
      " FROM member m JOIN individual i ON i.individual_ref = m.individual_ref WHERE NOT EXISTS (SELECT 1 FROM member "
      "x WHERE x.individual_ref = m.individual_ref AND x.member_ref < m.member_ref)";
  const std::vector<std::string> by_surname{"i.surname", "i.forenames", "i.individual_ref"};
  const std::vector<KeyedSort> sorts{
      {"Surname", people, by_surname, ""},
      {"Forenames", people, {"i.forenames", "i.surname", "i.individual_ref"}, ""},
      {"Number",
       by_number,
       {"m.member_ref"},
       people + " WHERE NOT EXISTS (SELECT 1 FROM member x WHERE x.individual_ref = i.individual_ref)"},
      {"Town",
       kTownFirst,
       {"l.town", "i.surname", "i.forenames", "i.individual_ref"},
       people + kMainAddress + " WHERE l.town IS NULL"},
  };
  std::vector<ListCase> cases;
  for (const KeyedSort& sort : sorts) {
    const bool where = sort.from.find(" WHERE ") != std::string::npos;
    const std::string select = "SELECT i.individual_ref, " + Joined(sort.columns, "");
    const std::string order = " ORDER BY " + Joined(sort.columns, "");
    const std::string backwards = " ORDER BY " + Joined(sort.columns, " DESC");
    auto named = [&](const char* what) {
      static std::deque<std::string> names;  // the cases keep pointers to their names
      names.push_back(std::string("ByKey") + sort.name + what);
      return names.back().c_str();
    };
    const int middle = kMembers / 2, last = kMembers - kPageSize;
    auto key_at = [&](int position) {
      return select + sort.from + order + " LIMIT 1 OFFSET " + std::to_string(position);
    };
    auto keyed_page = [&](const char* what, bool before, int offset) {
      Keyed k{key_at(before ? offset + kPageSize : offset - 1), {}, {}, before};
      k.statements.push_back(select + sort.from + (where ? " AND " : " WHERE ") +
                             KeyCondition(sort.columns, before, k.binds) + (before ? backwards : order) + " LIMIT " +
                             std::to_string(kPageSize));
      return ListCase{named(what), sort.from, people, {}, false, order, offset, kMembers, k};
    };
    // The first page, and the last read backwards from the end: the part without a
    // value first (there is none here), then the part with one.
    cases.push_back({named("FirstPage"),
                     sort.from,
                     people,
                     {},
                     false,
                     order,
                     0,
                     kMembers,
                     Keyed{"", {select + sort.from + order + " LIMIT " + std::to_string(kPageSize)}, {}, false}});
    Keyed from_end{"", {}, {}, true};
    if (!sort.rest.empty()) {
      from_end.statements.push_back("SELECT i.individual_ref, " + Joined(by_surname, "") + sort.rest + " ORDER BY " +
                                    Joined(by_surname, " DESC") + " LIMIT " + std::to_string(kPageSize));
    }
    from_end.statements.push_back(select + sort.from + backwards + " LIMIT " + std::to_string(kPageSize));
    cases.push_back(keyed_page("MiddlePageNext", false, middle));
    cases.push_back(keyed_page("MiddlePagePrevious", true, middle));
    cases.push_back({named("LastPage"), sort.from, people, {}, false, order, last, kMembers, from_end});
    cases.push_back({named("MiddlePageByOffset"), sort.from, people, {}, false, order, middle, kMembers});
    // (The surname and forenames sorts read their last pages backwards already: LastPage.)
    if (!sort.rest.empty())
      cases.push_back({named("LastPageByOffset"), sort.from, people, {}, false, order, last, kMembers});
  }
  return cases;
}

std::vector<ListCase> Cases() {
  const std::string people = kPeople;
  const std::string email =
      " WHERE i.individual_ref IN (SELECT e.individual_ref FROM email e WHERE e.valid_to IS NULL AND" +
      Prefix("e.email_address") + ")";
  return {
      {"FirstPage", people, "", {}, false, kBySurname, 0, kMembers},
      // Past the middle a page is read backwards from the end: the last page, and the
      // middle one (the farthest from both ends).
      {"LastPage",
       people,
       "",
       {},
       false,
       " ORDER BY i.surname DESC, i.forenames DESC, i.individual_ref DESC",
       0,
       kMembers},
      {"MiddlePage", people, "", {}, false, kBySurname, kMembers / 2, kMembers},
      // A sort by another table's column reads the members with a value there from its index.
      {"SortByTown",
       kTownFirst,
       people,
       {},
       false,
       " ORDER BY l.town, i.surname, i.forenames, i.individual_ref",
       0,
       kMembers},
      {"SortByTownLastPage",
       kTownFirst,
       people,
       {},
       false,
       " ORDER BY l.town, i.surname, i.forenames, i.individual_ref",
       kMembers - kPageSize,
       kMembers},
      {"SortByNumber",
       " FROM member m JOIN individual i ON i.individual_ref = m.individual_ref WHERE NOT EXISTS (SELECT 1 FROM member "
       "x "
       "WHERE x.individual_ref = m.individual_ref AND x.member_ref < m.member_ref)",
       people,
       {},
       false,
       " ORDER BY m.member_ref",
       0,
       kMembers},
      // Surname12, Surname120..129, Surname1200..1299: 111 surnames of 50 people each.
      {"SearchSurname",
       people + " WHERE" + Prefix("i.surname"),
       "",
       {"surname12", "surname12" + kLast, "surname12%"},
       false,
       kBySurname,
       0,
       5550},
      // PC12 3, PC12 30..39, PC12 300..399, PC1 23, PC1 230..239: the postcodes whose compact form begins PC123.
      {"SearchPostcode",
       people + kWithMainAddress + " WHERE" + Prefix("replace(upper(l.postcode), ' ', '')"),
       "",
       {"PC123", "PC123" + kLast, "PC123%"},
       false,
       kBySurname,
       0,
       122},
      {"SearchEmail",
       people + email,
       "",
       {"person12345@", "person12345@" + kLast, "person12345@%"},
       false,
       kBySurname,
       0,
       1},
      {"SearchNumber",
       people + " WHERE i.individual_ref IN (SELECT n.individual_ref FROM member n WHERE n.member_ref = ?)",
       "",
       {"12345"},
       true,
       kBySurname,
       0,
       1},
  };
}

std::vector<quillon::api::Value> Values(const ListCase& c) {
  std::vector<quillon::api::Value> values;
  for (const std::string& p : c.params) {
    values.push_back(c.number ? quillon::api::Value(static_cast<int32_t>(std::stol(p))) : quillon::api::Value(p));
  }
  return values;
}

std::string RowsStatement(size_t refs) {
  std::string marks;
  for (size_t i = 0; i < refs; ++i) marks += i == 0 ? "?" : ", ?";
  return "SELECT i.individual_ref, i.title, i.forenames, i.surname, l.town, l.display_name, (SELECT min(x.member_ref) "
         "FROM member x WHERE x.individual_ref = i.individual_ref) FROM individual i" +
         std::string(kMainAddress) + " WHERE i.individual_ref IN (" + marks + ")";
}

std::string OffsetStatement(const ListCase& c) {
  return "SELECT i.individual_ref" + c.from + c.order + " LIMIT " + std::to_string(kPageSize) + " OFFSET " +
         std::to_string(c.offset);
}

// What a keyed case needs before its timing: the key row's values and the refs its page
// must hold (read by OFFSET).
struct KeyedSetup {
  std::vector<quillon::api::Value> key;
  std::vector<int32_t> expected;
};

KeyedSetup SetUpKeyed(const ListCase& c) {
  namespace api = quillon::api;
  const std::string& cs = Database().connection_string;
  KeyedSetup setup;
  if (!c.keyed.key_sql.empty()) {
    api::Rows key = api::Query(cs, c.keyed.key_sql, Values(c));
    if (key.Next()) {
      for (int i = 1; i < key.Columns(); ++i) setup.key.push_back(key[i]);
    }
  }
  for (api::Rows page = api::Query(cs, OffsetStatement(c), Values(c)); page.Next();) {
    setup.expected.push_back(page[0].ToLong());
  }
  return setup;
}

std::vector<quillon::api::Value> KeyedValues(const ListCase& c, const KeyedSetup& setup) {
  std::vector<quillon::api::Value> values = Values(c);
  for (int at : c.keyed.binds) values.push_back(setup.key.at(at));
  return values;
}

// The page's three statements through the library, as the site's Page::Query runs them.
void BM_MemberList(benchmark::State& state, const ListCase& c) {
  namespace api = quillon::api;
  const std::string& cs = Database().connection_string;
  const std::string count_sql = "SELECT count(*)" + (c.count_from.empty() ? c.from : c.count_from);
  // The page's limit and offset written in, as the page writes them.
  const std::string page_sql = OffsetStatement(c);
  try {
    const KeyedSetup setup = c.keyed.statements.empty() ? KeyedSetup() : SetUpKeyed(c);
    if (!c.keyed.key_sql.empty() && setup.key.empty()) {
      state.SkipWithError("no key row");
      return;
    }
    for (auto _ : state) {
      std::vector<api::Value> params = Values(c);
      api::Rows count = api::Query(cs, count_sql, params);
      if (!count.Next() || count[0].ToLong() != c.expected_count) {
        state.SkipWithError("the count is not the members expected");
        break;
      }
      std::vector<api::Value> refs;
      if (c.keyed.statements.empty()) {
        for (api::Rows page = api::Query(cs, page_sql, params); page.Next();) refs.push_back(page[0]);
      } else {
        for (const std::string& sql : c.keyed.statements) {
          if (static_cast<int>(refs.size()) == kPageSize) break;
          for (api::Rows page = api::Query(cs, sql, KeyedValues(c, setup)); page.Next();) refs.push_back(page[0]);
        }
        if (c.keyed.reversed) std::reverse(refs.begin(), refs.end());
        std::vector<int32_t> got(refs.size());
        std::transform(refs.begin(), refs.end(), got.begin(), [](const api::Value& r) { return r.ToLong(); });
        if (got != setup.expected) {
          state.SkipWithError("the page read by key is not the page read by OFFSET");
          break;
        }
      }
      size_t shown = 0;
      for (api::Rows rows = api::Query(cs, RowsStatement(refs.size()), refs); rows.Next();) ++shown;
      if (shown != refs.size() || refs.empty()) {
        state.SkipWithError("the page's rows are not its members");
        break;
      }
    }
  } catch (const api::Error& e) {
    state.SkipWithError(e.what());
  }
}

void Bind(sqlite3_stmt* s, const ListCase& c) {
  int at = 1;
  for (const std::string& p : c.params) {
    if (c.number) {
      sqlite3_bind_int(s, at++, std::stoi(p));
    } else {
      sqlite3_bind_text(s, at++, p.c_str(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
    }
  }
}

// The key's values after the search's, each as the type the library read it as.
void BindKey(sqlite3_stmt* s, const ListCase& c, const KeyedSetup& setup) {
  Bind(s, c);
  int at = static_cast<int>(c.params.size()) + 1;
  for (int k : c.keyed.binds) {
    const quillon::api::Value& v = setup.key.at(k);
    if (v.IsText()) {
      const std::string text = v.Text();
      sqlite3_bind_text(s, at++, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_int(s, at++, v.ToLong());
    }
  }
}

sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql, const char* what) {
  sqlite3_stmt* s = nullptr;
  CheckSqlite(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), what);
  return s;
}

// The page's refs by the raw statements: LIMIT and OFFSET, or the keyed statements in turn.
std::vector<int> RawRefs(sqlite3_stmt* page, const std::vector<sqlite3_stmt*>& keyed, const ListCase& c,
                         const KeyedSetup& setup) {
  std::vector<int> refs;
  if (keyed.empty()) {
    Bind(page, c);
    while (sqlite3_step(page) == SQLITE_ROW) refs.push_back(sqlite3_column_int(page, 0));
    sqlite3_reset(page);
    return refs;
  }
  for (sqlite3_stmt* s : keyed) {
    if (static_cast<int>(refs.size()) == kPageSize) break;
    BindKey(s, c, setup);
    while (sqlite3_step(s) == SQLITE_ROW) refs.push_back(sqlite3_column_int(s, 0));
    sqlite3_reset(s);
  }
  if (c.keyed.reversed) std::reverse(refs.begin(), refs.end());
  return refs;
}

// The same statements prepared once on a raw handle (the rows' statement once per
// number of refs).
void BM_MemberListRawSqlite(benchmark::State& state, const ListCase& c) {
  const KeyedSetup setup = c.keyed.statements.empty() ? KeyedSetup() : SetUpKeyed(c);
  sqlite3* db = nullptr;
  CheckSqlite(db, sqlite3_open_v2(Database().path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), "open");
  quillon::db::sqlite::RegisterDialectFunctions(db);
  sqlite3_stmt* count =
      Prepare(db, "SELECT count(*)" + (c.count_from.empty() ? c.from : c.count_from), "prepare count");
  sqlite3_stmt* page = Prepare(db, OffsetStatement(c), "prepare page");
  std::vector<sqlite3_stmt*> keyed;
  for (const std::string& sql : c.keyed.statements) keyed.push_back(Prepare(db, sql, "prepare keyed page"));
  std::map<size_t, sqlite3_stmt*> rows_of;
  for (auto _ : state) {
    Bind(count, c);
    const bool counted = sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int(count, 0) == c.expected_count;
    sqlite3_reset(count);
    const std::vector<int> refs = RawRefs(page, keyed, c, setup);
    sqlite3_stmt*& rows = rows_of[refs.size()];
    if (rows == nullptr) rows = Prepare(db, RowsStatement(refs.size()), "prepare rows");
    for (size_t i = 0; i < refs.size(); ++i) sqlite3_bind_int(rows, static_cast<int>(i) + 1, refs[i]);
    size_t shown = 0;
    while (sqlite3_step(rows) == SQLITE_ROW) ++shown;
    sqlite3_reset(rows);
    const bool as_expected = keyed.empty() || std::vector<int32_t>(refs.begin(), refs.end()) == setup.expected;
    if (!counted || shown != refs.size() || refs.empty() || !as_expected) {
      state.SkipWithError("a raw step failed");
      break;
    }
  }
  for (auto& [n, s] : rows_of) sqlite3_finalize(s);
  for (sqlite3_stmt* s : keyed) sqlite3_finalize(s);
  sqlite3_finalize(page);
  sqlite3_finalize(count);
  sqlite3_close(db);
}

const bool kRegistered = [] {
  std::vector<ListCase> cases = Cases();
  for (ListCase& c : KeyedCases()) cases.push_back(std::move(c));
  for (const ListCase& c : cases) {
    benchmark::RegisterBenchmark((std::string("BM_MemberList_") + c.name).c_str(), BM_MemberList, c)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_MemberListRawSqlite_") + c.name).c_str(), BM_MemberListRawSqlite, c)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
