// The members list and a person's address page: the address form of the library,
// posting back to a page that hands the fields to AmmendLocation, and the demo's
// postcode lookup that the form's "Find Address" button opens.
//
// A save that succeeds redirects to the address page, which shows the message once;
// a save that is refused or fails shows the form again with what the member typed.
#include "site/site.h"

namespace quillon::site {

namespace {

void ShowPeople(Page& page) {
  Rows people = page.Query(
      "SELECT i.individual_ref, i.label_name, l.display_name FROM individual i LEFT JOIN individual_loc k ON "
      "k.individual_ref = i.individual_ref AND k.main_location = 'Y' AND k.valid_to IS NULL LEFT JOIN location l ON "
      "l.location_ref = k.location_ref ORDER BY i.surname, i.forenames");
  List list;
  for (const Row& p : people) {
    Data person;
    person.set("ref", p[0].ToText());
    person.set("name", TextOf(p[1]));
    person.set("address", TextOf(p[2]));
    list.push_back(person);
  }
  Data data;
  data.set("message", page.TakeMessage().html());
  data.set("people", list);
  page.Show("Members", page.Render("people", data));
}

// What the address form shows: the stored address, or what the member posted.
struct AddressValues {
  std::string display_name, differentiator, add1, add2, add3, town, county, postcode, country, country_ref, main,
      comments;
  int32_t type = 0;
  int32_t link = 0;
};

// Every field shown; town and postcode mandatory besides the first address line.
constexpr int16_t kShownFields = 4092;
constexpr int16_t kMandatoryFields = 64 | 512;

std::string AddressPath(int32_t person) { return "/person/" + std::to_string(person) + "/address"; }

// The member's label name; empty when there is no such member.
std::string MemberName(const Page& page, int32_t person) {
  Rows names = page.Query("SELECT label_name FROM individual WHERE individual_ref = ?", {Value(person)});
  return names.empty() ? std::string() : TextOf(names[0][0]);
}

// The location types the form offers, as the library's comma-separated list.
std::string LocationTypes(const Page& page) {
  std::string types;
  for (const Row& t : page.Query("SELECT l.lookup_ref FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = "
                                 "lt.lookup_type_ref AND lt.lookup_type_code = 'LOCT' ORDER BY l.lookup_ref")) {
    types += (types.empty() ? std::string() : std::string(",")) + t[0].ToText();
  }
  return types;
}

// The person's current address, main first.
AddressValues StoredAddress(const Page& page, int32_t person, const std::string& types) {
  Rows stored = page.Query(
      "SELECT k.ind_loc_ref, k.type, k.differentiator, k.main_location, k.comments, l.display_name, l.address1, "
      "l.address2, l.address3, l.town, l.county, l.postcode, l.country, l.country_ref FROM individual_loc k, "
      "location l WHERE k.location_ref = l.location_ref AND k.individual_ref = ? AND k.valid_to IS NULL ORDER BY "
      "k.main_location DESC, k.ind_loc_ref",
      {Value(person)});
  AddressValues v;
  if (stored.empty()) {
    v.type = types.empty() ? 0 : Value(Split(types, ",")[0]).ToLong();
    return v;
  }
  const Row& row = stored[0];
  v.link = row[0].ToLong();
  v.type = row[1].IsNull() ? 0 : row[1].ToLong();
  v.differentiator = TextOf(row[2]);
  v.main = TextOf(row[3]);
  v.comments = TextOf(row[4]);
  v.display_name = TextOf(row[5]);
  v.add1 = TextOf(row[6]);
  v.add2 = TextOf(row[7]);
  v.add3 = TextOf(row[8]);
  v.town = TextOf(row[9]);
  v.county = TextOf(row[10]);
  v.postcode = TextOf(row[11]);
  v.country = TextOf(row[12]);
  v.country_ref = TextOf(row[13]);
  return v;
}

// The fields as the browser posted them, so a refused form comes back as typed.
AddressValues PostedAddress(const Page& page) {
  AddressValues v;
  v.display_name = page.Field("DisplayName");
  v.differentiator = page.Field("Differentiator");
  v.add1 = page.Field("Add1");
  v.add2 = page.Field("Add2");
  v.add3 = page.Field("Add3");
  v.town = page.Field("Town");
  v.county = page.Field("County");
  v.postcode = page.Field("Postcode");
  v.country = page.Field("Country");
  v.country_ref = page.Field("Cref");
  v.main = page.Field("main_loc");
  v.comments = page.Field("Comm");
  v.type = page.Number("LocType");
  v.link = page.Number("LocRef");
  return v;
}

// The address page: the library's form around `values`, under `notice`.
void ShowAddressForm(Page& page, int32_t person, const std::string& name, const AddressValues& values,
                     const std::string& types, const Markup& notice, int status = 200) {
  Object address = page.Session("quillon.address");
  Arguments args{Value(kShownFields),        Value(kMandatoryFields),
                 Value(values.display_name), Value(values.differentiator),
                 Value(values.add1),         Value(values.add2),
                 Value(values.add3),         Value(values.town),
                 Value(values.county),       Value(values.postcode),
                 Value(values.country),      Value(values.country_ref),
                 Value(values.type),         Value(types),
                 Value(values.main),         Value::Boolean(true),
                 Value("INDIVIDUAL"),        Value(person),
                 Value(values.link),         Value(""),
                 Value(values.comments),     Value("")};
  const std::string form = page.Call(address, "BuildAddress", args).ToText();
  Data data;
  data.set("links", MemberLinks(page, person, "address").html());
  data.set("notice", notice.html());
  data.set("action", AddressPath(person));
  data.set("form", Markup::FromLibrary(form).html());
  page.Show(name + ": address", page.Render("address", data), status);
}

void ShowAddress(Page& page) {
  const int32_t person = page.PathNumber();
  const std::string name = MemberName(page, person);
  if (name.empty()) {
    page.Show("Member not found", Alert(Render("no_member")), 404);
    return;
  }
  const std::string types = LocationTypes(page);
  ShowAddressForm(page, person, name, StoredAddress(page, person, types), types, page.TakeMessage());
}

// Sets the object's OnErrorOnly switch for one call, so that LastError holds only a
// failure; the switch is the worker thread's and is put back afterwards.
class ErrorOnlyScope {
 public:
  ErrorOnlyScope(const Page& page, const Object& object) : page_(page), object_(object) {
    page_.Call(object_, "OnErrorOnly", {Value::Boolean(true)});
  }
  ~ErrorOnlyScope() {
    try {
      page_.Call(object_, "OnErrorOnly", {Value::Boolean(false)});
    } catch (...) {
    }
  }

