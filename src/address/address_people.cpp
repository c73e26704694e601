// People and organisations: an individual with its name forms and member row, an
// organisation with its member row, and a contact (a person's role at an
// organisation) with the main-contact and main-organisation markers. Each is one
// transaction: the row with its member row, or the markers with the contact.
#include "address/address.h"
#include "address/location_rules.h"
#include "address/record_writes.h"
#include "general/database.h"

namespace quillon {

using location_rules::AsGivenOrNull;
using location_rules::DateValue;
using location_rules::NumberOrNull;

namespace {

const Text kMaleTitles = u"MR|SIR|LORD|MASTER|MR.|";
const Text kFemaleTitles = u"MRS|MISS|MADAM|LADY|MS|MISS.|MRS.|MS.|";

// A contact is current when it started before now (or has no start) and has not ended
// before now (or has no end), by the server's clock.
const Text kCurrentContact =
    u"(valid_from IS NULL OR valid_from < getdate()) AND (valid_to IS NULL OR valid_to >= getdate())";

Variant YesOrNull(const Text& marker) { return marker == u"Y" ? Variant(u"Y") : Variant::Null(); }

// A name form computed when the name condition holds is stored as computed, the empty
// text included; without the condition there is none (NULL).
Variant NameForm(bool named, const Text& computed) { return named ? Variant(computed) : Variant::Null(); }

// Inserts the owner's row and its member row with the account name, in one
// transaction. LastSql is the last statement run; the result the new owner reference,
// or 0 (with the cause in LastError) when the owner's row was not stored.
int32_t InsertWithMember(address& self, const Text& insert, const Parameters& values, const char16_t* owner_key,
                         const Variant& account_name) {
  return record_writes::AllOrNothing(self, 0, [&] {
    const int32_t owner = record_writes::InsertRow(self, insert, values);
    self.LastSql = RenderSql(insert, values);
    const Text member = u"INSERT INTO member (" + Text(owner_key) + u", account_name) VALUES (?, ?)";
    const Parameters member_values{Variant(owner), account_name};
    ExecuteSql(member, member_values);
    self.LastSql = RenderSql(member, member_values);
    return owner;
  });
}

}  // namespace

int32_t address::AddIndividual(Text& Title, Text& Forenames, Text& Surname, Text& Gender, Text& DateOfBirth,
                               Text& Honours, int32_t& Status, Text& Comments, Text& PreviousSurname, Text& Overseas,
                               Text& ExlcudeDirectMailing, int32_t& IndividualType, Text& NINumber,
                               Text& ConectionString, Text& Salutation) {
  AdoptConnectionString(ConectionString);
  if (Gender.empty() && !Title.empty()) {
    const Text title = UpperCase(Title) + u"|";
    if (Contains(kMaleTitles, title)) Gender = u"M";
    if (Contains(kFemaleTitles, title)) Gender = u"F";
  }
  Text initials = GetInitials(Forenames);
  const bool named = !(Title.empty() && Honours.empty() && Surname.empty() && initials.empty());
  Text none;
  Text known_as, salutation, label_name;
  if (named) {
    known_as = GetKnownAsName(Title, Surname, Forenames, Honours, initials, none);
    if (Salutation.empty()) salutation = GetSalutationName(Title, Surname, Forenames, Honours, initials, none);
    label_name = GetLabelName(Title, Surname, Forenames, Honours, initials, none);
  }
  const Text insert =
      u"INSERT INTO individual (individual_status, title, forenames, initials, surname, honours, known_as, salutation, "
      u"label_name, date_of_birth, gender, comments, previous_surname, overseas, exclude_direct_m, type, ni_number) "
      u"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  const Parameters values{NumberOrNull(Status),
                          AsGivenOrNull(Title),
                          AsGivenOrNull(Forenames),
                          Forenames.empty() ? Variant::Null() : AsGivenOrNull(initials),
                          AsGivenOrNull(Surname),
                          AsGivenOrNull(Honours),
                          NameForm(named, known_as),
                          Salutation.empty() ? NameForm(named, salutation) : Variant(Salutation),
                          NameForm(named, label_name),
                          AsGivenOrNull(DateOfBirth),
                          AsGivenOrNull(Gender),
                          AsGivenOrNull(Comments),
                          AsGivenOrNull(PreviousSurname),
                          AsGivenOrNull(Overseas),
                          AsGivenOrNull(ExlcudeDirectMailing),
                          NumberOrNull(IndividualType),
                          AsGivenOrNull(NINumber)};
  return InsertWithMember(*this, insert, values, u"individual_ref", NameForm(named, label_name));
}

