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
  data.set("form", page.Library(form).html());
  page.Show((p.label.empty() ? p.surname : p.label) + ": details",
            MemberPage(page, person, "details", "details", data, notice));
}

// The checks of the details a member posted, before anything is stored: the required
// names and e-mail address, each text within its column, the e-mail address by the
// library's rule, the date of birth and a new NI number in their formats.
std::optional<Value> CheckDetails(const Person& p, bool email_shown, bool ni_changed, FormCheck& check) {
  struct Text {
    const char* field;
    const std::string& value;
    const char* column;
    const char* caption;
  };
  // In the order of the form, so the focus goes to the first field that is wrong.
  check.Fits("Title", p.title, "individual", "title", "The title");
  check.Required("Forename", p.forenames, "your forename(s)");
  check.Required("Surname", p.surname, "your surname");
  for (const Text& t :
       {Text{"Forename", p.forenames, "forenames", "Forename(s)"}, Text{"Surname", p.surname, "surname", "The surname"},
        Text{"Salutation", p.salutation, "salutation", "The salutation"},
        Text{"Honours", p.honours, "honours", "Honours"}})
    check.Fits(t.field, t.value, "individual", t.column, t.caption);
  std::optional<Value> dob = check.BirthDate("DOB", p.dob);
  if (email_shown && check.Required("Email", p.email.address, "your e-mail address") &&
      check.Fits("Email", p.email.address, "email", "email_address", "The e-mail address"))
    check.Email("Email", p.email.address, "The e-mail address");
  if (check.Fits("NINumber", p.ni, "individual", "ni_number", "The NI number") && ni_changed)
    check.NiNumber("NINumber", p.ni);
  return dob;
}

bool SameDetails(const Person& a, const Person& b, const Value& a_dob, const std::optional<Value>& b_dob) {
  return a.title == b.title && a.forenames == b.forenames && a.surname == b.surname && a.salutation == b.salutation &&
         a.honours == b.honours && a.gender == b.gender && a.ni == b.ni && a.email.address == b.email.address &&
         b_dob && TextOf(a_dob) == TextOf(*b_dob);
}

// The receiving page: the individual row is written here, column by column, with the
// name forms that follow from the name. A stored NI number is locked: it stays as it is.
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
  p.gender = page.Field("Gender") == "M" || page.Field("Gender") == "F" ? page.Field("Gender") : std::string();
  if (stored->ni.empty()) p.ni = Trim(page.Field("NINumber"));
  const bool email_shown = page.Has("Email");
  if (email_shown) p.email.address = Trim(page.Field("Email"));
  const int32_t email_type = page.Number("EmailType");

  FormCheck check(page);
  const std::optional<Value> dob = CheckDetails(p, email_shown, p.ni != stored->ni, check);
  if (!check.ok()) return ShowDetails(page, p, check.Alert());
  const std::optional<Value> stored_dob = DateFromForm(stored->dob);
  if (SameDetails(*stored, p, stored_dob.value_or(Value::Null()), dob) &&
      (!email_shown || email_type <= 0 || email_type == stored->email.type || stored->email.ref == 0)) {
    return page.Redirect(PersonPath(person, "details"), "Nothing was changed.");
  }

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
       OrNull(p.honours), *dob, p.gender.empty() ? Value::Null() : Value(p.gender), OrNull(p.ni), OrNull(label),
       Value(person)});
  if (email_shown) StoreMainEmail(page, {kIndividual, person}, p.email.address, email_type);
  page.Redirect(PersonPath(person, "details"), "Your details are saved.");
}

// --- Telephone numbers -----------------------------------------------------------------

std::string NumberSuffix(int32_t ref) { return ref > 0 ? "_" + std::to_string(ref) : "_new"; }

