// The organisations list and an organisation's details page: the library's
// organisation form, written back to the organisation row by this page, with its main
// e-mail address and its main telephone and fax numbers.
#include <optional>

#include "site/contact_records.h"
#include "site/site.h"

namespace quillon::site {

namespace {

constexpr char kOrganisation[] = "organisation_ref";

// Type, telephone, fax, parent, status and head count besides the name; the name and
// the type are mandatory; the head count is open for editing (read-only bit 1024).
constexpr int16_t kRows = 2 | 16 | 32 | 64 | 2048 | 4096;
constexpr int16_t kMandatory = 2 | 128;
constexpr int16_t kReadOnly = 1024;

void ShowList(Page& page) {
  const Rows rows = page.Query(
      "SELECT o.organisation_ref, o.company_name, p.company_name, t.lookup_full_desc, s.lookup_full_desc FROM "
      "organisation o LEFT JOIN organisation p ON p.organisation_ref = o.parent_ref LEFT JOIN lookup t ON "
      "t.lookup_ref = o.type LEFT JOIN lookup s ON s.lookup_ref = o.status ORDER BY o.company_name");
  List list;
  for (const Row& r : rows) {
    Data organisation;
    organisation.set("ref", r[0].ToText());
    organisation.set("name", TextOf(r[1]));
    organisation.set("parent", TextOf(r[2]));
    organisation.set("type", TextOf(r[3]));
    organisation.set("status", TextOf(r[4]));
    list.push_back(organisation);
  }
  Data data;
  data.set("message", page.TakeMessage().html());
  data.set("organisations", list);
  page.Show("Organisations", page.Render("organisations", data));
}

struct Organisation {
  std::string name, parent, type, status;
  int32_t parent_ref = 0, type_ref = 0, status_ref = 0, head_count = 0;
  StoredEmail email;
  StoredNumber telephone, fax;
};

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

std::string Path(int32_t ref) { return "/organisation/" + std::to_string(ref); }

void ShowOrganisation(Page& page, const Organisation& o, const Markup& notice) {
  const int32_t ref = page.PathNumber();
  Object address = page.Session("quillon.address");
  const std::string email_types = CodeList(page, "EMLT");
  const std::string telephone_types = TelephoneTypes(page, false);
  const std::string fax_types = TelephoneTypes(page, true);
  auto or_first = [](int32_t type, const std::string& list) { return type > 0 ? type : FirstOf(list); };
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
  data.set("form", Markup::FromLibrary(form).html());
  page.Show(o.name, page.Render("organisation", data));
}

// The receiving page: the organisation row is written here; its e-mail address here
// too; its numbers through the library.
void SaveOrganisation(Page& page) {
  const int32_t ref = page.PathNumber();
  const std::optional<Organisation> stored = Load(page, ref);
  if (!stored) return NotFound(page);
  Organisation o = *stored;
  o.name = Trim(page.Field("CompanyName"));
  if (page.Has("OrgType")) o.type_ref = page.Number("OrgType");
  if (page.Has("OrgStatus")) o.status_ref = page.Number("OrgStatus");
  if (page.Has("oHeadCount")) o.head_count = page.Number("oHeadCount");
  if (o.name.empty()) return ShowOrganisation(page, o, Alert("Please enter the organisation's name."));

  page.Execute(
      "UPDATE organisation SET company_name = ?, type = ?, status = ?, head_count = ? WHERE "
      "organisation_ref = ?",
      {Value(o.name), o.type_ref > 0 ? Value(o.type_ref) : Value::Null(),
       o.status_ref > 0 ? Value(o.status_ref) : Value::Null(), Value(o.head_count), Value(ref)});
  const Owner owner{kOrganisation, ref};
  if (page.Has("Email")) StoreMainEmail(page, owner, Trim(page.Field("Email")), page.Number("EmailType"));

  Object address = page.Session("quillon.address");
  struct Family {
    const char* id;
    const StoredNumber& stored;
  };
  for (const Family& f : {Family{"Telephone", o.telephone}, Family{"Fax", o.fax}}) {
    const std::string id = f.id;
    if (!page.Has(id)) continue;
    const PostedNumber posted = ReadPostedNumber(page, id, "", f.stored);
    const std::string extension = page.Has(id + "Ext") ? Trim(page.Field(id + "Ext")) : std::string("Blank");
    const bool changed = posted.std != f.stored.std || posted.number != f.stored.number ||
                         (extension != "Blank" && extension != f.stored.extension) ||
                         page.Number(id + "Type") != f.stored.type;
    if (posted.number.empty() || !changed) continue;
    if (!StoreNumber(page, address, owner, f.stored.ref, page.Number(id + "Type"), posted, extension,
                     f.stored.ref > 0 ? std::string() : std::string("Y"))) {
      return ShowOrganisation(page, o, Alert("The " + id + " number could not be stored."));
    }
  }
  page.Redirect(Path(ref), "The organisation is saved.");
}

}  // namespace

void MountOrganisationsPages(Routes& routes) {
  routes.Get("/organisations", ShowList);
  routes.Get(R"(/organisation/(\d+))", [](Page& page) {
    const std::optional<Organisation> o = Load(page, page.PathNumber());
    if (!o) return NotFound(page);
    ShowOrganisation(page, *o, Markup());
  });
  routes.PostOnce(R"(/organisation/(\d+))", SaveOrganisation);
}

}  // namespace quillon::site
