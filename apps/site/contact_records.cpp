#include "site/contact_records.h"

#include "core/regional.h"

namespace quillon::site {

namespace {

constexpr char16_t kCurrent[] = u"(valid_to IS NULL OR valid_to > getdate())";

Text Joined(const Rows& rows) {
  Text list;
  for (const Row& r : rows) list += (list.empty() ? Text() : Text(u",")) + r[0].ToText();
  return list;
}

StoredNumber NumberFrom(const Rows& rows) {
  if (rows.empty()) return {};
  const Row& r = rows[0];
  return {r[0].ToLong(), r[1].IsNull() ? 0 : r[1].ToLong(), TextOf(r[2]), TextOf(r[3]), TextOf(r[4]), TextOf(r[5])};
}

constexpr char16_t kNumberColumns[] =
    u"SELECT t.telephone_ref, t.type, t.std_code, t.number, t.extension, t.main_number FROM telephone t ";

}  // namespace

Text CodeList(const Page& page, const char16_t* type_code) {
  return Joined(
      page.Query(u"SELECT l.lookup_ref FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = "
                 u"lt.lookup_type_ref AND lt.lookup_type_code = ? AND (l.valid_to IS NULL OR l.valid_to > "
                 u"getdate()) ORDER BY l.lookup_ref",
                 {Variant(type_code)}));
}

Text TelephoneTypes(const Page& page, bool fax) {
  return Joined(page.Query(Text(u"SELECT l.lookup_ref FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = "
                                u"lt.lookup_type_ref AND lt.lookup_type_code = 'TELT' AND l.lookup_code ") +
                           (fax ? u"LIKE" : u"NOT LIKE") + u" 'FAX%' ORDER BY l.lookup_ref"));
}

int32_t FirstOf(const Text& list) {
  if (list.empty()) return 0;
  return Variant(Split(list, u",")[0]).ToLong();
}

StoredEmail MainEmail(const Page& page, Owner owner) {
  const Rows rows = page.Query(u"SELECT email_ref, email_address, type FROM email WHERE " + Text(owner.column) +
                                   u" = ? AND contact_ref IS NULL AND " + kCurrent +
                                   u" ORDER BY CASE WHEN main_email = 'Y' THEN 0 ELSE 1 END, email_ref",
                               {Variant(owner.ref)});
  if (rows.empty()) return {};
  return {rows[0][0].ToLong(), TextOf(rows[0][1]), rows[0][2].IsNull() ? 0 : rows[0][2].ToLong()};
}

void StoreMainEmail(const Page& page, Owner owner, const Text& address, int32_t type) {
  const StoredEmail stored = MainEmail(page, owner);
  const Variant type_value = type > 0 ? Variant(type) : Variant::Null();
  if (stored.ref == 0) {
    if (address.empty()) return;
    page.Execute(u"INSERT INTO email (" + Text(owner.column) +
                     u", type, email_address, main_email, valid_from) VALUES (?, ?, ?, 'Y', getdate())",
                 {Variant(owner.ref), type_value, Variant(address)});
  } else if (address.empty()) {
    page.Execute(u"UPDATE email SET valid_to = getdate() WHERE email_ref = ?", {Variant(stored.ref)});
  } else if (address != stored.address || (type > 0 && type != stored.type)) {
    page.Execute(u"UPDATE email SET email_address = ?, type = isNull(?, type) WHERE email_ref = ?",
                 {Variant(address), type_value, Variant(stored.ref)});
  }
}

StoredNumber MainNumber(const Page& page, Owner owner, bool fax) {
  return NumberFrom(
      page.Query(kNumberColumns + Text(u"LEFT JOIN lookup l ON l.lookup_ref = t.type WHERE t.") + owner.column +
                     u" = ? AND t.Contact_Ref IS NULL AND (t.valid_to IS NULL OR t.valid_to > getdate()) AND " +
                     (fax ? u"" : u"NOT ") +
                     u"isNull(l.lookup_code, '') LIKE 'FAX%' ORDER BY CASE WHEN t.main_number = 'Y' THEN 0 ELSE 1 END, "
                     u"t.telephone_ref",
                 {Variant(owner.ref)}));
}

StoredNumber NumberOf(const Page& page, Owner owner, int32_t telephone_ref) {
  return NumberFrom(page.Query(kNumberColumns + Text(u"WHERE t.telephone_ref = ? AND t.") + owner.column +
                                   u" = ? AND (t.valid_to IS NULL OR t.valid_to > getdate())",
                               {Variant(telephone_ref), Variant(owner.ref)}));
}

PostedNumber ReadPostedNumber(const Page& page, const std::string& id, const std::string& suffix,
                              const StoredNumber& stored) {
  if (page.Has(id + "Std" + suffix)) return {Trim(page.Field(id + "Std" + suffix)), Trim(page.Field(id + suffix))};
  const Text box = Trim(page.Field(id + suffix));
  if (box == Trim(stored.std + u" " + stored.number)) return {stored.std, stored.number};
  const size_t space = box.find(u' ');
  if (space == Text::npos) return {Text(), box};
  return {box.substr(0, space), Trim(box.substr(space + 1))};
}

bool StoreNumber(const Page& page, const ObjectRef& address, Owner owner, int32_t ref, int32_t type,
                 const PostedNumber& posted, const Text& extension, const Text& main) {
  const bool individual = Text(owner.column) == u"individual_ref";
  const Variant person(individual ? owner.ref : 0);
  const Variant organisation(individual ? 0 : owner.ref);
  if (ref > 0) {
    host::Arguments args{Variant(ref),           Variant(type),      person,        organisation, Variant(posted.std),
                         Variant(posted.number), Variant(extension), Variant(main), Variant(u""), Variant(u""),
                         Variant(u"Blank"),      Variant(u"")};
    page.Call(address, "UpdateTelephoneNumber", args);
    return true;
  }
  {
    host::Arguments args{Variant(type),
                         person,
                         organisation,
                         Variant(posted.std),
                         Variant(posted.number),
                         Variant(extension),
                         Variant(main.empty() ? u"N" : main),
                         Variant(u"getdate()"),
                         Variant(u""),
                         Variant(u""),
                         Variant(u""),
                         Variant(0)};
    return page.Call(address, "InsertTelephoneNumber", args).ToText() != u"False";
  }
}

Text DateForForm(const Variant& stored) {
  if (stored.IsNull() || stored.IsEmpty() || TextOf(stored).empty()) return Text();
  static const char16_t* kMonths[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                      u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  const DateParts p = SplitDate(stored.ToDate());
  return (p.day < 10 ? u"0" : u"") + DecimalText(p.day) + u"-" + kMonths[p.month - 1] + u"-" + DecimalText(p.year);
}

std::optional<Variant> DateFromForm(const Text& posted) {
  const Text text = Trim(posted);
  if (text.empty()) return Variant::Null();
  const std::optional<Date> date = ParseDateText(text);
  if (!date) return std::nullopt;
  return Variant(FromUtf8(IsoDateText(*date)));
}

}  // namespace quillon::site