// One form per number, each a telephone block of its own in a group named by the
// number, with a button that removes it; and one for a new number.
void ShowTelephones(Page& page, const Markup& notice) {
  const int32_t person = page.PathNumber();
  const std::optional<Person> p = LoadPerson(page, person);
  if (!p) return NotFound(page);
  Object address = page.Session("quillon.address");
  const std::string types = CodeList(page, "TELT");
  const Rows numbers = page.Query(
      "SELECT t.telephone_ref, t.type, t.std_code, t.number, l.lookup_full_desc FROM telephone t LEFT JOIN lookup l "
      "ON l.lookup_ref = t.type WHERE t.individual_ref = ? AND (t.valid_to IS NULL OR t.valid_to > getdate()) ORDER "
      "BY CASE WHEN t.main_number = 'Y' THEN 0 ELSE 1 END, t.telephone_ref",
      {Value(person)});
  const std::string action = PersonPath(person, "telephones");
  // One number's form: the library's telephone block under its reference.
  auto block = [&](int32_t ref, int32_t type, const std::string& is_main, const char* button) {
    Arguments args{Value(ref), Value::Boolean(ref == 0), Value(type),          Value(is_main), Value(types),
                   Value(""),  Value(NumberSuffix(ref)), Value::Boolean(false)};
    Data number;
    number.set("ref", std::to_string(ref));
    number.set("form", page.Library(page.Call(address, "BuildTelephone", args).ToText()).html());
    number.set("button", button);
    return number;
  };
  List stored;
  for (const Row& n : numbers) {
    Data number = block(n[0].ToLong(), n[1].IsNull() ? 0 : n[1].ToLong(), "", "Save this number");
    const std::string kind = TextOf(n[4]);
    const std::string shown = Trim(TextOf(n[2]) + " " + TextOf(n[3]));
    number.set("legend", (kind.empty() ? std::string("Number") : kind) + ": " + shown);
    number.set("removable", true);
    number.set("shown", shown);
    stored.push_back(number);
  }
  Data data;
  data.set("action", action);
  data.set("none", numbers.empty());
  data.set("numbers", stored);
  Data added = block(0, FirstOf(types), numbers.empty() ? "Y" : "", "Add this number");
  added.set("legend", "A new number");
  data.set("new", added);
  page.Show((p->label.empty() ? p->surname : p->label) + ": telephone numbers",
            MemberPage(page, person, "telephones", "telephones", data, notice));
}

// A number's boxes checked before it is stored: the number required and of the usual
// form, each part within its column.
bool CheckNumber(FormCheck& check, const std::string& field, const PostedNumber& posted, const std::string& ext_field,
                 const std::string& extension) {
  const std::string typed = Trim(posted.std + " " + posted.number);
  if (!check.Required(field, typed, "the number") || !check.Telephone(field, typed, "The number")) return false;
  if (!check.Fits(field, posted.std, "telephone", "std_code", "The dialling code", typed) ||
      !check.Fits(field, posted.number, "telephone", "number", "The number", typed)) {
    return false;
  }
  return check.Fits(ext_field, extension, "telephone", "extension", "The extension");
}

// Removing a number: it stops being current (valid_to now); its row stays. When it was
// the main number of its family (telephones or faxes), the next current one of the
// family becomes the main one.
void RemoveTelephone(Page& page, Owner owner, const StoredNumber& stored) {
  page.Execute(
      "UPDATE telephone SET valid_to = getdate() WHERE telephone_ref = ? AND " + std::string(owner.column) + " = ?",
      {Value(stored.ref), Value(owner.ref)});
  if (stored.main == "Y") {
    const std::string faxes = "," + TelephoneTypes(page, true) + ",";
    const bool fax = faxes.find("," + std::to_string(stored.type) + ",") != std::string::npos;
    const StoredNumber next = MainNumber(page, owner, fax);
    if (next.ref > 0 && next.main != "Y") {
      Object address = page.Session("quillon.address");
      StoreNumber(page, address, owner, next.ref, next.type, {next.std, next.number}, next.extension, "Y");
    }
  }
  page.Redirect(PersonPath(owner.ref, "telephones"),
                "The number " + Trim(stored.std + " " + stored.number) + " is removed.");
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
    if (page.Field("remove") == "Y") return RemoveTelephone(page, owner, stored);
  }
  const std::string suffix = NumberSuffix(ref);
  const PostedNumber posted = ReadPostedNumber(page, "Telephone", suffix, stored);
  const std::string extension = Trim(page.Field("TelephoneExt" + suffix));
  const std::string main = page.Field("main") == "Y" ? std::string("Y") : std::string();
  const int32_t type = page.Number("TelType");
  FormCheck check(page);
  if (!CheckNumber(check, "Telephone" + suffix, posted, "TelephoneExt" + suffix, extension)) {
    check.Keep("TelephoneExt" + suffix, extension);
    return ShowTelephones(page, check.Alert());
  }
  if (ref > 0 && posted.std == stored.std && posted.number == stored.number && extension == stored.extension &&
      type == stored.type && (main.empty() || stored.main == "Y")) {
    return page.Redirect(PersonPath(person, "telephones"), "Nothing was changed.");
  }
  Object address = page.Session("quillon.address");
  if (!StoreNumber(page, address, owner, ref, type, posted, extension, main)) {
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
  if (!form.IsEmpty()) data.set("form", page.Library(form.ToText()).html());
  page.Show((p->label.empty() ? p->surname : p->label) + ": complete your details",
            MemberPage(page, person, "complete", "complete", data, notice));
}

