// The new-member page: a person with an address and an e-mail address. Before
// anything is stored, quillon.dedupe looks for members with the same surname,
// forenames and postcode, and for members with the same e-mail address; when any
// match, the page shows them (one member: a link to that member's page; more than
// one record: says so) and stores the person only when asked again. Storing is
// AddIndividual, then InsertIndividualAddress, then the e-mail row the site writes
// itself; the browser goes on to the new member's address page.
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/text_helpers.h"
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
  Text values[std::size(kFields)];
  const Text& operator[](const std::string& name) const {
    for (size_t i = 0; i < std::size(kFields); ++i) {
      if (name == kFields[i].name) return values[i];
    }
    throw Error::InvalidProcedureCall(FromUtf8(name));
  }
};

NewMember Posted(const Page& page) {
  NewMember m;
  for (size_t i = 0; i < std::size(kFields); ++i) m.values[i] = Trim(page.Field(kFields[i].name));
  return m;
}

void ShowForm(Page& page, const NewMember& m, const std::string& notice, int status = 200) {
  std::string body = notice +
                     "<p>Before anything is stored, the members on record are searched for the same person. Fields "
                     "marked * must be filled in.</p>\n" +
                     page.FormOpen("/members/new") + "<table class=\"fields\">\n";
  for (size_t i = 0; i < std::size(kFields); ++i) {
    const std::string name = kFields[i].name;
    body += "<tr><td><label for=\"" + name + "\">" + kFields[i].label + "</label>" + (name == kMandatory ? " *" : "") +
            "</td><td><input type=\"text\" id=\"" + name + "\" name=\"" + name + "\" value=\"" + Html(m.values[i]) +
            "\" maxlength=\"" + std::to_string(kFields[i].length) + "\"></td></tr>\n";
  }
  body += "</table>\n<p><input type=\"submit\" value=\"Store new member\"></p>\n</form>\n";
  page.Show("New member", body, status);
}

// One duplicate search through the library: "0", a member reference or "-1".
Text Search(const Page& page, const std::vector<std::pair<Text, Text>>& columns) {
  ObjectRef search = page.Create("quillon.dedupe");
  page.Put(search, "DNSConnectionString", Variant(page.site.connection_string));
  for (const auto& [key, value] : columns) page.Call(search, "addColumns", {Variant(key), Variant(value)});
  return page.Call(search, "search").ToText();
}

// What the two searches found: the members matched, or "more than one record" when
// either search gave -1 or they found different members. Empty when nothing matched.
std::string Matches(const Page& page, const NewMember& m) {
  std::vector<std::pair<Text, Text>> person{{u"individual.surname", m["Surname"]}};
  if (!m["Forenames"].empty()) person.emplace_back(u"individual.forenames", m["Forenames"]);
  if (!m["Postcode"].empty()) person.emplace_back(u"location.postcode", m["Postcode"]);
  std::vector<Text> found{Search(page, person)};
  if (!m["Email"].empty()) found.push_back(Search(page, {{u"email.email_address", m["Email"]}}));

  Text member;
  for (const Text& result : found) {
    if (result == u"0") continue;
    if (result == u"-1" || (!member.empty() && member != result)) {
      return "More than one record on file has these details.";
    }
    member = result;
  }
  if (member.empty()) return std::string();
  const Rows rows = page.Query(
      u"SELECT m.individual_ref, i.label_name FROM member m LEFT JOIN individual i ON i.individual_ref = "
      u"m.individual_ref WHERE m.member_ref = ?",
      {Variant(Variant(member).ToLong())});
  if (rows.empty() || rows[0][0].IsNull()) return "A member with these details is already on record.";
  const Text name = TextOf(rows[0][1]).empty() ? u"member " + member : TextOf(rows[0][1]);
  return "A member with these details is already on record: <a href=\"/person/" + Utf8(rows[0][0].ToText()) +
         "/address\">" + Html(name) + "</a>.";
}

// The warning, with the submitted values carried in a form that stores them anyway.
void ShowWarning(Page& page, const NewMember& m, const std::string& matches) {
  std::string body =
      Alert(matches) + "<p>Store this person as a new member all the same?</p>\n" + page.FormOpen("/members/new");
  for (size_t i = 0; i < std::size(kFields); ++i) {
    body +=
        "<input type=\"hidden\" name=\"" + std::string(kFields[i].name) + "\" value=\"" + Html(m.values[i]) + "\">\n";
  }
  body +=
      "<input type=\"hidden\" name=\"confirm\" value=\"yes\">\n<p><input type=\"submit\" value=\"Store as a new "
      "member\"> <a href=\"/members/new\">Start again</a></p>\n</form>\n";
  page.Show("New member", body);
}

// The first code of a code list (of e-mail types, one that is not a web type).
Variant FirstCode(const Page& page, const Text& list) {
  const Rows rows = page.Query(
      u"SELECT l.lookup_ref FROM lookup l, lookup_type t WHERE l.lookup_type_ref = t.lookup_type_ref AND "
      u"t.lookup_type_code = ? AND l.lookup_code NOT LIKE 'WWW%' ORDER BY l.lookup_ref",
      {Variant(list)});
  return rows.empty() ? Variant::Null() : rows[0][0];
}

// Stores the person, the address and the e-mail address; the new individual_ref, or
// 0 when the person could not be stored.
int32_t Store(Page& page, const NewMember& m) {
  ObjectRef address = page.Session("quillon.address");
  host::Arguments person{Variant(m["Title"]), Variant(m["Forenames"]), Variant(m["Surname"])};
  const int32_t ref = page.Call(address, "AddIndividual", person).ToLong();
  if (ref == 0) return 0;
  if (!m["Add1"].empty() || !m["Town"].empty() || !m["Postcode"].empty()) {
    const Variant type = FirstCode(page, u"LOCT");
    host::Arguments location{Variant(ref),
                             Variant(u""),
                             Variant(u""),
                             Variant(m["Add1"]),
                             Variant(u""),
                             Variant(u""),
                             Variant(m["Town"]),
                             Variant(m["County"]),
                             Variant(m["Postcode"]),
                             Variant(u""),
                             Variant(static_cast<int32_t>(0)),
                             Variant(type.IsNull() ? 0 : type.ToLong()),
                             Variant(static_cast<int32_t>(0)),
                             Variant(static_cast<int16_t>(0)),
                             Variant(u"Y"),
                             Variant(static_cast<uint8_t>(1))};
    page.Call(address, "InsertIndividualAddress", location);
  }
  if (!m["Email"].empty()) {
    page.Execute(
        u"INSERT INTO email (individual_ref, type, email_address, main_email, valid_from) VALUES (?, ?, ?, 'Y', "
        u"getdate())",
        {Variant(ref), FirstCode(page, u"EMLT"), Variant(m["Email"])});
  }
  return ref;
}

void SaveNewMember(Page& page) {
  const NewMember m = Posted(page);
  if (m[kMandatory].empty()) {
    ShowForm(page, m, ValidationAlert(u"|Surname: is a mandatory field.", u"Surname,Surname:|"), 422);
    return;
  }
  if (!m["Email"].empty() && !IsValidEmail(m["Email"]).IsTrue()) {
    ShowForm(page, m, Alert("E-mail address: " + Html(m["Email"]) + " is not a valid e-mail address."), 422);
    return;
  }
  try {
    if (page.Field("confirm") != u"yes") {
      const std::string matches = Matches(page, m);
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