int32_t address::AddOrganisation(Text& CompanyName, Text& TradingName, Text& labelname, int32_t& OrganisationType,
                                 int32_t& OrganisationStatus, Text& Comments, Text& Overseas, Text& HeadOffice,
                                 Text& ExcludeDirectM, Text& connectionString) {
  AdoptConnectionString(connectionString);
  const Text label = labelname.empty() ? CompanyName : labelname;
  const Text insert =
      u"INSERT INTO organisation (type, company_name, trading_as, label_name, overseas, head_office, comments, "
      u"status, exclude_direct_m) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
  const Parameters values{NumberOrNull(OrganisationType),
                          AsGivenOrNull(CompanyName),
                          AsGivenOrNull(TradingName.empty() ? CompanyName : TradingName),
                          AsGivenOrNull(label),
                          YesOrNull(Overseas),
                          YesOrNull(HeadOffice),
                          AsGivenOrNull(Comments),
                          NumberOrNull(OrganisationStatus),
                          YesOrNull(ExcludeDirectM)};
  return InsertWithMember(*this, insert, values, u"organisation_ref", AsGivenOrNull(label));
}

int32_t address::AddContact(int32_t& organisationRef, int32_t& individualRef, Text& DisplayName, Text& JobTitle,
                            int32_t& ContactStatus, int32_t& ContactType, Text& ValidFrom, Text& ValidTo,
                            Text& MainContact, Text& MainOrganisation, Text& ExcludeDirectM, int16_t& Rank,
                            Text& connectionString) {
  AdoptConnectionString(connectionString);
  // The markers are counted, cleared and the contact inserted in one transaction: a
  // contact that is not stored leaves every marker as it was.
  const record_writes::Passed passed(MainContact, MainOrganisation, DisplayName);
  return record_writes::AllOrNothing(*this, 0, [&] {
    passed.Restore();
    // Both owners are locked before their markers are counted (the person first, as every
    // writer locks them), so that no other writer moves a marker in between.
    if (individualRef > 0) LockRowForUpdate(u"individual", u"individual_ref", individualRef);
    if (organisationRef > 0) LockRowForUpdate(u"organisation", u"organisation_ref", organisationRef);
    // Without a current main contact (or main organisation) the new contact becomes it.
    struct Marker {
      const char16_t* column;
      const char16_t* owner_column;
      int32_t owner;
      Text& value;
    } markers[] = {{u"main_contact", u"organisation_ref", organisationRef, MainContact},
                   {u"main_organisation", u"individual_ref", individualRef, MainOrganisation}};
    for (auto& m : markers) {
      const Variant current = LookupValue(u"SELECT count(*) FROM contact WHERE " + Text(m.owner_column) + u" = ? AND " +
                                              m.column + u" = 'Y' AND " + kCurrentContact,
                                          {Variant(m.owner)});
      if (current.ToLong() == 0 && UpperCase(m.value) != u"Y") m.value = u"Y";
    }
    // The new marker is the only one: earlier ones go, current or not (the individual's first).
    for (auto* m : {&markers[1], &markers[0]}) {
      if (UpperCase(m->value) != u"Y") continue;
      ExecuteSql(u"UPDATE contact SET " + Text(m->column) + u" = NULL WHERE " + m->owner_column + u" = ? AND " +
                     m->column + u" = 'Y'",
                 {Variant(m->owner)});
    }
    if (DisplayName.empty()) {
      const Variant label =
          LookupValue(u"SELECT label_name FROM individual WHERE individual_ref = ?", {Variant(individualRef)});
      if (!IsNotFound(label)) DisplayName = label.ToText();
    }
    Text markers_sql = u"?, ?, ?, ?, ?, ?";
    Parameters values{NumberOrNull(organisationRef), NumberOrNull(individualRef), AsGivenOrNull(JobTitle),
                      AsGivenOrNull(DisplayName),    NumberOrNull(ContactStatus), NumberOrNull(ContactType)};
    values.reserve(12);
    markers_sql += u", " + DateValue(ValidFrom, values);
    markers_sql += u", " + DateValue(ValidTo, values);
    markers_sql += u", ?, ?, ?, ?";
    values.push_back(YesOrNull(UpperCase(MainContact)));
    values.push_back(YesOrNull(UpperCase(MainOrganisation)));
    values.emplace_back(ExcludeDirectM == u"Y" ? u"Y" : u"N");
    values.emplace_back(Rank);
    const Text insert =
        u"INSERT INTO contact (organisation_ref, individual_ref, job_title, display_name, contact_status, type, "
        u"valid_from, valid_to, main_contact, main_organisation, exclude_direct_m, rank) VALUES (" +
        markers_sql + u")";
    const int32_t contact = record_writes::InsertRow(*this, insert, values);
    LastSql = RenderSql(insert, values);
    return contact;
  });
}

}  // namespace quillon