struct CompleteColumn {
  const char* field;
  const char* column;
  const char* caption;
};
constexpr CompleteColumn kCompleteColumns[] = {{"Title", "title", "The title"},
                                               {"Forename", "forenames", "Forename(s)"},
                                               {"Surname", "surname", "The surname"},
                                               {"salutation", "salutation", "The salutation"},
                                               {"NINumber", "ni_number", "The NI number"},
                                               {"Gender", "gender", "Gender"}};

// The quick form's filled-in fields checked: each text within its column, the e-mail
// address, the date of birth, the NI number and the telephone number in their forms.
void CheckComplete(const Page& page, FormCheck& check, const PostedNumber& number) {
  for (const CompleteColumn& c : kCompleteColumns)
    check.Fits(c.field, Trim(page.Field(c.field)), "individual", c.column, c.caption);
  const std::string email = Trim(page.Field("Email"));
  if (check.Fits("Email", email, "email", "email_address", "The e-mail address"))
    check.Email("Email", email, "The e-mail address");
  check.NiNumber("NINumber", Trim(page.Field("NINumber")));
  if (!number.number.empty() || !number.std.empty())
    CheckNumber(check, "Telephone", number, "TelephoneExt", Trim(page.Field("TelephoneExt")));
}

// Only what the quick form offered is stored: each posted field that is filled in. A
// form with nothing filled in stores nothing and says so.
void SaveComplete(Page& page) {
  const int32_t person = page.PathNumber();
  if (!LoadPerson(page, person)) return NotFound(page);
  const PostedNumber number = ReadPostedNumber(page, "Telephone", "", StoredNumber());
  FormCheck check(page);
  CheckComplete(page, check, number);
  const std::optional<Value> dob = check.BirthDate("DOB", page.Field("DOB"));
  if (!check.ok()) {
    // The quick form shows only what is missing, from the stored record: what was typed
    // goes back in as the page is sent (fragment_finish.h).
    for (const char* field : {"Title", "Forename", "Surname", "salutation", "NINumber", "Gender", "DOB", "Email",
                              "EmailType", "Telephone", "TelephoneExt", "TelephoneType"})
      check.Keep(field, page.Field(field));
    return ShowComplete(page, check.Alert());
  }

  std::string assignments;
  std::vector<Value> values;
  for (const CompleteColumn& c : kCompleteColumns) {
    const std::string value = Trim(page.Field(c.field));
    if (value.empty() || (std::string(c.column) == "gender" && value != "M" && value != "F")) continue;
    assignments += (assignments.empty() ? std::string() : std::string(", ")) + c.column + " = ?";
    values.emplace_back(value);
  }
  if (!dob->IsNull()) {
    assignments += (assignments.empty() ? std::string() : std::string(", ")) + "date_of_birth = ?";
    values.push_back(*dob);
  }
  const std::string email = Trim(page.Field("Email"));
  if (assignments.empty() && email.empty() && number.number.empty()) {
    return page.Redirect(PersonPath(person, "complete"), "Nothing was changed: no detail was filled in.");
  }
  if (!assignments.empty()) {
    values.emplace_back(person);
    page.Execute("UPDATE individual SET " + assignments + " WHERE individual_ref = ?", values);
  }
  const Owner owner{kIndividual, person};
  if (!email.empty()) StoreMainEmail(page, owner, email, page.Number("EmailType"));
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
