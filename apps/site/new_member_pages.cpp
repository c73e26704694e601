// The new-member page: a person with an address and an e-mail address. Before
// anything is stored, the members on record are searched for the same person: the
// same surname and first forename at the same postcode, or the same e-mail address,
// as staff would see them (letter case, spaces in the postcode, middle names and
// trailing spaces aside). When any match, the page shows each one beside what was
// typed and stores the person only when asked again ("Start again" goes back to the
// form with what was typed). Storing is AddIndividual, then InsertIndividualAddress,
// then the e-mail row the site writes itself, in one transaction; the browser goes
// on to the new member's address page. The form and the warning post once (their
// one-use token): a second post of either answers with what the first stored.
#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "site/site.h"

namespace quillon::site {

namespace {

// The form's fields, in order: name, label, maximum length.
struct FieldSpec {
  const char* name;
  const char* label;
  int length;
};
const FieldSpec kFields[] = {
    {"Title", "Title:", 40},       {"Forenames", "Forenames:", 60},   {"Surname", "Surname:", 60},
    {"Add1", "Address:", 100},     {"Town", "Town/City:", 60},        {"County", "County:", 60},
    {"Postcode", "Postcode:", 15}, {"Email", "E-mail address:", 200},
};

// The one field that must be filled in.
const char kMandatory[] = "Surname";

struct NewMember {
  std::string values[std::size(kFields)];
  const std::string& operator[](const std::string& name) const {
    for (size_t i = 0; i < std::size(kFields); ++i) {
      if (name == kFields[i].name) return values[i];
    }
    throw std::invalid_argument("no field " + name);
  }
};

// The library's test of an e-mail address: an "@" after the first character, a dot
// after it, and two or three characters after the last dot.
bool IsValidEmail(const std::string& text) {
  const size_t at = text.find('@');
  if (at == std::string::npos || at == 0 || text.find('.', at) == std::string::npos) return false;
  size_t after_last_dot = 0;  // in characters, not bytes
  for (size_t i = text.rfind('.') + 1; i < text.size(); ++i) after_last_dot += (text[i] & 0xC0) != 0x80 ? 1 : 0;
  return after_last_dot == 2 || after_last_dot == 3;
}

NewMember Posted(const Page& page) {
  NewMember m;
  for (size_t i = 0; i < std::size(kFields); ++i) m.values[i] = Trim(page.Field(kFields[i].name));
  return m;
}

// The form, the warning and the form shown again after either are one form: they carry
// the token the form was first rendered with, so a second post of any of them (Back
// to the form, then storing from the warning again) answers with what the first stored.
void KeepOnceToken(const Page& page, Data& data) {
  if (page.request.method == "POST" && page.Has("once_token")) data.set("once_token", page.Field("once_token"));
}

void ShowForm(Page& page, const NewMember& m, const Markup& notice, int status = 200) {
  List fields;
  for (size_t i = 0; i < std::size(kFields); ++i) {
    Data field;
    field.set("name", kFields[i].name);
    field.set("label", kFields[i].label);
    field.set("mandatory", std::string(kFields[i].name) == kMandatory);
    field.set("value", m.values[i]);
    field.set("length", std::to_string(kFields[i].length));
    fields.push_back(field);
  }
  Data data;
  data.set("notice", notice.html());
  data.set("fields", fields);
  KeepOnceToken(page, data);
  page.Show("New member", page.Render("new_member", data), status);
}

// A letter's lower-case form, for the letters with one: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic (as names on record are written).
char32_t LowerLetter(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB) ||
      (c >= 0x410 && c <= 0x42F))
    return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c == 0x178) return 0xFF;
  const bool even_upper = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
  const bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  if ((even_upper && c % 2 == 0) || (odd_upper && c % 2 == 1)) return c + 1;
  return c;
}

// The text in lower case, trailing spaces off: how two names are compared.
std::string Folded(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const int size = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 1;
    if (size == 1 || size > 2 || i + size > text.size()) {  // beyond two bytes: no case of ours
      out.append(text.substr(i, size));
      if (size == 1) out.back() = static_cast<char>(LowerLetter(byte));
      i += size;
      continue;
    }
    const char32_t c = LowerLetter((static_cast<char32_t>(byte & 0x1F) << 6) | (text[i + 1] & 0x3F));
    out += static_cast<char>(c < 0x80 ? c : 0xC0 | (c >> 6));
    if (c >= 0x80) out += static_cast<char>(0x80 | (c & 0x3F));
    i += 2;
  }
  return out;
}

// The first of a person's forenames (middle names left out).
std::string FirstForename(const std::string& forenames) {
  const std::string trimmed = Trim(forenames);
  return trimmed.substr(0, trimmed.find(' '));
}

