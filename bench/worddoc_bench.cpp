// GenerateCPDDocument for a programme of 10 periods of 10 courses each, and its two
// halves beside their raw floors:
//   - the document: the template opened, the member's and programme's bookmarks set,
//     the periods and courses written, protected and saved; beside writing the very XML
//     parts the library writes for it (parsed beforehand) with pugixml and zipping them
//     with libzip as the engine zips;
//   - the database: the member, address, programme and period queries as the class
//     runs them (a pooled connection per query, every value read as text); beside the
//     same statements, as the embedded database runs them, on a raw sqlite3 handle
//     with prepared statements.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "platform/db/client.h"
#include "platform/db/database_setup.h"
#include "platform/db/sqlite_backend.h"
#include "platform/db/sqlite_dialect.h"
#include "platform/docx/document.h"
#include "postgres_bench.h"
#include "worddoc/cpd_statement.h"
#include "worddoc/worddoc.h"

namespace {

using namespace quillon;

// These sizes drive the inserted rows and the expected total of 100 entries. The course number is
// also used as a day in May, so kCourses can't go above 31 without making invalid dates.
constexpr int kPeriods = 10;
constexpr int kCourses = 10;

// The address conditions sit in the join and not in the WHERE, so a member without a current main
// address still gives a row, with 0 as the location. The alias matters too: the database case
// recognises a location reference by "Address" in the column name.
const char kMemberQuery[] =
    "SELECT i.label_name AS memberName, isNull(k.location_ref, 0) AS memberAddress FROM individual i LEFT JOIN "
    "individual_loc k ON k.individual_ref = i.individual_ref AND k.main_location = 'Y' AND k.valid_to IS NULL "
    "WHERE i.individual_ref = 1";
// Takes the location that the member query returned, so it has to run after it. The raw case
// prepares this text as it stands, while the other three go through TranslateBatch.
const char kAddressQuery[] =
    "SELECT building_number, building_name, address1, address2, address3, town, county, postcode, country FROM "
    "location WHERE location_ref = ?";

// Owns the files of a run: the constructor creates and fills the database, the destructor removes
// it together with the saved document. folder is just a common prefix for the two paths; no
// directory is made.
struct Bench {
  std::string folder, database, save;
  Text connection;
  Bench() {
    folder = "/tmp/quillon-worddoc-bench-" + std::to_string(getpid());
    database = folder + ".db";
    save = folder + ".docx";
    for (const char* s : {"", "-wal", "-shm"}) unlink((database + s).c_str());
    db::CreateEmbeddedDatabase(database, false);
    connection = u"Provider=SQLite;Data Source=" + FromUtf8(database);
    // The fixed rows refer to each other by number: lookup 101 is the programme's unit, 111 the
    // member's status on it and 121 the grade that the periods point to through grade 1. A changed
    // number has to be changed in both places.
    std::string sql =
        "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_full_desc) VALUES (101, 11, 'Hours'), "
        "(111, 12, 'In progress'), (121, 13, 'Requirement met');"
        "INSERT INTO individual (individual_ref, label_name) VALUES (1, 'Mrs Margaret Thornton');"
        "INSERT INTO location (location_ref, building_number, address1, town, county, postcode, country) VALUES "
        "(1, '14', 'Beech Grove', 'Harrogate', 'North Yorkshire', 'HG2 0LB', 'United Kingdom');"
        "INSERT INTO individual_loc (individual_ref, location_ref, main_location) VALUES (1, 1, 'Y');"
        "INSERT INTO cpd_programme (programme_ref, description, unit) VALUES (1, 'CPD Scheme', 101);"
        "INSERT INTO cpd_grade (grade_ref, programme_ref, grade_lookup_ref) VALUES (1, 1, 121);"
        "INSERT INTO ind_programme (ind_prog_ref, individual_ref, programme_ref, value, start_date, end_date, "
        "status) VALUES (1, 1, 1, 250, '2015-04-01', '2025-03-31', 111);";
    // The periods follow one another without a gap: period 1 runs from 2015-04-01 to 2016-03-31
    // and period 10 from 2024-04-01 to 2025-03-31, the programme's own end date.
    for (int p = 1; p <= kPeriods; ++p) {
      const std::string ps = std::to_string(p), year = std::to_string(2014 + p);
      sql += "INSERT INTO cpd_period (period_ref, programme_ref, description) VALUES (" + ps + ", 1, 'Year " + ps +
             "');INSERT INTO ind_period (ind_period_ref, ind_prog_ref, period_ref, value, start_date, end_date, "
             "grade_ref) VALUES (" +
             ps + ", 1, " + ps + ", 25, '" + year + "-04-01', '" + std::to_string(2015 + p) + "-03-31', 1);";
      for (int c = 1; c <= kCourses; ++c) {
        // One number serves as the key of the course, of the member's record of it and of its
        // objective. Period 1 has 101 to 110 and period 10 has 1001 to 1010, so the periods don't
        // collide.
        const std::string cs = std::to_string(p * 100 + c);
        sql += "INSERT INTO cpd_course (course_ref, description) VALUES (" + cs + ", 'Course " + cs +
               " on employment practice');INSERT INTO ind_cpd (ind_cpd_ref, ind_period_ref, course_ref, value, "
               "detail, start_date, end_date) VALUES (" +
               cs + ", " + ps + ", " + cs + ", 2.5, 'A one-day seminar with notes filed', '" + year + "-05-" +
               (c < 10 ? "0" : "") + std::to_string(c) + "', '" + year + "-05-" + (c < 10 ? "0" : "") +
               std::to_string(c) + "');";
        // Every second course gets an objective, 50 of the 100, so the period query and the
        // document meet courses with and without one.
        if (c % 2 == 0) {
          sql += "INSERT INTO cpd_object (object_ref, description) VALUES (" + cs +
                 ", 'Keep legal knowledge current');INSERT INTO cpd_source (ind_cpd_ref, object_ref) VALUES (" + cs +
                 ", " + cs + ");";
        }
      }
    }
    sqlite3* raw = nullptr;
    sqlite3_open(database.c_str(), &raw);
    db::sqlite::RegisterDialectFunctions(raw);  // the date columns' triggers call it
    char* error = nullptr;
    // Without its data no case could give a meaningful figure, so a failed script ends the whole
    // program.
    if (sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "bench data: %s\n", error);
      std::abort();
    }
    sqlite3_close(raw);
  }
  ~Bench() {
    // Done before the unlinks, so that the files go after the pooled connections that were using
    // them.
    db::ClearPools();
    for (const char* s : {"", "-wal", "-shm"}) unlink((database + s).c_str());
    unlink(save.c_str());
  }
};

