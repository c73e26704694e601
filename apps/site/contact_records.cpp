/*
 * Turns owner-based lookups and posted form text into database reads and writes. An Owner supplies
 * the column name that ties a row to a person or an organisation, and the lookups return a struct
 * whose ref is 0 when no current row matches. The store functions do not check what they are
 * given, so a page runs its fields through FormCheck first and stores only while ok() holds.
 * FormCheck gathers problems per request, while the column lengths it compares against sit in a
 * mutex-guarded cache shared by all requests.
 */
#include "site/contact_records.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <regex>

namespace quillon::site {

namespace {

// The comparison is strict, so a row closed with valid_to = getdate() stops being current at once.
// The column is unqualified: a query that joins lookup, which has a valid_to too, must spell the
// test out with its table alias, as MainNumber does.
constexpr char kCurrent[] = "(valid_to IS NULL OR valid_to > getdate())";

std::string Joined(const Rows& rows) {
  std::string list;
  for (const Row& r : rows) list += (list.empty() ? std::string() : std::string(",")) + r[0].ToText();
  return list;
}

// Reads columns by position, so the order in kNumberColumns must stay ref, type, std, number,
// extension, main. Only the first row counts; a caller that can match several must sort the wanted
// one first.
StoredNumber NumberFrom(const Rows& rows) {
  if (rows.empty()) return {};
  const Row& r = rows[0];
  return {r[0].ToLong(), r[1].IsNull() ? 0 : r[1].ToLong(), TextOf(r[2]), TextOf(r[3]), TextOf(r[4]), TextOf(r[5])};
}

constexpr char kNumberColumns[] =
    "SELECT t.telephone_ref, t.type, t.std_code, t.number, t.extension, t.main_number FROM telephone t ";

}  // namespace

std::string CodeList(const Page& page, const char* type_code) {
  return Joined(
      page.Query("SELECT l.lookup_ref FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = "
                 "lt.lookup_type_ref AND lt.lookup_type_code = ? AND (l.valid_to IS NULL OR l.valid_to > "
                 "getdate()) ORDER BY l.lookup_ref",
                 {Value(type_code)}));
}

// The flag only switches between LIKE and NOT LIKE, so the two lists never overlap. A type whose
// lookup_code is null satisfies neither and is in no list.
std::string TelephoneTypes(const Page& page, bool fax) {
  return Joined(page.Query(std::string("SELECT l.lookup_ref FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = "
                                       "lt.lookup_type_ref AND lt.lookup_type_code = 'TELT' AND l.lookup_code ") +
                           (fax ? "LIKE" : "NOT LIKE") + " 'FAX%' ORDER BY l.lookup_ref"));
}

// "12,15" gives 12. The empty list is answered before the split, so 0 stands for no code.
int32_t FirstOf(const std::string& list) {
  if (list.empty()) return 0;
  return Value(Split(list, ",")[0]).ToLong();
}

// A row flagged main_email 'Y' sorts first; without one, the lowest email_ref stands in. Rows tied
// to a contact are left out. A column name cannot be a ? parameter, so owner.column is joined into
// the SQL and must be one of the two fixed names, never request text.
StoredEmail MainEmail(const Page& page, Owner owner) {
  const Rows rows = page.Query("SELECT email_ref, email_address, type FROM email WHERE " + std::string(owner.column) +
                                   " = ? AND contact_ref IS NULL AND " + kCurrent +
                                   " ORDER BY CASE WHEN main_email = 'Y' THEN 0 ELSE 1 END, email_ref",
                               {Value(owner.ref)});
  if (rows.empty()) return {};
  return {rows[0][0].ToLong(), TextOf(rows[0][1]), rows[0][2].IsNull() ? 0 : rows[0][2].ToLong()};
}

// Rereads the stored row to choose between insert, close, update and nothing. A type of 0 means
// none was given: it is inserted as null, and on update isNull(?, type) keeps the stored one. With
// type 5 stored, the same address posted with type 0 writes nothing, and with type 7 it updates
// the row.
void StoreMainEmail(const Page& page, Owner owner, const std::string& address, int32_t type) {
  const StoredEmail stored = MainEmail(page, owner);
  const Value type_value = type > 0 ? Value(type) : Value::Null();
  if (stored.ref == 0) {
    if (address.empty()) return;
    page.Execute("INSERT INTO email (" + std::string(owner.column) +
                     ", type, email_address, main_email, valid_from) VALUES (?, ?, ?, 'Y', getdate())",
                 {Value(owner.ref), type_value, Value(address)});
  } else if (address.empty()) {
    page.Execute("UPDATE email SET valid_to = getdate() WHERE email_ref = ?", {Value(stored.ref)});
  } else if (address != stored.address || (type > 0 && type != stored.type)) {
    page.Execute("UPDATE email SET email_address = ?, type = isNull(?, type) WHERE email_ref = ?",
                 {Value(address), type_value, Value(stored.ref)});
  }
}

// The LEFT JOIN and isNull keep numbers without a type: their code becomes '', which is not LIKE
// 'FAX%', so they count as telephones. With a bare null, both the test and its NOT would be
// unknown and the number would appear in neither family.
StoredNumber MainNumber(const Page& page, Owner owner, bool fax) {
  return NumberFrom(
      page.Query(kNumberColumns + std::string("LEFT JOIN lookup l ON l.lookup_ref = t.type WHERE t.") + owner.column +
                     " = ? AND t.Contact_Ref IS NULL AND (t.valid_to IS NULL OR t.valid_to > getdate()) AND " +
                     (fax ? "" : "NOT ") +
                     "isNull(l.lookup_code, '') LIKE 'FAX%' ORDER BY CASE WHEN t.main_number = 'Y' THEN 0 ELSE 1 END, "
                     "t.telephone_ref",
                 {Value(owner.ref)}));
}

// The owner is part of the condition, so a reference that belongs to someone else comes back as
// ref 0, just like one that does not exist.
StoredNumber NumberOf(const Page& page, Owner owner, int32_t telephone_ref) {
  return NumberFrom(page.Query(kNumberColumns + std::string("WHERE t.telephone_ref = ? AND t.") + owner.column +
                                   " = ? AND (t.valid_to IS NULL OR t.valid_to > getdate())",
                               {Value(telephone_ref), Value(owner.ref)}));
}

PostedNumber ReadPostedNumber(const Page& page, const std::string& id, const std::string& suffix,
                              const StoredNumber& stored) {
  // The presence of the Std box, even an empty one, decides that the form has two boxes.
  if (page.Has(id + "Std" + suffix)) return {Trim(page.Field(id + "Std" + suffix)), Trim(page.Field(id + suffix))};
  const std::string box = Trim(page.Field(id + suffix));
  // An unchanged box must keep its stored split, because a code may itself contain a space: stored
  // "016 32" and "960123" would otherwise come back as "016" and "32 960123".
  if (box == Trim(stored.std + " " + stored.number)) return {stored.std, stored.number};
  const size_t space = box.find(' ');
  if (space == std::string::npos) return {std::string(), box};
  return {box.substr(0, space), Trim(box.substr(space + 1))};
}

bool StoreNumber(const Page& page, const Object& address, Owner owner, int32_t ref, int32_t type,
                 const PostedNumber& posted, const std::string& extension, const std::string& main) {
  // Exactly one of person and organisation carries the reference; the other is passed as 0.
  const bool individual = std::string(owner.column) == "individual_ref";
  const Value person(individual ? owner.ref : 0);
  const Value organisation(individual ? 0 : owner.ref);
  if (ref > 0) {
    // The arguments are positional and the two library calls order them differently: the update
    // starts with the reference, the insert with the type. An update passes an empty main through
    // as it is, while an insert turns it into "N".
    Arguments args{Value(ref),       Value(type), person,    organisation, Value(posted.std), Value(posted.number),
                   Value(extension), Value(main), Value(""), Value(""),    Value("Blank"),    Value("")};
    page.Call(address, "UpdateTelephoneNumber", args);
    return true;
  }
  {
    Arguments args{Value(type),
                   person,
                   organisation,
                   Value(posted.std),
                   Value(posted.number),
                   Value(extension),
                   Value(main.empty() ? "N" : main),
                   Value("getdate()"),
                   Value(""),
                   Value(""),
                   Value(""),
                   Value(0)};
    return page.Call(address, "InsertTelephoneNumber", args).ToText() != "False";
  }
}

std::string DateForForm(const Value& stored) {
  if (stored.IsNull() || stored.IsEmpty() || TextOf(stored).empty()) return std::string();
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const DateParts p = SplitDate(stored.ToDate());
  return (p.day < 10 ? "0" : "") + std::to_string(p.day) + "-" + kMonths[p.month - 1] + "-" + std::to_string(p.year);
}

// Two kinds of nothing must be kept apart: Null is a valid answer that clears the date, while
// nullopt means the text could not be read. "23-Sep-1961" becomes "1961-09-23 00:00:00".
std::optional<Value> DateFromForm(const std::string& posted) {
  const std::string text = Trim(posted);
  if (text.empty()) return Value::Null();
  const std::optional<double> date = ParseDate(text);
  if (!date) return std::nullopt;
  const DateParts p = SplitDate(*date);
  char iso[40];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return Value(iso);
}

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é" (two bytes) counts as
  // one.
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// `column` must be given in lower case, as the names are lowered before they are cached.
int ColumnLimit(const Page& page, const char* table, const char* column) {
  static std::mutex mutex;
  static std::map<std::string, std::map<std::string, int>> limits;  // by database and table
  const std::string key = page.site.connection_string + "\n" + table;
  {
    // The lock is released before the query so that a slow read does not hold up other requests.
    // Two threads may then both read the same table; emplace keeps the first result and drops the
    // second.
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = limits.find(key);
    if (found != limits.end()) {
      const auto limit = found->second.find(column);
      return limit == found->second.end() ? 0 : limit->second;
    }
  }
  std::map<std::string, int> read;
  for (const Row& r : page.Query("SELECT column_name, character_maximum_length FROM information_schema.columns "
                                 "WHERE table_name = ? AND character_maximum_length IS NOT NULL",
                                 {Value(table)})) {
    std::string name = TextOf(r[0]);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Types without a fixed limit, such as varchar(max), report -1 and are not cached, so they
    // come out as 0, no limit.
    if (r[1].ToLong() > 0) read[name] = r[1].ToLong();
  }
  const std::lock_guard<std::mutex> lock(mutex);
  const auto& stored = limits.emplace(key, std::move(read)).first->second;
  const auto limit = stored.find(column);
  return limit == stored.end() ? 0 : limit->second;
}

void FormCheck::Problem(const std::string& field, const std::string& message) { Problem(field, message, ""); }

void FormCheck::Problem(const std::string& field, const std::string& message, const std::string& typed) {
  // The first problem of a field wins and later ones are dropped together with their typed text,
  // so the order in which a page runs its checks decides the message shown.
  for (const std::string& f : fields_)
    if (f == field) return;
  fields_.push_back(field);
  Data problem;
  problem.set("field", field);
  problem.set("message", message);
  problems_.push_back(problem);
  Keep(field, typed);
}

void FormCheck::Keep(const std::string& field, const std::string& typed) {
  if (typed.empty()) return;
  Data kept;
  kept.set("field", field);
  kept.set("typed", typed);
  kept_.push_back(kept);
}

bool FormCheck::Required(const std::string& field, const std::string& text, const std::string& what) {
  if (!Trim(text).empty()) return true;
  Problem(field, "Please enter " + what + ".");
  return false;
}

bool FormCheck::Fits(const std::string& field, const std::string& text, const char* table, const char* column,
                     const std::string& caption, const std::string& typed) {
  const int limit = ColumnLimit(page_, table, column);
  const size_t length = CharacterCount(text);
  // A limit of 0 means none is known, and any length passes.
  if (limit <= 0 || length <= static_cast<size_t>(limit)) return true;
  Problem(field,
          caption + " is too long: at most " + std::to_string(limit) + " characters (" + std::to_string(length) +
              " typed).",
          typed);
  return false;
}

bool FormCheck::Email(const std::string& field, const std::string& text, const std::string& caption) {
  // Empty text passes without a library call; a mandatory address needs Required as well.
  if (text.empty() || page_.Call(page_.Create("quillon.MailMerge"), "CheckEmailAddress", {Value(text)}).IsTrue())
    return true;
  Problem(field, caption + " \"" + text + "\" is not an e-mail address (for example name@example.org).");
  return false;
}

bool FormCheck::Telephone(const std::string& field, const std::string& text, const std::string& caption) {
  if (text.empty()) return true;
  const bool separators = text.find_first_not_of("0123456789+ ()-.") == std::string::npos;
  if (separators && DigitsOnly(text).size() >= static_cast<size_t>(kTelephoneDigits)) return true;
  Problem(field,
          caption + " is not a telephone number: digits, with + ( ) - . or spaces between them if you like (at least " +
              std::to_string(kTelephoneDigits) + " digits).",
          text);
  return false;
}

bool FormCheck::NiNumber(const std::string& field, const std::string& text) {
  // Spaces are allowed between the characters but not at either end, since regex_match must cover
  // the whole text.
  static const std::regex kShape("[A-Za-z] *[A-Za-z]( *[0-9]){6} *[A-Da-d]");
  if (text.empty() || std::regex_match(text, kShape)) return true;
  Problem(field, "The NI number is two letters, six digits and a letter A to D (for example QQ 12 34 56 C).");
  return false;
}

std::optional<Value> FormCheck::BirthDate(const std::string& field, const std::string& text) {
  const std::string date = Trim(text);
  if (date.empty()) return Value::Null();
  const std::optional<double> serial = ParseDate(date);
  if (!serial) {
    Problem(field, "The date of birth is not a date (for example 23-Sep-1961).");
    return std::nullopt;
  }
  // Today's serial: days since 30 December 1899.
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  // 25569 is the serial of 1 January 1970, which moves the Unix day count onto the serial scale.
  const double now = static_cast<double>(today.time_since_epoch().count()) + 25569.0;
  // Comparing with the start of tomorrow (UTC) lets today's date through even when it carries a
  // time.
  if (*serial >= now + 1) {
    Problem(field, "The date of birth cannot be in the future.");
    return std::nullopt;
  }
  if (*serial < 2.0) {  // 1 January 1900
    Problem(field, "The date of birth cannot be before 1900.");
    return std::nullopt;
  }
  return DateFromForm(date);
}

std::optional<int32_t> FormCheck::Count(const std::string& field, const std::string& text, const std::string& caption) {
  const std::string number = Trim(text);
  if (number.empty()) return 0;
  // Nine digits at most keeps stoi in range: 999999999 fits in an int32_t, while ten digits might
  // not.
  if (number.size() <= 9 && number.find_first_not_of("0123456789") == std::string::npos) return std::stoi(number);
  Problem(field, caption + " is a whole number (for example 85).", number);
  return std::nullopt;
}

Markup FormCheck::Alert() const {
  Data data;
  data.set("problems", problems_);
  data.set("kept", kept_);
  // The qualification is needed because the member Alert hides the free function of the same name.
  return site::Alert(Render("problems", data));
}

}  // namespace quillon::site