// A postcode as it is compared: without spaces, in capitals.
std::string PostcodeKey(const std::string& postcode) {
  std::string out;
  for (char c : postcode) {
    if (c != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// At most this many possible matches are shown.
constexpr size_t kMaxMatches = 10;

// The members that may be the person typed: the same surname (letter case and trailing
// spaces aside), the same first forename when one was typed and the same postcode
// (spaces and letter case aside) when one was typed; or the same e-mail address
// (letter case aside). The database compares the texts of its case-insensitive columns
// (accented letters included); the first forename and the postcode, which are parts or
// forms of what is stored, are compared here. Their individual_refs, in member order.
std::vector<int32_t> PossibleMatches(const Page& page, const NewMember& m) {
  const std::string postcode = PostcodeKey(m["Postcode"]);
  const Rows people = page.Query(
      "SELECT i.individual_ref, i.forenames FROM individual i JOIN member m ON m.individual_ref = i.individual_ref "
      "WHERE (i.surname = ? OR upper(rtrim(i.surname)) = upper(?)) AND (? = '' OR EXISTS (SELECT 1 FROM "
      "individual_loc k JOIN location l ON l.location_ref = k.location_ref WHERE k.individual_ref = i.individual_ref "
      "AND upper(replace(l.postcode, ' ', '')) = ?)) ORDER BY m.member_ref",
      {Value(m["Surname"]), Value(m["Surname"]), Value(postcode), Value(postcode)});
  std::vector<int32_t> found;
  const std::string forename = Folded(FirstForename(m["Forenames"]));
  for (const Row& row : people) {
    if (forename.empty() || Folded(FirstForename(TextOf(row[1]))) == forename) found.push_back(row[0].ToLong());
  }
  if (!m["Email"].empty()) {
    const Rows mailed = page.Query(
        "SELECT DISTINCT m.member_ref, e.individual_ref FROM email e JOIN member m ON m.individual_ref = "
        "e.individual_ref WHERE e.email_address = ? ORDER BY m.member_ref",
        {Value(m["Email"])});
    for (const Row& row : mailed) {
      const int32_t ref = row[1].ToLong();
      if (std::find(found.begin(), found.end(), ref) == found.end()) found.push_back(ref);
    }
  }
  return found;
}

std::string Joined(std::initializer_list<std::string> parts, const char* separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// One member on record as the warning shows it beside what was typed.
Data MatchRecord(const Page& page, int32_t ref) {
  const Rows person = page.Query(
      "SELECT m.member_ref, i.title, i.forenames, i.surname, i.label_name FROM individual i JOIN member m ON "
      "m.individual_ref = i.individual_ref WHERE i.individual_ref = ? ORDER BY m.member_ref",
      {Value(ref)});
  const Rows address = page.Query(
      "SELECT l.address1, l.town, l.county, l.postcode FROM individual_loc k JOIN location l ON l.location_ref = "
      "k.location_ref WHERE k.individual_ref = ? AND k.valid_to IS NULL ORDER BY CASE WHEN k.main_location = 'Y' "
      "THEN 0 ELSE 1 END, k.ind_loc_ref",
      {Value(ref)});
  const Rows email = page.Query(
      "SELECT email_address FROM email WHERE individual_ref = ? AND valid_to IS NULL ORDER BY CASE WHEN main_email "
      "= 'Y' THEN 0 ELSE 1 END, email_ref",
      {Value(ref)});
  Data data;
  data.set("ref", std::to_string(ref));
  if (person.empty()) return data;
  const Row& p = person[0];
  data.set("member", TextOf(p[0]));
  data.set("label", TextOf(p[4]).empty() ? "member " + TextOf(p[0]) : TextOf(p[4]));
  data.set("name", Joined({TextOf(p[1]), TextOf(p[2]), TextOf(p[3])}, " "));
  if (!address.empty()) {
    const Row& a = address[0];
    data.set("address", Joined({TextOf(a[0]), TextOf(a[1]), TextOf(a[2]), TextOf(a[3])}, ", "));
  }
  if (!email.empty()) data.set("email", TextOf(email[0][0]));
  return data;
}

// The warning, with the submitted values carried in a form that stores them anyway
// (or shows them in the form again), and each possible match beside what was typed.
void ShowWarning(Page& page, const NewMember& m, const std::vector<int32_t>& found) {
  List records;
  for (size_t i = 0; i < found.size() && i < kMaxMatches; ++i) records.push_back(MatchRecord(page, found[i]));
  List fields;
  for (size_t i = 0; i < std::size(kFields); ++i) {
    Data field;
    field.set("name", kFields[i].name);
    field.set("value", m.values[i]);
    fields.push_back(field);
  }
  Data typed;
  typed.set("name", Joined({m["Title"], m["Forenames"], m["Surname"]}, " "));
  typed.set("address", Joined({m["Add1"], m["Town"], m["County"], m["Postcode"]}, ", "));
  typed.set("email", m["Email"]);
  Data data;
  data.set("matches", Alert(found.size() > 1 ? Render("new_member_matches", Data("several", true))
                                             : Render("new_member_matches", records.front()))
                          .html());
  data.set("typed", typed);
  data.set("records", records);
  if (found.size() > records.size()) data.set("more", std::to_string(found.size() - records.size()));
  data.set("fields", fields);
  KeepOnceToken(page, data);
  page.Show("New member", page.Render("new_member_warning", data));
}

// The first code of a code list (of e-mail types, one that is not a web type).
Value FirstCode(const Page& page, const std::string& list) {
  const Rows rows = page.Query(
      "SELECT l.lookup_ref FROM lookup l, lookup_type t WHERE l.lookup_type_ref = t.lookup_type_ref AND "
      "t.lookup_type_code = ? AND l.lookup_code NOT LIKE 'WWW%' ORDER BY l.lookup_ref",
      {Value(list)});
  return rows.empty() ? Value::Null() : rows[0][0];
}

// Stores the person, the address and the e-mail address; the new individual_ref, or
// 0 when the person could not be stored.
// The three are one transaction: all of them are stored, or none. The object is set up
// before it begins, so what setting up reads (the labels' change counter) is not part of
// it: on PostgreSQL a statement that fails inside a transaction spoils the transaction.
int32_t Store(Page& page, const NewMember& m) {
  Object address = page.Session("quillon.address");
  api::Transaction transaction(page.site.connection_string);
  Arguments person{Value(m["Title"]), Value(m["Forenames"]), Value(m["Surname"])};
  const int32_t ref = page.Call(address, "AddIndividual", person).ToLong();
  if (ref == 0) return 0;
  if (!m["Add1"].empty() || !m["Town"].empty() || !m["Postcode"].empty()) {
    const Value type = FirstCode(page, "LOCT");
    Arguments location{Value(ref),
                       Value(""),
                       Value(""),
                       Value(m["Add1"]),
                       Value(""),
                       Value(""),
                       Value(m["Town"]),
                       Value(m["County"]),
                       Value(m["Postcode"]),
                       Value(""),
                       Value(static_cast<int32_t>(0)),
                       Value(type.IsNull() ? 0 : type.ToLong()),
                       Value(static_cast<int32_t>(0)),
                       Value(static_cast<int16_t>(0)),
                       Value("Y"),
                       Value(static_cast<uint8_t>(1))};
    page.Call(address, "InsertIndividualAddress", location);
  }
  if (!m["Email"].empty()) {
    page.Execute(
        "INSERT INTO email (individual_ref, type, email_address, main_email, valid_from) VALUES (?, ?, ?, 'Y', "
        "getdate())",
        {Value(ref), FirstCode(page, "EMLT"), Value(m["Email"])});
  }
  transaction.Commit();
  return ref;
}

void SaveNewMember(Page& page) {
  const NewMember m = Posted(page);
  if (m[kMandatory].empty()) {
    ShowForm(page, m, ValidationAlert("|Surname: is a mandatory field.", "Surname,Surname:|"), 422);
    return;
  }
  if (!m["Email"].empty() && !IsValidEmail(m["Email"])) {
    ShowForm(page, m, Alert("E-mail address: " + m["Email"] + " is not a valid e-mail address."), 422);
    return;
  }
  if (page.Has("again")) {  // "Start again" on the warning: the form with what was typed
    ShowForm(page, m, Markup());
    return;
  }
  try {
    if (page.Field("confirm") != "yes") {
      const std::vector<int32_t> found = PossibleMatches(page, m);
      if (!found.empty()) {
        ShowWarning(page, m, found);
        return;
      }
    }
    const int32_t ref = Store(page, m);
    if (ref == 0) {
      ShowForm(page, m, Alert("The new member could not be stored."));
      return;
    }
    page.Redirect("/person/" + std::to_string(ref) + "/address", "New member stored.");
  } catch (const Error& e) {
    ShowForm(page, m, Alert("The new member could not be stored: " + DescribeError(e)));
  }
}

}  // namespace

void MountNewMemberPages(Routes& routes) {
  routes.Get("/members/new", [](Page& page) { ShowForm(page, NewMember(), page.TakeMessage()); });
  routes.PostOnce("/members/new", SaveNewMember);
}

}  // namespace quillon::site
