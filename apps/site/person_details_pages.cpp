// A member's own pages around the library's person forms: the details page (the
// person form for an update, written back to the individual row by this page), the
// telephone numbers (one telephone block per number and one for a new number) and
// "complete your details" (the quick form for what the record still lacks).
#include <optional>
#include <utility>

#include "site/contact_records.h"
#include "site/site.h"

namespace quillon::site {

namespace {

constexpr char kIndividual[] = "individual_ref";

// The person form's rows on the details page: title, forenames, gender, date of birth
// and NI number besides the surname; the salutation and honours by the alternate view
// mask. Telephone numbers have their own page. A stored NI number is locked.
constexpr int16_t kDetailsRows = 2 | 4 | 8 | 64 | 512;
constexpr int16_t kDetailsMandatory = 4 | 256;
constexpr int16_t kDetailsReadOnly = 512;
constexpr int16_t kAlternateRows = 1024 | 2048;

// The quick form's fields, each shown only while it is missing: title, forenames,
// surname, date of birth, gender, e-mail, NI number and telephone; the salutation by
// the second mask.
constexpr int16_t kMissingRows = 2 | 4 | 8 | 16 | 64 | 128 | 256 | 2048;
constexpr int16_t kMissingAlternateRows = 2;

struct Person {
  std::string title, forenames, surname, salutation, honours, dob, gender, ni, label;
  StoredEmail email;
};

std::optional<Person> LoadPerson(const Page& page, int32_t person) {
  const Rows rows = page.Query(
      "SELECT title, forenames, surname, salutation, honours, date_of_birth, gender, ni_number, label_name "
      "FROM individual WHERE individual_ref = ?",
      {Value(person)});
  if (rows.empty()) return std::nullopt;
  const Row& r = rows[0];
  return Person{TextOf(r[0]),      TextOf(r[1]), TextOf(r[2]), TextOf(r[3]), TextOf(r[4]),
                DateForForm(r[5]), TextOf(r[6]), TextOf(r[7]), TextOf(r[8]), MainEmail(page, {kIndividual, person})};
}

Value OrNull(const std::string& text) { return text.empty() ? Value::Null() : Value(text); }

std::string PersonPath(int32_t person, const char* page) { return "/person/" + std::to_string(person) + "/" + page; }

void NotFound(Page& page) { page.Show("Not found", Alert("There is no such member."), 404); }

// A member's page: the template NAME under the member's links, the message a redirect
// left and `notice`.
Markup MemberPage(Page& page, int32_t person, const char* current, const std::string& name, Data data,
                  const Markup& notice) {
  data.set("links", MemberLinks(page, person, current).html());
  data.set("notice", (page.TakeMessage() + notice).html());
  return page.Render(name, std::move(data));
}

// --- Details ---------------------------------------------------------------------------

void ShowDetails(Page& page, const Person& p, const Markup& notice) {
  const int32_t person = page.PathNumber();
  Object address = page.Session("quillon.address");
  const std::string email_types = CodeList(page, "EMLT");
  const int32_t email_type = p.email.type > 0 ? p.email.type : FirstOf(email_types);
  const Value none("");
  Arguments args{Value(kDetailsRows),
                 Value(kDetailsMandatory),
                 Value::Boolean(true),
                 Value(""),
                 Value(p.title),
                 Value(p.forenames),
                 Value(p.surname),
                 Value(p.dob),
                 Value(p.gender),
                 Value(p.email.address),
                 none,
                 none,
                 none,
                 none,
                 none,
                 none,
                 Value(kDetailsReadOnly),
                 Value::Boolean(false),
                 Value(email_type),
                 Value(email_types),
                 Value(0),
                 none,
                 Value(0),
                 none,
                 Value(p.ni),
                 Value::Boolean(false),
                 none,
                 Value(p.salutation),
                 Value(p.honours),
                 Value(static_cast<int16_t>(0)),
                 Value(kAlternateRows),
                 Value(static_cast<int16_t>(0))};
  const std::string form = page.Call(address, "BuildUser", args).ToText();
  Data data;
  data.set("action", PersonPath(person, "details"));
  data.set("form", Markup::FromLibrary(form).html());
  page.Show((p.label.empty() ? p.surname : p.label) + ": details",
            MemberPage(page, person, "details", "details", data, notice));
}

// The receiving page: the individual row is written here, column by column, with the
// name forms that follow from the name.
void SaveDetails(Page& page) {
  const int32_t person = page.PathNumber();
  std::optional<Person> stored = LoadPerson(page, person);
  if (!stored) return NotFound(page);
  Person p = *stored;
  p.title = Trim(page.Field("Title"));
  p.forenames = Trim(page.Field("Forename"));
  p.surname = Trim(page.Field("Surname"));
  p.salutation = Trim(page.Field("Salutation"));
  p.honours = Trim(page.Field("Honours"));
  p.dob = Trim(page.Field("DOB"));
  p.gender = page.Field("Gender");
  p.ni = Trim(page.Field("NINumber"));
  const bool email_shown = page.Has("Email");
  if (email_shown) p.email.address = Trim(page.Field("Email"));
  const int32_t email_type = page.Number("EmailType");

  const std::optional<Value> dob = DateFromForm(p.dob);
  List problems;
  auto problem = [&problems](const char* text) {
    Data line;
    line.set("text", text);
    line.set("after_break", !problems.empty());
    problems.push_back(line);
  };
  if (p.forenames.empty()) problem("Please enter your forename(s).");
  if (p.surname.empty()) problem("Please enter your surname.");
  if (!dob) problem("The date of birth is not a date (for example 23-Sep-1961).");
  if (!problems.empty()) return ShowDetails(page, p, Alert(Render("lines", Data("lines", problems))));

  Object address = page.Session("quillon.address");
  std::string no_connection;
  const std::string initials = page.Call(address, "GetInitials", {Value(p.forenames)}).ToText();
  const std::string label = page.Call(address, "GetLabelName",
                                      {Value(p.title), Value(p.surname), Value(p.forenames), Value(p.honours),
                                       Value(initials), Value(no_connection)})
                                .ToText();
  page.Execute(
      "UPDATE individual SET title = ?, forenames = ?, initials = ?, surname = ?, salutation = ?, honours = ?, "
      "date_of_birth = ?, gender = ?, ni_number = ?, label_name = ? WHERE individual_ref = ?",
      {OrNull(p.title), OrNull(p.forenames), OrNull(initials), Value(p.surname), OrNull(p.salutation),
       OrNull(p.honours), *dob, p.gender == "M" || p.gender == "F" ? Value(p.gender) : Value::Null(), OrNull(p.ni),
       OrNull(label), Value(person)});
  if (email_shown) StoreMainEmail(page, {kIndividual, person}, p.email.address, email_type);
  page.Redirect(PersonPath(person, "details"), "Your details are saved.");
}

// --- Telephone numbers -----------------------------------------------------------------

std::string NumberSuffix(int32_t ref) { return ref > 0 ? "_" + std::to_string(ref) : "_new"; }

// One form per number, each a telephone block of its own, and one for a new number.
void ShowTelephones(Page& page, const Markup& notice) {
  const int32_t person = page.PathNumber();
  const std::optional<Person> p = LoadPerson(page, person);
  if (!p) return NotFound(page);
  Object address = page.Session("quillon.address");
  const std::string types = CodeList(page, "TELT");
  const Rows numbers = page.Query(
      "SELECT telephone_ref, type FROM telephone WHERE individual_ref = ? AND (valid_to IS NULL OR valid_to > "
      "getdate()) ORDER BY CASE WHEN main_number = 'Y' THEN 0 ELSE 1 END, telephone_ref",
      {Value(person)});
  const std::string action = PersonPath(person, "telephones");
  // One number's form: the library's telephone block under its reference.
  auto block = [&](int32_t ref, int32_t type, const std::string& is_main, const char* button) {
    Arguments args{Value(ref), Value::Boolean(ref == 0), Value(type),          Value(is_main), Value(types),
                   Value(""),  Value(NumberSuffix(ref)), Value::Boolean(false)};
    Data number;
    number.set("ref", std::to_string(ref));
    number.set("form", Markup::FromLibrary(page.Call(address, "BuildTelephone", args).ToText()).html());
    number.set("button", button);
    return number;
  };
  List stored;
  for (const Row& n : numbers)
    stored.push_back(block(n[0].ToLong(), n[1].IsNull() ? 0 : n[1].ToLong(), "", "Save this number"));
  Data data;
  data.set("action", action);
  data.set("none", numbers.empty());
  data.set("numbers", stored);
  data.set("new", block(0, FirstOf(types), numbers.empty() ? "Y" : "", "Add this number"));
  page.Show((p->label.empty() ? p->surname : p->label) + ": telephone numbers",
            MemberPage(page, person, "telephones", "telephones", data, notice));
}

void SaveTelephone(Page& page) {
  const int32_t person = page.PathNumber();
  if (!LoadPerson(page, person)) return NotFound(page);
  const Owner owner{kIndividual, person};
  const int32_t ref = page.Number("TelephoneRef");
  StoredNumber stored;
  if (ref > 0) {
    stored = NumberOf(page, owner, ref);
    if (stored.ref == 0) return ShowTelephones(page, Alert("That number is not one of yours."));
  }
  const std::string suffix = NumberSuffix(ref);
  const PostedNumber posted = ReadPostedNumber(page, "Telephone", suffix, stored);
  if (posted.number.empty()) return ShowTelephones(page, Alert("Please enter the number."));
  const std::string main = page.Field("main") == "Y" ? std::string("Y") : std::string();
  Object address = page.Session("quillon.address");
  if (!StoreNumber(page, address, owner, ref, page.Number("TelType"), posted, Trim(page.Field("TelephoneExt" + suffix)),
                   main)) {
    return ShowTelephones(page, Alert("The number could not be stored."));
  }
  page.Redirect(PersonPath(person, "telephones"), ref > 0 ? "The number is saved." : "The number is added.");
}

// --- Complete your details ---------------------------------------------------------------

void ShowComplete(Page& page, const Markup& notice) {
  const int32_t person = page.PathNumber();
  const std::optional<Person> p = LoadPerson(page, person);
  if (!p) return NotFound(page);
  Object address = page.Session("quillon.address");
  const StoredNumber telephone = MainNumber(page, {kIndividual, person}, false);
  const std::string email_types = CodeList(page, "EMLT");
  const std::string telephone_types = TelephoneTypes(page, false);
  const Value none("");
  Arguments args{Value(kMissingRows),
                 Value(kMissingRows),
                 Value(p->title),
                 Value(p->forenames),
                 Value(p->surname),
                 Value(p->dob),
                 Value(p->gender),
                 Value(p->email.address),
                 Value(telephone.std),
                 Value(telephone.number),
                 Value(telephone.extension),
                 none,
                 none,
                 none,
                 Value(p->ni),
                 Value(FirstOf(email_types)),
                 Value(email_types),
                 Value(FirstOf(telephone_types)),
                 Value(telephone_types),
                 Value(0),
                 none,
                 none,
                 Value(p->salutation),
                 Value(p->honours),
                 Value(kMissingAlternateRows),
                 Value(kMissingAlternateRows)};
  const Value form = page.Call(address, "BuildGrabDetails", args);
  Data data;
  data.set("complete", form.IsEmpty());
  data.set("action", PersonPath(person, "complete"));
  if (!form.IsEmpty()) data.set("form", Markup::FromLibrary(form.ToText()).html());
  page.Show((p->label.empty() ? p->surname : p->label) + ": complete your details",
            MemberPage(page, person, "complete", "complete", data, notice));
}

// Only what the quick form offered is stored: each posted field that is filled in.
void SaveComplete(Page& page) {
  const int32_t person = page.PathNumber();
  if (!LoadPerson(page, person)) return NotFound(page);
  struct Column {
    const char* field;
    const char* column;
  };
  static const Column kColumns[] = {{"Title", "title"},           {"Forename", "forenames"}, {"Surname", "surname"},
                                    {"salutation", "salutation"}, {"NINumber", "ni_number"}, {"Gender", "gender"}};
  std::string assignments;
  std::vector<Value> values;
  for (const Column& c : kColumns) {
    const std::string value = Trim(page.Field(c.field));
    if (value.empty() || (std::string(c.column) == "gender" && value != "M" && value != "F")) continue;
    assignments += (assignments.empty() ? std::string() : std::string(", ")) + c.column + " = ?";
    values.emplace_back(value);
  }
  const std::optional<Value> dob = DateFromForm(page.Field("DOB"));
  if (!dob) return ShowComplete(page, Alert("The date of birth is not a date (for example 23-Sep-1961)."));
  if (!dob->IsNull()) {
    assignments += (assignments.empty() ? std::string() : std::string(", ")) + "date_of_birth = ?";
    values.push_back(*dob);
  }
  if (!assignments.empty()) {
    values.emplace_back(person);
    page.Execute("UPDATE individual SET " + assignments + " WHERE individual_ref = ?", values);
  }
  const Owner owner{kIndividual, person};
  const std::string email = Trim(page.Field("Email"));
  if (!email.empty()) StoreMainEmail(page, owner, email, page.Number("EmailType"));
  const PostedNumber number = ReadPostedNumber(page, "Telephone", "", StoredNumber());
  if (!number.number.empty()) {
    Object address = page.Session("quillon.address");
    if (!StoreNumber(page, address, owner, 0, page.Number("TelephoneType"), number, Trim(page.Field("TelephoneExt")),
                     "Y")) {
      return ShowComplete(page, Alert("The number could not be stored."));
    }
  }
  page.Redirect(PersonPath(person, "complete"), "Thank you: your details are stored.");
}

}  // namespace

// The member's pages, the current one marked, and the CPD statement when the member
// follows a programme.
Markup MemberLinks(const Page& page, int32_t person, const char* current) {
  static const std::pair<const char*, const char*> kPages[] = {{"details", "Details"},
                                                               {"telephones", "Telephone numbers"},
                                                               {"complete", "Complete your details"},
                                                               {"address", "Address"}};
  List links;
  for (const auto& [path, title] : kPages) {
    Data link;
    link.set("href", PersonPath(person, path));
    link.set("title", title);
    link.set("current", std::string(path) == current);
    links.push_back(link);
  }
  Data data;
  data.set("links", links);
  const Markup cpd = CpdStatementLink(page, person);
  data.set("has_cpd", !cpd.empty());
  data.set("cpd", cpd.html());
  return Render("member_links", data);
}

void MountPersonDetailsPages(Routes& routes) {
  routes.Get(R"(/person/(\d+)/details)", [](Page& page) {
    const std::optional<Person> p = LoadPerson(page, page.PathNumber());
    if (!p) return NotFound(page);
    ShowDetails(page, *p, Markup());
  });
  routes.PostOnce(R"(/person/(\d+)/details)", SaveDetails);
  routes.Get(R"(/person/(\d+)/telephones)", [](Page& page) { ShowTelephones(page, Markup()); });
  routes.PostOnce(R"(/person/(\d+)/telephones)", SaveTelephone);
  routes.Get(R"(/person/(\d+)/complete)", [](Page& page) { ShowComplete(page, Markup()); });
  routes.PostOnce(R"(/person/(\d+)/complete)", SaveComplete);
}

}  // namespace quillon::site
