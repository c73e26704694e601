#include "site/contact_records.h"

#include <cstdio>

namespace quillon::site {

namespace {

constexpr char kCurrent[] = "(valid_to IS NULL OR valid_to > getdate())";

std::string Joined(const Rows& rows) {
  std::string list;
  for (const Row& r : rows) list += (list.empty() ? std::string() : std::string(",")) + r[0].ToText();
  return list;
}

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

std::string TelephoneTypes(const Page& page, bool fax) {
  return Joined(page.Query(std::string("SELECT l.lookup_ref FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = "
                                       "lt.lookup_type_ref AND lt.lookup_type_code = 'TELT' AND l.lookup_code ") +
                           (fax ? "LIKE" : "NOT LIKE") + " 'FAX%' ORDER BY l.lookup_ref"));
}

int32_t FirstOf(const std::string& list) {
  if (list.empty()) return 0;
  return Value(Split(list, ",")[0]).ToLong();
}

StoredEmail MainEmail(const Page& page, Owner owner) {
  const Rows rows = page.Query("SELECT email_ref, email_address, type FROM email WHERE " + std::string(owner.column) +
                                   " = ? AND contact_ref IS NULL AND " + kCurrent +
                                   " ORDER BY CASE WHEN main_email = 'Y' THEN 0 ELSE 1 END, email_ref",
                               {Value(owner.ref)});
  if (rows.empty()) return {};
  return {rows[0][0].ToLong(), TextOf(rows[0][1]), rows[0][2].IsNull() ? 0 : rows[0][2].ToLong()};
}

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

StoredNumber MainNumber(const Page& page, Owner owner, bool fax) {
  return NumberFrom(
      page.Query(kNumberColumns + std::string("LEFT JOIN lookup l ON l.lookup_ref = t.type WHERE t.") + owner.column +
                     " = ? AND t.Contact_Ref IS NULL AND (t.valid_to IS NULL OR t.valid_to > getdate()) AND " +
                     (fax ? "" : "NOT ") +
                     "isNull(l.lookup_code, '') LIKE 'FAX%' ORDER BY CASE WHEN t.main_number = 'Y' THEN 0 ELSE 1 END, "
                     "t.telephone_ref",
                 {Value(owner.ref)}));
}

StoredNumber NumberOf(const Page& page, Owner owner, int32_t telephone_ref) {
  return NumberFrom(page.Query(kNumberColumns + std::string("WHERE t.telephone_ref = ? AND t.") + owner.column +
                                   " = ? AND (t.valid_to IS NULL OR t.valid_to > getdate())",
                               {Value(telephone_ref), Value(owner.ref)}));
}

PostedNumber ReadPostedNumber(const Page& page, const std::string& id, const std::string& suffix,
                              const StoredNumber& stored) {
  if (page.Has(id + "Std" + suffix)) return {Trim(page.Field(id + "Std" + suffix)), Trim(page.Field(id + suffix))};
  const std::string box = Trim(page.Field(id + suffix));
  if (box == Trim(stored.std + " " + stored.number)) return {stored.std, stored.number};
  const size_t space = box.find(' ');
  if (space == std::string::npos) return {std::string(), box};
  return {box.substr(0, space), Trim(box.substr(space + 1))};
}

bool StoreNumber(const Page& page, const Object& address, Owner owner, int32_t ref, int32_t type,
                 const PostedNumber& posted, const std::string& extension, const std::string& main) {
  const bool individual = std::string(owner.column) == "individual_ref";
  const Value person(individual ? owner.ref : 0);
  const Value organisation(individual ? 0 : owner.ref);
  if (ref > 0) {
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

}  // namespace quillon::site
