#include "site/label_cache.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillon::site {

namespace {

using api::Object;
using api::Value;
using Clock = std::chrono::steady_clock;

// The text set the site's pages show (Page::Session sets TextID 1).
constexpr int32_t kTextSet = 1;
// The areas the library's forms read their labels from, besides those of the table.
constexpr std::string_view kLibraryAreas[] = {"general", "update", "lookup", "mailmerge"};

struct Options {
  bool enabled = true;
  Clock::duration interval = Clock::duration::zero();  // zero: once a page
};

const Options& CacheOptions() {
  static const Options options = [] {
    Options o;
    if (const char* off = std::getenv("QUILLON_LABEL_CACHE"); off != nullptr && std::string_view(off) == "off") {
      o.enabled = false;
    }
    if (const char* seconds = std::getenv("QUILLON_LABEL_CACHE_SECONDS"); seconds != nullptr && *seconds != '\0') {
      char* end = nullptr;
      const double s = std::strtod(seconds, &end);
      if (end != nullptr && *end == '\0' && s >= 0) {
        o.interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
      }
    }
    return o;
  }();
  return options;
}

std::string TextOf(const Value& value) { return value.IsNull() || value.IsEmpty() ? std::string() : value.ToText(); }

std::string TrimSpaces(std::string_view text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::string();
  return std::string(text.substr(begin, text.find_last_not_of(' ') + 1 - begin));
}

// A name as the database's case-insensitive comparison sees it, for names it can
// match to an ASCII name: trailing spaces dropped (the embedded database ignores them),
// letters in lower case, the two characters whose lower case is an ASCII letter (the
// Kelvin sign, the capital I with a dot) as that letter. Nothing for a name with any
// other character: no ASCII name matches it, and how the database compares it with
// others is its own business, so such a name is left to it.
std::optional<std::string> Folded(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (name.compare(i, 3, "\xE2\x84\xAA") == 0) {
      out.push_back('k');
      i += 2;
    } else if (name.compare(i, 2, "\xC4\xB0") == 0) {
      out.push_back('i');
      i += 1;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      return std::nullopt;
    } else {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// What the library's lookup of a row reads (the stored text trimmed; "not found", the
// runtime's False, for a blank or Null one), as a dictionary item.
Value LookedUp(const Value& stored) {
  std::string text = TrimSpaces(TextOf(stored));
  return text.empty() ? Value::Boolean(false) : Value(text);
}

Object NewDictionary() { return Object::Create("CaprockDCT.Dictionary"); }

void Add(const Object& dictionary, const std::string& key, const Value& item) { dictionary.Call("Add", key, item); }

struct Row {
  Value first, second, third;
};

std::vector<Row> ReadRows(const std::string& connection_string, const std::string& sql,
                          const std::vector<Value>& params = {}) {
  api::Rows cursor = api::Query(connection_string, sql, params);
  std::vector<Row> rows;
  while (cursor.Next()) {
    const int columns = cursor.Columns();
    Row row{cursor[0], columns > 1 ? cursor[1] : Value(), columns > 2 ? cursor[2] : Value()};
    rows.push_back(std::move(row));
  }
  return rows;
}

// Whether label-editing mode may be on: any globalShowLabel row other than a plain
// False, 0 or blank (what the library makes of a value is its own business).
bool LabelEditingMayBeOn(const std::vector<Row>& settings) {
  for (const Row& row : settings) {
    if (row.first.IsNull()) continue;
    const std::optional<std::string> name = Folded(TextOf(row.first));
    if (name && *name != "globalshowlabel") continue;
    const std::optional<std::string> value = Folded(TrimSpaces(TextOf(row.second)));
    if (!value || !(value->empty() || *value == "false" || *value == "0")) return true;
  }
  return false;
}

// web_config by name: a name only one row answers to.
Object SettingsDictionary(const std::vector<Row>& settings) {
  std::map<std::string, std::vector<const Row*>> by_name;
  for (const Row& row : settings) {
    if (row.first.IsNull()) continue;  // found by no name
    if (const auto folded = Folded(TextOf(row.first))) by_name[*folded].push_back(&row);
  }
  Object dictionary = NewDictionary();
  for (const auto& [folded, rows] : by_name) {
    if (rows.size() == 1) Add(dictionary, TextOf(rows.front()->first), LookedUp(rows.front()->second));
  }
  return dictionary;
}

// The labels the library's forms ask for by a fixed name (their defaults show when
// web_text has none), besides one per lookup code (area Lookup, label its reference)
// and one per merge field (area MailMerge).
constexpr std::string_view kFormLabels[] = {
    "Address1",      "Address2",     "Address3",         "Country",        "County",
    "DOB",           "DOBMask",      "Differentiator",   "DisplayName",    "Display Name",
    "Email",         "EmailDefault", "EmailType",        "Extension",      "Fax",
    "FaxType",       "Forename",     "Gender",           "GenderFemale",   "GenderMale",
    "Honours",       "LocType",      "LocationComments", "MainLocation",   "NiNumber",
    "NoCountryList", "OrgHeadCount", "OrgParentTitle",   "OrgStatusTitle", "OrgTypeTitle",
    "PAFButton",     "PAFText",      "PhoneType",        "PostCode",       "Salutation",
    "Surname",       "Telephone",    "TelephoneDefault", "TelephoneType",  "Title",
    "Town"};

struct AskedLabel {
  std::string area, label;
};

// The labels a page may ask for: the forms' own, and those named by data.
std::vector<AskedLabel> AskedLabels(const std::vector<Row>& lookups, const std::vector<Row>& merge_fields) {
  std::vector<AskedLabel> asked;
  for (std::string_view label : kFormLabels) asked.push_back({"General", std::string(label)});
  asked.push_back({"Update", "CompanyNameLabel"});
  for (const Row& row : lookups) {
    if (!row.first.IsNull()) asked.push_back({"Lookup", TextOf(row.first)});
  }
  for (const Row& row : merge_fields) {
    if (!row.first.IsNull()) asked.push_back({"MailMerge", TextOf(row.first)});
  }
  return asked;
}

// web_text of the text set, by area + label + text set: a label only one row answers
// to, whose key no other area's label can spell, and "not found" for a label the
// pages ask for that no row answers to.
Object TextsDictionary(const std::vector<Row>& texts, const std::vector<AskedLabel>& asked) {
  struct Label {
    std::string area, label, folded_area, folded_key;
    const Value* text = nullptr;
  };
  struct Rows {
    std::vector<Label> labels;
    bool left_to_database = false;
  };
  std::map<std::pair<std::string, std::string>, Rows> by_label;
  std::set<std::string> areas(std::begin(kLibraryAreas), std::end(kLibraryAreas));
  for (const Row& row : texts) {
    if (row.first.IsNull() || row.second.IsNull()) continue;  // found by no lookup
    Label l{TextOf(row.first), TextOf(row.second), {}, {}, &row.third};
    const auto area = Folded(l.area), label = Folded(l.label), key = Folded(l.area + l.label);
    if (!area || !label || !key) continue;
    areas.insert(*area);
    Rows& rows = by_label[{*area, *label}];
    // A space at either end of the area or the label: the database may match the row
    // to a key written without it, so the label is left to the database.
    if (TrimSpaces(l.area) != l.area || TrimSpaces(l.label) != l.label) rows.left_to_database = true;
    l.folded_area = *area;
    l.folded_key = *key;
    rows.labels.push_back(std::move(l));
  }
  const auto spelt_by_another_area = [&areas](const std::string& folded_area, const std::string& folded_key) {
    for (const std::string& area : areas) {
      if (area != folded_area && folded_key.compare(0, area.size(), area) == 0) return true;
    }
    return false;
  };
  const std::string text_set = std::to_string(kTextSet);
  std::map<std::string, std::vector<Value>> by_key;
  for (const auto& [name, rows] : by_label) {
    if (rows.left_to_database || rows.labels.size() != 1) continue;
    const Label& l = rows.labels.front();
    if (!spelt_by_another_area(l.folded_area, l.folded_key)) {
      by_key[l.area + l.label + text_set].push_back(LookedUp(*l.text));
    }
  }
  for (const AskedLabel& a : asked) {
    const auto area = Folded(a.area), label = Folded(a.label), key = Folded(a.area + a.label);
    if (!area || !label || !key || TrimSpaces(a.label) != a.label) continue;
    if (by_label.count({*area, *label}) != 0 || spelt_by_another_area(*area, *key)) continue;
    std::vector<Value>& items = by_key[a.area + a.label + text_set];
    if (items.empty()) items.push_back(Value::Boolean(false));  // asked twice (a lookup named twice) or more
  }
  Object dictionary = NewDictionary();
  for (const auto& [key, items] : by_key) {
    if (items.size() == 1) Add(dictionary, key, items.front());
  }
  return dictionary;
}

struct Snapshot {
  Object settings, texts;  // none in label-editing mode
  std::string changes;     // the counter the tables were read at
};

// One database's cache.
class LabelCache {
 public:
  explicit LabelCache(std::string connection_string) : connection_string_(std::move(connection_string)) {}

  // The dictionaries for a page: the current ones, checked first when due (at the
  // page's first call when checking once a page). Pages read the counter side by side;
  // only one that finds it moved takes the lock, to reload.
  std::shared_ptr<const Snapshot> Current(bool first_of_page) {
    const Options& options = CacheOptions();
    const auto now = Clock::now();
    if (given_up_.load(std::memory_order_acquire)) return nullptr;
    if (!attempted_.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(check_);
      if (!attempted_.load(std::memory_order_acquire)) {
        due_.store((now + options.interval).time_since_epoch().count(), std::memory_order_release);
        Refresh(ReadCounter());
      }
    } else if (options.interval == Clock::duration::zero()) {
      if (first_of_page) {
        const std::optional<std::string> changes = ReadCounter();
        const std::shared_ptr<const Snapshot> current = Published();
        if (!changes || !current || current->changes != *changes) {
          std::lock_guard<std::mutex> lock(check_);
          Refresh(changes);
        }
      }
    } else if (now >= Due() && check_.try_lock()) {  // the other pages keep what they have
      std::lock_guard<std::mutex> lock(check_, std::adopt_lock);
      if (now >= Due()) {
        due_.store((now + options.interval).time_since_epoch().count(), std::memory_order_release);
        Refresh(ReadCounter());
      }
    }
    return Published();
  }

 private:
  Clock::time_point Due() const { return Clock::time_point(Clock::duration(due_.load(std::memory_order_acquire))); }

  std::shared_ptr<const Snapshot> Published() {
    std::lock_guard<std::mutex> lock(snapshot_mutex_);
    return snapshot_;
  }

  void Publish(std::shared_ptr<const Snapshot> snapshot) {
    std::lock_guard<std::mutex> lock(snapshot_mutex_);
    snapshot_ = std::move(snapshot);
  }

  // The change counter; nothing when it cannot be read (without its row it tells
  // nothing either).
  std::optional<std::string> ReadCounter() const {
    try {
      const std::vector<Row> counter =
          ReadRows(connection_string_, "SELECT changes FROM web_change WHERE web_change_ref = 1");
      if (!counter.empty()) return TextOf(counter.front().first);
    } catch (const api::Error&) {
    }
    return std::nullopt;
  }

  // Reads the tables when the counter read before (`changes`) is not the one they were
  // last read at: rows read after it are at least as new. Under check_.
  void Refresh(const std::optional<std::string>& changes) {
    const bool first = !attempted_.exchange(true, std::memory_order_acq_rel);
    try {
      if (changes) {
        const std::shared_ptr<const Snapshot> current = Published();
        if (current && current->changes == *changes) return;  // another page reloaded them
        Publish(Load(*changes));
        return;
      }
    } catch (const api::Error&) {
    }
    // The pages go to the database, as without the cache. A database that never gave
    // its counter (one made before it) is not asked again: the check may run within a
    // page's transaction, which a failed statement would spoil. After a failure later
    // on (the server gone for a moment) the next check reads everything again.
    if (first) given_up_.store(true, std::memory_order_release);
    Publish(nullptr);
  }

  std::shared_ptr<const Snapshot> Load(const std::string& changes) const {
    std::vector<Row> settings = ReadRows(connection_string_, "SELECT global_config, setting FROM web_config");
    std::vector<Row> texts =
        ReadRows(connection_string_, "SELECT web_text_area, web_text_label, web_text FROM web_text WHERE text_id = ?",
                 {Value(kTextSet)});
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->changes = changes;
    if (!LabelEditingMayBeOn(settings)) {
      const std::vector<AskedLabel> asked =
          AskedLabels(ReadRows(connection_string_, "SELECT lookup_ref FROM lookup"),
                      ReadRows(connection_string_, "SELECT merge_field FROM web_mailmerge"));
      snapshot->settings = SettingsDictionary(settings);
      snapshot->texts = TextsDictionary(texts, asked);
    }  // else no dictionaries: every label from the database, a missing one inserted
    return snapshot;
  }

  const std::string connection_string_;
  std::mutex check_;                    // one reload at a time
  std::atomic<Clock::rep> due_{0};      // when the next check is due, with an interval
  std::atomic<bool> attempted_{false};  // the counter has been read, or tried
  std::atomic<bool> given_up_{false};   // the first try failed: no cache for this database
  std::mutex snapshot_mutex_;           // guards snapshot_, never held while reading the database
  std::shared_ptr<const Snapshot> snapshot_;
};

LabelCache& CacheFor(const std::string& connection_string) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::unique_ptr<LabelCache>> caches;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<LabelCache>& cache = caches[connection_string];
  if (!cache) cache = std::make_unique<LabelCache>(connection_string);
  return *cache;
}

}  // namespace

void HandLabels(const std::string& connection_string, const Object& object, bool first_of_page) {
  if (!CacheOptions().enabled) return;
  const std::shared_ptr<const Snapshot> snapshot = CacheFor(connection_string).Current(first_of_page);
  // The dictionaries are the thread's, whichever object sets them: a page of another
  // class sets them through an address object of its own.
  const Object address = object.ProgId() == "quillon.address" ? object : Object::Create("quillon.address");
  // Empty dictionaries (none loaded, or label-editing mode) send the library to the
  // database, and replace what an earlier page left on the thread.
  const bool cached = snapshot && snapshot->settings;
  address.Call("appDictWebConfig", Value(cached ? snapshot->settings : NewDictionary()));
  address.Call("appDictShowText", Value(cached ? snapshot->texts : NewDictionary()));
}

void PrepareLabels(const std::string& connection_string) {
  if (CacheOptions().enabled) CacheFor(connection_string).Current(true);
}

}  // namespace quillon::site