 private:
  const Page& page_;
  const Object& object_;
};

// The receiving page: the posted fields go to AmmendLocation, with the form's own
// validation list.
void SaveAddress(Page& page) {
  const int32_t person = page.PathNumber();
  const std::string name = MemberName(page, person);
  if (name.empty()) {
    page.Show("Member not found", Alert(Render("no_member")), 404);
    return;
  }
  if (page.Number("SysRef") != person || page.Field("EntityType") != "INDIVIDUAL") {
    page.Show("Form does not match", Alert(Render("form_mismatch", Data("path", AddressPath(person)))), 400);
    return;
  }
  const AddressValues posted = PostedAddress(page);
  const std::string types = LocationTypes(page);
  Object address = page.Session("quillon.address");
  auto field = [&](const char* name) { return Value(page.Field(name)); };
  Arguments args{Value("INDIVIDUAL"),
                 Value(person),
                 Value(posted.link),
                 Value(posted.display_name),
                 Value(posted.differentiator),
                 Value(posted.add1),
                 Value(posted.add2),
                 Value(posted.add3),
                 Value(posted.town),
                 Value(posted.county),
                 Value(posted.postcode),
                 Value(posted.country),
                 Value(page.Number("Cref")),
                 Value(posted.main),
                 Value(posted.type),
                 field("AddValidate"),
                 Value::Boolean(false),
                 Value::Boolean(false),
                 Value(static_cast<int32_t>(0)),
                 Value(static_cast<int32_t>(0)),
                 Value(static_cast<int32_t>(0)),
                 Value(static_cast<int32_t>(0)),
                 Value(posted.comments),
                 Value("")};
  int32_t result = 0;
  std::string last_error, last_sql;
  try {
    ErrorOnlyScope errors_only(page, address);
    result = page.Call(address, "AmmendLocation", args).ToLong();
    last_error = page.Get(address, "LastError").ToText();
    last_sql = page.Get(address, "LastSql").ToText();
  } catch (const Error& e) {
    ShowAddressForm(
        page, person, name, posted, types,
        Alert("Your address could not be saved: " + DescribeError(e) + ". What you typed is still in the form below."),
        500);
    return;
  }
  const Markup diagnostics = page.site.debug ? Diagnostics(last_error, last_sql) : Markup();
  if (result == -1) {
    ShowAddressForm(page, person, name, posted, types,
                    ValidationAlert(last_error, page.Field("AddValidate")) + diagnostics, 422);
    return;
  }
  // With the debug switch on, a failure is caught inside the library and reported
  // only in LastError (which, with OnErrorOnly, holds nothing after a success).
  if (page.site.debug && !last_error.empty()) {
    ShowAddressForm(page, person, name, posted, types,
                    Alert("Your address could not be saved. What you typed is still in the form below; the "
                          "diagnostics say why.") +
                        diagnostics,
                    500);
    return;
  }
  if (result == 0) {
    page.Redirect(AddressPath(person), "Your address is unchanged: it is the one we already hold.", diagnostics);
    return;
  }
  // A replaced address closes the old link; an update in place leaves it open.
  bool replaced = false;
  if (posted.link > 0) {
    Rows closed = page.Query("SELECT count(*) FROM individual_loc WHERE ind_loc_ref = ? AND valid_to IS NOT NULL",
                             {Value(posted.link)});
    replaced = !closed.empty() && closed[0][0].ToLong() > 0;
  }
  page.Redirect(AddressPath(person),
                replaced ? "Your new address replaces the old one from today." : "Your address has been saved.",
                diagnostics);
}

// The demo's postcode lookup: the sample addresses whose postcode starts with what
// the member typed (spaces and letter case aside), and, given a house number, whose
// first line starts with it. Choosing one fills the form that opened the window.
// A LIKE pattern of the texts that begin with `text`: its wild cards, the escape
// character and SQL Server's bracket escaped.
std::string LiteralPrefix(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '[' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  return pattern + "%";
}

void ShowPostcodeLookup(Page& page) {
  std::string postcode;
  for (char c : page.Field("postcode")) {
    if (c != ' ') postcode.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  const std::string house = Trim(page.Field("house"));
  Data data;
  data.set("postcode", page.Field("postcode"));
  data.set("house", house);
  if (postcode.empty()) {
    data.set("message", Notice("Type a postcode, for example HG2 0LB, and choose Find address.").html());
    page.Show("Find an address", page.Render("postcode_lookup", data));
    return;
  }
  // What was typed is taken literally: LIKE's wild cards in it match only themselves.
  Rows found = page.Query(
      "SELECT DISTINCT address1, address2, address3, town, county, postcode, country, country_ref FROM location "
      "WHERE replace(upper(postcode), ' ', '') LIKE ? ESCAPE '\\' AND (? = '' OR address1 LIKE ? ESCAPE '\\') "
      "ORDER BY postcode, address1",
      {Value(LiteralPrefix(postcode)), Value(house), Value(LiteralPrefix(house))});
  if (found.empty()) {
    data.set("message", Alert("No address was found for " + page.Field("postcode") +
                              ". Check the postcode, or close this window and type the address yourself.")
                            .html());
    page.Show("Find an address", page.Render("postcode_lookup", data));
    return;
  }
  data.set("message", Notice(std::to_string(found.size()) + (found.size() == 1 ? " address" : " addresses") +
                             " found. Choose yours to fill in the form.")
                          .html());
  static const char* const kKeys[] = {"add1", "add2", "add3", "town", "county", "postcode", "country", "cref"};
  List addresses;
  for (const Row& r : found) {
    List fields;
    std::string shown;
    for (size_t i = 0; i < 8; ++i) {
      Data field;
      field.set("key", kKeys[i]);
      field.set("value", TextOf(r[i]));
      fields.push_back(field);
      if (i < 6 && !TextOf(r[i]).empty()) shown += (shown.empty() ? "" : ", ") + TextOf(r[i]);
    }
    Data address;
    address.set("fields", fields);
    address.set("shown", shown);
    addresses.push_back(address);
  }
  data.set("found", true);
  data.set("addresses", addresses);
  page.Show("Find an address", page.Render("postcode_lookup", data));
}

}  // namespace

void MountPeoplePages(Routes& routes) {
  routes.Get("/", ShowPeople);
  routes.Get(R"(/person/(\d+)/address)", ShowAddress);
  routes.PostOnce(R"(/person/(\d+)/address)", SaveAddress);
  routes.Get("/postcode-lookup", ShowPostcodeLookup);
}

}  // namespace quillon::site