Bench& Data() {
  // Created on first use and shared by the cases below, which all fetch it before their timed
  // loops.
  static Bench bench;
  return bench;
}

void BM_GenerateCPDDocument(benchmark::State& state) {
  Bench& b = Data();
  WordDoc doc;
  doc.DNSConnectionString = b.connection;
  doc.IndProgrammeRef = 1;
  Text member = FromUtf8(kMemberQuery);
  doc.AddSqlBookMark(member);
  Text t = FromUtf8(QUILLON_CPD_TEMPLATE), s = FromUtf8(b.save), none;
  uint8_t protect = 3;
  for (auto _ : state) {
    if (!doc.GenerateCPDDocument(t, s, none, protect).IsTrue()) state.SkipWithError(ToUtf8(doc.ErrDesc).c_str());
  }
}
BENCHMARK(BM_GenerateCPDDocument)->Unit(benchmark::kMillisecond)->Apply(quillon::bench::FixedIterations);

// ---------------------------------------------------------------------------------
// The document half.

// The document half as GenerateCPDDocument does it, saved to the bench's file.
void WriteDocument(const Bench& b, const std::vector<cpd::CourseEntry>& entries) {
  const std::pair<const char16_t*, const char16_t*> fields[] = {
      {u"memberName", u"Mrs Margaret Thornton"},
      {u"memberAddress", u"14 Beech Grove\r\nHarrogate\r\nNorth Yorkshire\r\nHG2 0LB\r\nUnited Kingdom"},
      {u"programmeValue", u"250"},
      {u"programmeStart", u"01 Apr 2015"},
      {u"programmeEnd", u"31 Mar 2025"},
      {u"programmeStatus", u"In progress"},
      {u"programmeGrade", u""},
      {u"programmeName", u"CPD Scheme"},
      {u"programmeUnit", u"Hours"}};
  auto d = docx::Document::FromTemplate(QUILLON_CPD_TEMPLATE);
  for (const auto& [name, value] : fields) {
    if (d->BookmarkExists(name)) d->SetBookmarkText(name, value);
  }
  int16_t format = 0;
  cpd::WriteStatement(*d, entries, format);
  d->Protect(docx::kNoEditing);
  d->SaveAs(b.save);
}

