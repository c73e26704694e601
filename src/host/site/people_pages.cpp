// The members list and a person's address page: the address form of the library,
// posting back to a page that hands the fields to AmmendLocation.
#include "host/site/site.h"

namespace quillon::site {

namespace {

// Both joins are outer joins with the main_location and valid_to tests in the ON clause, so a
// person without a current main address is still listed, with a null display name that Html turns
// into an empty cell. Moved to a WHERE clause, those tests would drop such people from the list.
void ShowPeople(Page& page) {
  Rows people = page.Query(
      u"SELECT i.individual_ref, i.label_name, l.display_name FROM individual i LEFT JOIN individual_loc k ON "
      u"k.individual_ref = i.individual_ref AND k.main_location = 'Y' AND k.valid_to IS NULL LEFT JOIN location l ON "
      u"l.location_ref = k.location_ref ORDER BY i.surname, i.forenames");
  std::string body = page.TakeMessage() + "<table>\n";
  for (const Row& p : people) {
    const std::string ref = Utf8(p[0].ToText());
    body += "<tr><td><a href=\"/person/" + ref + "/address\">" + Html(p[1]) + "</a></td><td>" + Html(p[2]) +
            "</td><td><a href=\"/person/" + ref + "/details\">Details</a></td></tr>\n";
  }
  body += "</table>\n";
  page.Show("Members", body);
}

// The address page: the person's current main address in the library's form.
void ShowAddress(Page& page, const std::string& notice) {
  // PathNumber gives 0 for digits it cannot convert, so such a path ends in the 404 below unless a
  // person 0 is stored.
  const int32_t person = page.PathNumber();
  Rows names = page.Query(u"SELECT label_name FROM individual WHERE individual_ref = ?", {Variant(person)});
  if (names.empty()) {
    page.Show("Not found", Alert("There is no such member."), 404);
    return;
  }
  ObjectRef address = page.Session("quillon.address");
  Rows stored = page.Query(
      u"SELECT k.ind_loc_ref, k.type, k.differentiator, k.main_location, k.comments, l.display_name, l.address1, "
      u"l.address2, l.address3, l.town, l.county, l.postcode, l.country, l.country_ref FROM individual_loc k, "
      u"location l WHERE k.location_ref = l.location_ref AND k.individual_ref = ? AND k.valid_to IS NULL ORDER BY "
      u"k.main_location DESC, k.ind_loc_ref",
      {Variant(person)});
  // The query sorts a link marked Y ahead of one marked N, then by lowest ind_loc_ref, and only
  // the first row is used. Without a current address, 14 nulls stand in, one for each selected
  // column, so row[0] to row[13] stay valid and the form opens blank. A column added to the SELECT
  // needs the 14 raised too.
  Row row = stored.empty() ? Row(14, Variant::Null()) : stored[0];
  Text types;
  for (const Row& t : page.Query(u"SELECT l.lookup_ref FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = "
                                 u"lt.lookup_type_ref AND lt.lookup_type_code = 'LOCT' ORDER BY l.lookup_ref")) {
    // The comma is added only before a second or later reference: 3, 7 and 9 become "3,7,9".
    types += (types.empty() ? Text() : Text(u",")) + t[0].ToText();
  }
  // A stored address keeps its own type. Otherwise the first reference in the list is taken, so
  // "3,7,9" gives 3, and an empty list gives 0.
  const int32_t default_type =
      row[1].IsNull() ? (types.empty() ? 0 : Variant(Split(types, u",")[0]).ToLong()) : row[1].ToLong();
  // Every field shown; town and postcode mandatory besides the first address line.
  host::Arguments args{Variant(static_cast<int16_t>(4092)),
                       Variant(static_cast<int16_t>(64 | 512)),
                       Variant(TextOf(row[5])),
                       Variant(TextOf(row[2])),
                       Variant(TextOf(row[6])),
                       Variant(TextOf(row[7])),
                       Variant(TextOf(row[8])),
                       Variant(TextOf(row[9])),
                       Variant(TextOf(row[10])),
                       Variant(TextOf(row[11])),
                       Variant(TextOf(row[12])),
                       Variant(TextOf(row[13])),
                       Variant(default_type),
                       Variant(types),
                       Variant(TextOf(row[3])),
                       Variant(kTrue),
                       Variant(u"INDIVIDUAL"),
                       Variant(person),
                       Variant(row[0].IsNull() ? 0 : row[0].ToLong()),
                       Variant(u""),
                       Variant(TextOf(row[4])),
                       Variant(u"")};
  // Arguments are matched by position, so the list above must follow the order of BuildAddress's
  // parameters. Values the method changes are written back into args, which is not read again
  // here.
  const Text form = page.Call(address, "BuildAddress", args).ToText();
  const std::string action = "/person/" + std::to_string(person) + "/address";
  std::string body = page.TakeMessage() + notice;
  body += page.FormOpen(action) + "<table>\n" + Utf8(form) +
          "</table>\n<p><input type=\"submit\" value=\"Save address\"></p>\n</form>\n";
  // Layout inserts the title as it is, so the name has to be escaped here.
  page.Show(Html(names[0][0]) + ": address", body);
}

// The receiving page: the posted fields go to AmmendLocation, with the form's own
// validation list.
void SaveAddress(Page& page) {
  // LastError and LastSql are read back from this object after the save, so all three calls must
  // use the same one.
  ObjectRef address = page.Session("quillon.address");
  // A field that was not posted gives empty text here, and 0 through number below, so it is passed
  // on as a blank value instead of stopping the save.
  auto field = [&](const char* name) { return Variant(page.Field(name)); };
  auto number = [&](const char* name) { return Variant(page.Number(name)); };
  host::Arguments args{field("EntityType"),
                       number("SysRef"),
                       number("LocRef"),
                       field("DisplayName"),
                       field("Differentiator"),
                       field("Add1"),
                       field("Add2"),
                       field("Add3"),
                       field("Town"),
                       field("County"),
                       field("Postcode"),
                       field("Country"),
                       number("Cref"),
                       field("main_loc"),
                       number("LocType"),
                       field("AddValidate"),
                       Variant(kFalse),
                       Variant(kFalse),
                       Variant(static_cast<int32_t>(0)),
                       Variant(static_cast<int32_t>(0)),
                       Variant(static_cast<int32_t>(0)),
                       Variant(static_cast<int32_t>(0)),
                       field("Comm"),
                       Variant(u"")};
  std::string notice;
  try {
    const int32_t result = page.Call(address, "AmmendLocation", args).ToLong();
    const Text last_error = page.Get(address, "LastError").ToText();
    const Text last_sql = page.Get(address, "LastSql").ToText();
    // A result of -1 means the address was refused, with the reasons in LastError; 0 means nothing
    // differed; any other value is shown as the link's reference.
    if (result == -1) {
      // The messages come as "|message|message": one line each.
      std::string lines;
      for (const Text& message : Split(last_error, u"|")) {
        // The leading bar produces an empty first piece, which is skipped. Each message is escaped
        // separately so that the line breaks between them remain markup.
        if (!message.empty()) lines += (lines.empty() ? "" : "<br>") + Html(message);
      }
      notice = Alert(lines);
    } else if (result == 0) {
      notice = Notice("Nothing to change: the address on record is the one submitted.");
    } else {
      notice = Notice("Address saved (link " + std::to_string(result) + ").");
    }
    if (page.site.debug) {
      notice += "<div class=\"note\"><b>LastError</b><pre>" + Html(last_error) + "</pre><b>LastSql</b><pre>" +
                Html(last_sql) + "</pre></div>\n";
    }
  } catch (const Error& e) {
    // Only an Error becomes a notice on the form; any other exception passes on to the handler
    // wrapper, which answers with the 500 page.
    notice = Alert("The address could not be saved: " + DescribeError(e));
  }
  // The form is rebuilt from the database whatever the outcome, so it shows what is stored now.
  ShowAddress(page, notice);
}

}  // namespace

void MountPeoplePages(Routes& routes) {
  routes.Get("/", ShowPeople);
  // Only digits match the group, which is the part PathNumber converts. The POST route uses the
  // same path because the form posts back to its own address.
  routes.Get(R"(/person/(\d+)/address)", [](Page& page) { ShowAddress(page, std::string()); });
  routes.Post(R"(/person/(\d+)/address)", SaveAddress);
}

}  // namespace quillon::site
