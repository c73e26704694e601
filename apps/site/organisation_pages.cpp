// The organisations list and an organisation's details page: the library's
// organisation form, written back to the organisation row by this page, with its main
// e-mail address and its main telephone and fax numbers.
#include <optional>
#include <utility>
#include <vector>

#include "site/contact_records.h"
#include "site/list_search.h"
#include "site/site.h"

namespace quillon::site {

namespace {

// Paired with the organisation's ref in an Owner, this tells the shared contact functions whose
// e-mail address and numbers to read or store.
constexpr char kOrganisation[] = "organisation_ref";

// Type, telephone, fax, parent, status and head count besides the name; the name and
// the type are mandatory; the head count is open for editing (read-only bit 1024).
constexpr int16_t kRows = 2 | 16 | 32 | 64 | 2048 | 4096;
constexpr int16_t kMandatory = 2 | 128;
constexpr int16_t kReadOnly = 1024;

void ShowList(Page& page) { ShowOrganisationList(page); }

// Holds either the stored organisation or, during a save, a copy overlaid with what was posted. A
// ref of 0 stands for none.
struct Organisation {
  std::string name, parent, type, status;
  int32_t parent_ref = 0, type_ref = 0, status_ref = 0, head_count = 0;
  StoredEmail email;
  StoredNumber telephone, fax;
};

// The left joins keep an organisation that has no parent, type or status; their texts and refs are
// then null. An empty result means that there is no such organisation, which both callers answer
// with NotFound.
std::optional<Organisation> Load(const Page& page, int32_t ref) {
  const Rows rows = page.Query(
      "SELECT o.company_name, p.company_name, o.parent_ref, t.lookup_full_desc, o.type, s.lookup_full_desc, "
      "o.status, o.head_count FROM organisation o LEFT JOIN organisation p ON p.organisation_ref = o.parent_ref "
      "LEFT JOIN lookup t ON t.lookup_ref = o.type LEFT JOIN lookup s ON s.lookup_ref = o.status WHERE "
      "o.organisation_ref = ?",
      {Value(ref)});
  if (rows.empty()) return std::nullopt;
  const Row& r = rows[0];
  auto number = [](const Value& v) { return v.IsNull() ? 0 : v.ToLong(); };
  const Owner owner{kOrganisation, ref};
  // The values follow the order of the struct's members, texts before refs, while the query
  // selects each text next to its ref. That is why the columns are taken as 0, 1, 3, 5 and then 2,
  // 4, 6, 7.
  return Organisation{TextOf(r[0]),
                      TextOf(r[1]),
                      TextOf(r[3]),
                      TextOf(r[5]),
                      number(r[2]),
                      number(r[4]),
                      number(r[6]),
                      number(r[7]),
                      MainEmail(page, owner),
                      MainNumber(page, owner, false),
                      MainNumber(page, owner, true)};
}

void NotFound(Page& page) { page.Show("Not found", Alert("There is no such organisation."), 404); }

// Must agree with the route pattern in MountOrganisationsPages, as both the form's action and the
// redirects after a save use it.
std::string Path(int32_t ref) { return "/organisation/" + std::to_string(ref); }

// The form holds `o` (what was typed, on a refused save); the page is headed by the
// organisation's stored name, `heading`, which a refused save has not changed.
void ShowOrganisation(Page& page, const Organisation& o, const Markup& notice, const std::string& heading) {
  const int32_t ref = page.PathNumber();
  Object address = page.Session("quillon.address");
  const std::string email_types = CodeList(page, "EMLT");
  const std::string telephone_types = TelephoneTypes(page, false);
  const std::string fax_types = TelephoneTypes(page, true);
  // With no stored type, the form starts on the first type of the list. The posted type can
  // therefore differ from the stored one although nobody chose it, which the tests for changes in
  // SaveOrganisation have to allow for.
  auto or_first = [](int32_t type, const std::string& list) { return type > 0 ? type : FirstOf(list); };
  // BuildCompany takes its arguments by position, so the order of this list must not change.
  Arguments args{Value(kRows),
                 Value(kMandatory),
                 Value::Boolean(true),
                 Value(""),
                 Value(o.name),
                 Value(o.email.address),
                 Value(o.telephone.std),
                 Value(o.telephone.number),
                 Value(o.telephone.extension),
                 Value(o.fax.std),
                 Value(o.fax.number),
                 Value(o.fax.extension),
                 Value(kReadOnly),
                 Value::Boolean(false),
                 Value(or_first(o.email.type, email_types)),
                 Value(email_types),
                 Value(or_first(o.telephone.type, telephone_types)),
                 Value(telephone_types),
                 Value(or_first(o.fax.type, fax_types)),
                 Value(fax_types),
                 Value::Boolean(false),
                 Value(o.parent),
                 Value(o.parent_ref),
                 Value(o.type),
                 Value(CodeList(page, "ORGT")),
                 Value(o.type_ref),
                 Value(o.status),
                 Value(CodeList(page, "ORGS")),
                 Value(o.status_ref),
                 Value(""),
                 Value(static_cast<int32_t>(o.parent_ref > 0 ? 1 : 0)),
                 Value(o.head_count)};
  const std::string form = page.Call(address, "BuildCompany", args).ToText();
  Data data;
  data.set("notice", (page.TakeMessage() + notice).html());
  data.set("action", Path(ref));
  data.set("form", page.Library(form).html());
  page.Show(heading.empty() ? std::string("Organisation") : heading, page.Render("organisation", data));
}

// A family of the organisation's numbers (telephone or fax) as posted.
struct PostedFamily {
  std::string id;  // "Telephone" or "Fax", the prefix of its fields
  // Points into the Organisation given to ReadFamilies, which must outlive the families and keep
  // its numbers as they were stored.
  const StoredNumber* stored;
  PostedNumber posted;
  std::string extension;
  bool changed = false;
};

// A family whose main field was not posted is left out altogether, so its stored number is neither
// checked nor written.
std::vector<PostedFamily> ReadFamilies(const Page& page, const Organisation& o) {
  std::vector<PostedFamily> families;
  for (const auto& [id, stored] : {std::pair<std::string, const StoredNumber*>{"Telephone", &o.telephone},
                                   std::pair<std::string, const StoredNumber*>{"Fax", &o.fax}}) {
    if (!page.Has(id)) continue;
    // "Blank" marks an extension that the form did not post, as distinct from one posted empty. It
    // is not compared or checked, and is handed on to StoreNumber as it is.
    PostedFamily f{id, stored, ReadPostedNumber(page, id, "", *stored),
                   page.Has(id + "Ext") ? Trim(page.Field(id + "Ext")) : std::string("Blank")};
    // A difference in the code, number, extension or type is enough. A family with no number can
    // still be marked as changed through its preselected type, so the code that uses this also
    // looks at whether a number was typed.
    f.changed = f.posted.std != stored->std || f.posted.number != stored->number ||
                (f.extension != "Blank" && f.extension != stored->extension) ||
                page.Number(id + "Type") != stored->type;
    families.push_back(f);
  }
  return families;
}

// The posted organisation checked before anything is stored: the name required and
// within its column, the e-mail address by the library's rule, the head count a whole
// number, each number of the usual form and within its columns.
void CheckOrganisation(const Page& page, const Organisation& o, const std::vector<PostedFamily>& families,
                       FormCheck& check) {
  // The length is checked only once the name is known to be there.
  if (check.Required("CompanyName", o.name, "the organisation's name"))
    check.Fits("CompanyName", o.name, "organisation", "company_name", "The name");
  const std::string email = Trim(page.Field("Email"));
  if (page.Has("Email") && check.Fits("Email", email, "email", "email_address", "The e-mail address"))
    check.Email("Email", email, "The e-mail address");
  for (const PostedFamily& f : families) {
    // The code and number are checked as one text: 01423 and 500600 become "01423 500600". Without
    // a code, the trim removes the leading space.
    const std::string typed = Trim(f.posted.std + " " + f.posted.number);
    const std::string caption = f.id == "Fax" ? "The fax number" : "The telephone number";
    // An unchanged number is not checked again, so an old one that breaks today's rules does not
    // stop the other fields from being saved.
    if (!f.changed || typed.empty()) continue;
    // The checks stop at the first that fails, so the widths of the columns are tested only for a
    // number of the usual form.
    check.Telephone(f.id, typed, caption) &&
        check.Fits(f.id, f.posted.std, "telephone", "std_code", "The dialling code", typed) &&
        check.Fits(f.id, f.posted.number, "telephone", "number", caption, typed);
    if (f.extension != "Blank") check.Fits(f.id + "Ext", f.extension, "telephone", "extension", "The extension");
    check.Keep(f.id, typed);
    if (f.extension != "Blank") check.Keep(f.id + "Ext", f.extension);
  }
}

// The receiving page: the organisation row is written here; its e-mail address here
// too; its numbers through the library.
void SaveOrganisation(Page& page) {
  // Everything is read and checked before the first write, so a refused save leaves the database
  // as it was.
  const int32_t ref = page.PathNumber();
  const std::optional<Organisation> stored = Load(page, ref);
  if (!stored) return NotFound(page);
  // Starting from a copy of the stored values means that optional fields the form did not post
  // keep what they had. The parent is not read from the post and is not in the UPDATE, so it stays
  // as stored.
  Organisation o = *stored;
  o.name = Trim(page.Field("CompanyName"));
  if (page.Has("OrgType")) o.type_ref = page.Number("OrgType");
  if (page.Has("OrgStatus")) o.status_ref = page.Number("OrgStatus");
  if (page.Has("Email")) o.email.address = Trim(page.Field("Email"));
  // The families are compared with the numbers in o, which are still the stored ones because the
  // fields read above do not touch them.
  const std::vector<PostedFamily> families = ReadFamilies(page, o);
  FormCheck check(page);
  if (page.Has("oHeadCount")) {
    const std::optional<int32_t> count = check.Count("oHeadCount", page.Field("oHeadCount"), "The head count");
    // A count that is refused leaves the stored head count in o.
    if (count) o.head_count = *count;
  }
  CheckOrganisation(page, o, families, check);
  if (!check.ok()) return ShowOrganisation(page, o, check.Alert(), stored->name);

  const Owner owner{kOrganisation, ref};
  // A different e-mail type counts only when there is an address, since the form preselects a type
  // even where none is stored.
  bool changed = o.name != stored->name || o.type_ref != stored->type_ref || o.status_ref != stored->status_ref ||
                 o.head_count != stored->head_count || o.email.address != stored->email.address ||
                 (page.Has("Email") && !o.email.address.empty() && page.Number("EmailType") != stored->email.type);
  // This is the same condition as in the storing loop below: a number left empty is not stored, so
  // it does not count as a change either.
  for (const PostedFamily& f : families) changed = changed || (f.changed && !f.posted.number.empty());
  if (!changed) return page.Redirect(Path(ref), "Nothing was changed.");

  // A type or status of 0 is written as null, which Load turns back into 0.
  page.Execute(
      "UPDATE organisation SET company_name = ?, type = ?, status = ?, head_count = ? WHERE "
      "organisation_ref = ?",
      {Value(o.name), o.type_ref > 0 ? Value(o.type_ref) : Value::Null(),
       o.status_ref > 0 ? Value(o.status_ref) : Value::Null(), Value(o.head_count), Value(ref)});
  // The address is passed on even when it is empty, but not when the form had no such field.
  if (page.Has("Email")) StoreMainEmail(page, owner, o.email.address, page.Number("EmailType"));

  Object address = page.Session("quillon.address");
  for (const PostedFamily& f : families) {
    if (f.posted.number.empty() || !f.changed) continue;
    // The last argument is "Y" only for a family with no stored number yet; for an existing one,
    // known by its ref, it is empty.
    if (!StoreNumber(page, address, owner, f.stored->ref, page.Number(f.id + "Type"), f.posted, f.extension,
                     f.stored->ref > 0 ? std::string() : std::string("Y"))) {
      // The UPDATE has already run by now, so the page is headed by the new name and not by the
      // one loaded at the start.
      return ShowOrganisation(page, o, Alert("The " + f.id + " number could not be stored."), o.name);
    }
  }
  // The redirect makes the browser load the page afresh with GET, so what it shows is read back
  // from the database.
  page.Redirect(Path(ref), "The organisation is saved.");
}

}  // namespace

// The digits captured by the two organisation patterns are what PathNumber returns to the
// handlers, so a path without a number does not reach them.
void MountOrganisationsPages(Routes& routes) {
  routes.Get("/organisations", ShowList);
  routes.Get(R"(/organisation/(\d+))", [](Page& page) {
    const std::optional<Organisation> o = Load(page, page.PathNumber());
    if (!o) return NotFound(page);
    ShowOrganisation(page, *o, Markup(), o->name);
  });
  routes.PostOnce(R"(/organisation/(\d+))", SaveOrganisation);
}

}  // namespace quillon::site