void BM_CpdDocumentPart(benchmark::State& state) {
  Bench& b = Data();
  const std::vector<cpd::CourseEntry> entries = cpd::ReadCourseEntries(b.connection, 1);
  if (entries.size() != kPeriods * kCourses) state.SkipWithError("course entries missing");
  for (auto _ : state) WriteDocument(b, entries);
}
BENCHMARK(BM_CpdDocumentPart)->Unit(benchmark::kMillisecond)->Apply(quillon::bench::FixedIterations);

struct Writer : pugi::xml_writer {
  std::string out;
  // pugixml may hand over its output in several chunks, so each is appended; assigning would keep
  // only the last.
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// Every entry of a zip file, in the order it holds them; empty when it cannot be read.
std::vector<std::pair<std::string, std::string>> ReadEntries(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> parts;
  int error = 0;
  zip_t* in = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (in == nullptr) return parts;
  for (zip_int64_t i = 0; i < zip_get_num_entries(in, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(in, static_cast<zip_uint64_t>(i), 0, &st);
    zip_file_t* f = zip_fopen_index(in, static_cast<zip_uint64_t>(i), 0);
    std::string data(st.size, '\0');
    const bool read = f != nullptr && zip_fread(f, data.data(), st.size) == static_cast<zip_int64_t>(st.size);
    if (f != nullptr) zip_fclose(f);
    if (!read) {
      parts.clear();
      break;
    }
    parts.emplace_back(st.name, std::move(data));
  }
  zip_discard(in);
  return parts;
}

bool IsXmlPart(const std::string& name) {
  return (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) ||
         (name.size() > 5 && name.compare(name.size() - 5, 5, ".rels") == 0);
}

// A part written as the engine writes a part it changed.
std::string Serialize(const pugi::xml_document& document) {
  Writer w;
  if (document.first_child().type() != pugi::node_declaration) {
    w.out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  }
  document.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(w.out);
}

// The floor: the very XML the library writes for the statement, written with pugixml
// (the parts the library changes, parsed beforehand) or copied (the template's parts it
// keeps byte for byte) and zipped with libzip as the engine zips, every part checked to
// be the library's bytes.
void BM_CpdDocumentFloor(benchmark::State& state) {
  Bench& b = Data();
  WriteDocument(b, cpd::ReadCourseEntries(b.connection, 1));
  const std::vector<std::pair<std::string, std::string>> written = ReadEntries(b.save);
  const std::vector<std::pair<std::string, std::string>> kept = ReadEntries(QUILLON_CPD_TEMPLATE);
  if (written.empty() || kept.empty()) state.SkipWithError("the library's document or its template not read");
  std::vector<std::unique_ptr<pugi::xml_document>> documents;
  for (const auto& [name, data] : written) {
    auto document = std::make_unique<pugi::xml_document>();
    const bool parsed = IsXmlPart(name) && document->load_buffer(data.data(), data.size(),
                                                                 pugi::parse_default | pugi::parse_declaration |
                                                                     pugi::parse_ws_pcdata_single);
    if (parsed && Serialize(*document) == data) {
      documents.push_back(std::move(document));
      continue;
    }
    documents.emplace_back();  // kept as the template has it
    const bool in_template = std::find(kept.begin(), kept.end(), std::pair(name, data)) != kept.end();
    if (!in_template) state.SkipWithError(("neither written nor kept: " + name).c_str());
  }
  std::vector<std::string> parts(written.size());
  for (auto _ : state) {
    for (size_t k = 0; k < written.size(); ++k) {
      if (!documents[k]) {
        parts[k] = written[k].second;
        continue;
      }
      parts[k] = Serialize(*documents[k]);
      if (parts[k] != written[k].second) state.SkipWithError(("not the library's XML: " + written[k].first).c_str());
    }
    int error = 0;
    zip_t* out = zip_open(b.save.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (out == nullptr) {
      state.SkipWithError("not opened for writing");
      break;
    }
    for (size_t k = 0; k < written.size(); ++k) {
      zip_source_t* s = zip_source_buffer(out, parts[k].data(), parts[k].size(), 0);
      zip_int64_t index = zip_file_add(out, written[k].first.c_str(), s, ZIP_FL_ENC_UTF_8);
      if (index < 0) state.SkipWithError("entry not added");
      zip_set_file_compression(out, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);  // as the engine
    }
    if (zip_close(out) != 0) state.SkipWithError("not written");
  }
}
BENCHMARK(BM_CpdDocumentFloor)->Unit(benchmark::kMillisecond)->Apply(quillon::bench::FixedIterations);

// ---------------------------------------------------------------------------------
// The database half.

void BM_CpdDatabasePart(benchmark::State& state) {
  Bench& b = Data();
  WordDoc doc;
  doc.DNSConnectionString = b.connection;
  const Text member = FromUtf8(kMemberQuery);
  for (auto _ : state) {
    // What FillSqlBookMark reads: the first row of the member's statement, its address,
    // the programme's fields; then the period query.
    for (const auto& [sql, params] :
         {std::pair<Text, std::vector<Variant>>{member, {}}, {cpd::kProgrammeQuery, {Variant(int32_t{1})}}}) {
      auto connection = db::Open(b.connection);
      auto row = connection->Execute(sql, params);
      if (!row->Next()) state.SkipWithError("no row");
      for (int k = 0; k < row->ColumnCount(); ++k) {
        Variant v = row->Value(k);
        Text text = v.IsNull() ? Text() : Trim(v.ToText());
        if (Contains(row->ColumnName(k), u"Address")) {
          int32_t location = Variant(text).ToLong();
          Text delimiter = u"\r\n", none;
          text = doc.ReturnAddress(location, delimiter, none).ToText();
        }
        benchmark::DoNotOptimize(text);
      }
    }
    std::vector<cpd::CourseEntry> entries = cpd::ReadCourseEntries(b.connection, 1);
    if (entries.size() != kPeriods * kCourses) state.SkipWithError("course entries missing");
  }
}
BENCHMARK(BM_CpdDatabasePart)->Unit(benchmark::kMicrosecond)->Apply(quillon::bench::FixedIterations);

void BM_CpdDatabaseRaw(benchmark::State& state) {
  Bench& b = Data();
  sqlite3* db = nullptr;
  // Opened as the library opens its handles (no SQLite mutex on every call).
  sqlite3_open_v2(b.database.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  db::sqlite::RegisterDialectFunctions(db);  // the date style the statements ask for
  // The very statements the embedded database runs for the library.
  const std::string texts[4] = {db::sqlite::TranslateBatch(kMemberQuery)[0].sql, kAddressQuery,
                                db::sqlite::TranslateBatch(ToUtf8(cpd::kProgrammeQuery))[0].sql,
                                db::sqlite::TranslateBatch(ToUtf8(cpd::kPeriodQuery))[0].sql};
  sqlite3_stmt* statements[4] = {};
  for (int k = 0; k < 4; ++k) {
    if (sqlite3_prepare_v2(db, texts[k].c_str(), -1, &statements[k], nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
    }
  }
  for (auto _ : state) {
    int location = 0;
    size_t rows = 0;
    for (int k = 0; k < 4; ++k) {
      sqlite3_stmt* s = statements[k];
      if (k == 1) sqlite3_bind_int(s, 1, location);
      if (k >= 2) sqlite3_bind_int(s, 1, 1);
      while (sqlite3_step(s) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
          const unsigned char* t = sqlite3_column_text(s, c);
          std::string value = t == nullptr ? std::string() : reinterpret_cast<const char*>(t);
          benchmark::DoNotOptimize(value);
        }
        if (k == 0) location = sqlite3_column_int(s, 1);
        if (k == 3) ++rows;
        if (k < 3) break;  // the first row only, as the bookmark fill reads
      }
      sqlite3_reset(s);
    }
    if (location != 1 || rows != kPeriods * kCourses) state.SkipWithError("raw queries read the wrong rows");
  }
  for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
  sqlite3_close(db);
}
BENCHMARK(BM_CpdDatabaseRaw)->Unit(benchmark::kMicrosecond)->Apply(quillon::bench::FixedIterations);

}  // namespace
