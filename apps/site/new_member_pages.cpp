// The new-member page: a person with an address and an e-mail address. Before
// anything is stored, quillon.dedupe looks for members with the same surname,
// forenames and postcode, and for members with the same e-mail address; when any
// match, the page shows them (one member: a link to that member's page; more than
// one record: says so) and stores the person only when asked again. Storing is
// AddIndividual, then InsertIndividualAddress, then the e-mail row the site writes
// itself; the browser goes on to the new member's address page.
#include <iterator>
#include <stdexcept>
#include <string>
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
  page.Show("New member", page.Render("new_member", data), status);
}

// One duplicate search through the library: "0", a member reference or "-1".
std::string Search(const Page& page, const std::vector<std::pair<std::string, std::string>>& columns) {
  Object search = page.Create("quillon.dedupe");
  page.Put(search, "DNSConnectionString", Value(page.site.connection_string));
  for (const auto& [key, value] : columns) page.Call(search, "addColumns", {Value(key), Value(value)});
  return page.Call(search, "search").ToText();
}

// What the two searches found: the members matched, or "more than one record" when
// either search gave -1 or they found different members. Empty when nothing matched.
Markup Matches(const Page& page, const NewMember& m) {
  std::vector<std::pair<std::string, std::string>> person{{"individual.surname", m["Surname"]}};
  if (!m["Forenames"].empty()) person.emplace_back("individual.forenames", m["Forenames"]);
  if (!m["Postcode"].empty()) person.emplace_back("location.postcode", m["Postcode"]);
  std::vector<std::string> found{Search(page, person)};
  if (!m["Email"].empty()) found.push_back(Search(page, {{"email.email_address", m["Email"]}}));

  std::string member;
  for (const std::string& result : found) {
    if (result == "0") continue;
    if (result == "-1" || (!member.empty() && member != result)) {
      return Render("new_member_matches", Data("several", true));
    }
    member = result;
  }
  if (member.empty()) return Markup();
  const Rows rows = page.Query(
      "SELECT m.individual_ref, i.label_name FROM member m LEFT JOIN individual i ON i.individual_ref = "
      "m.individual_ref WHERE m.member_ref = ?",
      {Value(Value(member).ToLong())});
  Data data;
  if (rows.empty() || rows[0][0].IsNull()) {
    data.set("unnamed", true);
  } else {
    data.set("ref", rows[0][0].ToText());
    data.set("name", TextOf(rows[0][1]).empty() ? "member " + member : TextOf(rows[0][1]));
  }
  return Render("new_member_matches", data);
}

// The warning, with the submitted values carried in a form that stores them anyway.
void ShowWarning(Page& page, const NewMember& m, const Markup& matches) {
  List fields;
  for (size_t i = 0; i < std::size(kFields); ++i) {
    Data field;
    field.set("name", kFields[i].name);
    field.set("value", m.values[i]);
    fields.push_back(field);
  }
  Data data;
  data.set("matches", Alert(matches).html());
  data.set("fields", fields);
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
int32_t Store(Page& page, const NewMember& m) {
  Object address = page.Session("quillon.address");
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
  try {
    if (page.Field("confirm") != "yes") {
      const Markup matches = Matches(page, m);
      if (!matches.empty()) {
        ShowWarning(page, m, matches);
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
  routes.Post("/members/new", SaveNewMember);
}

}  // namespace quillon::site
