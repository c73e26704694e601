// Locations and their links: storing a new address for an owner (Insert), linking an
// existing location to another owner (Create), and rewriting a stored address and its
// link (Update). Each group is one algorithm over the three owner kinds, and each
// call is one transaction: it stores everything or nothing.
#include "address/address.h"
#include "address/location_rules.h"
#include "address/owner_kinds.h"
#include "address/record_writes.h"
#include "general/database.h"
#include "general/diagnostics.h"

namespace quillon {

using address_owner::OwnerKind;
using namespace location_rules;

namespace {

// Eleven columns and eleven placeholders, in the order in which LocationColumns lists its values.
// The two are matched by position alone, so a column added or moved here must be added or moved
// there and in the UPDATE of UpdateOwnerAddress.
const Text kLocationInsert =
    u"INSERT INTO location (display_name, address1, address2, address3, town, county, postcode, country, "
    u"country_ref, region1, region2) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Display name and country name as the write uses them, handed back to the caller.
void CompleteNames(address& self, LocationInput& in) {
  // A display name is built only when none was given. A country reference above 0 overrides the
  // country text, even with empty text when the lookup has no such row; with reference 0 the given
  // text stands.
  if (in.Display.empty()) in.Display = self.DisplayAddressName(in.Address1, in.Town, in.County);
  if (in.CountryRef > 0) in.Country = CountryName(in.CountryRef);
}

// The statements of an update, sent as one batch.
struct Batch {
  Text sql;
  Parameters values;
  // Placeholders are bound by position across the whole batch, so a statement and its values have
  // to be added together, in the order they are to run.
  void Add(const Text& statement, const Parameters& params) {
    if (!sql.empty()) sql += u"\r\n";
    sql += statement;
    values.insert(values.end(), params.begin(), params.end());
  }
};

// An owner of 0 means that none is known; UpdateOwnerAddress then skips the steps that touch the
// owner's other links or members.
struct UpdateTarget {
  int32_t owner = 0;
  int32_t location = 0;
};

// The owner and the location an update works on.
UpdateTarget FindUpdateTarget(address& self, const OwnerKind& kind, int32_t LocationRef, int32_t link_ref) {
  const Text table = kind.link_table, link_key = kind.link_key, owner_key = kind.owner_key;
  UpdateTarget target;
  if (kind.location_by_link) {
    // The location is the one the link row names; both lookups run whatever the link.
    const Text owner_sql = u"SELECT " + owner_key + u" FROM " + table + u" WHERE " + link_key + u" = ?";
    // LastSql is set before each lookup runs, so it already names the statement if the lookup
    // throws.
    self.LastSql = RenderSql(owner_sql, {Variant(link_ref)});
    target.owner = LookupValue(owner_sql, {Variant(link_ref)}).ToLong();
    const Text location_sql = u"SELECT location_ref FROM " + table + u" WHERE " + link_key + u" = ?";
    self.LastSql = RenderSql(location_sql, {Variant(link_ref)});
    const Variant location = LookupValue(location_sql, {Variant(link_ref)});
    // Without a link row there is no location to update. Throwing here, before any row is written,
    // keeps the update from going on with a location that was never found.
    if (IsNotFound(location)) {
      throw Error(errors::kNoCurrentRecord,
                  u"There is no contact link " + DecimalText(link_ref) + u": the address was not changed");
    }
    target.location = location.ToLong();
    return target;
  }
  target.location = LocationRef;
  // With no link the owner stays 0, and the update is limited to the location row itself.
  if (link_ref > 0) {
    target.owner =
        LookupValue(u"SELECT " + owner_key + u" FROM " + table + u" WHERE " + link_key + u" = ?", {Variant(link_ref)})
            .ToLong();
  }
  return target;
}

}  // namespace

namespace location_rules {

// Emptiness is tested before the trim, so text of blanks alone is stored as empty text and not as
// NULL.
Variant TextOrNull(const Text& text) { return text.empty() ? Variant::Null() : Variant(Trim(text)); }

// References start at 1 here: 0 and negative numbers are stored as NULL, 7 is stored as 7.
Variant NumberOrNull(int32_t number) { return number < 1 ? Variant::Null() : Variant(number); }

// Unlike TextOrNull, this keeps leading and trailing blanks.
Variant AsGivenOrNull(const Text& text) { return text.empty() ? Variant::Null() : Variant(text); }

// Returns the SQL fragment for a date and adds a value only when that fragment is a placeholder,
// which keeps the two in step. "GetDate()" in any letter case becomes the server's own clock call
// and binds nothing; other text is bound as a parameter and never becomes part of the SQL. Call it
// at the point where its fragment joins the statement, or later values shift.
Text DateValue(const Text& when, Parameters& values) {
  if (LowerCase(when) == u"getdate()") return u"getdate()";
  values.push_back(AsGivenOrNull(when));
  return u"?";
}

// Serves both the insert and the update, so both store an address by the same rules. The postcode
// is trimmed and put in upper case: " ab1 2cd " is stored as "AB1 2CD". Region2 comes from the
// callers as a 16-bit number, and its test is written out because NumberOrNull would hand it on as
// a 32-bit one.
Parameters LocationColumns(const LocationInput& in) {
  return {TextOrNull(in.Display),
          TextOrNull(in.Address1),
          TextOrNull(in.Address2),
          TextOrNull(in.Address3),
          TextOrNull(in.Town),
          TextOrNull(in.County),
          in.Postcode.empty() ? Variant::Null() : Variant(UpperCase(Trim(in.Postcode))),
          TextOrNull(in.Country),
          NumberOrNull(in.CountryRef),
          NumberOrNull(in.Region1),
          in.Region2 < 1 ? Variant::Null() : Variant(in.Region2)};
}

// Gives empty text when no lookup row has this reference, so a caller can't tell a missing row
// from an empty description.
Text CountryName(int32_t country_ref) {
  return LookupValueOrEmpty(u"SELECT lookup_full_desc FROM lookup WHERE lookup_ref = ?", {Variant(country_ref)})
      .ToText();
}

// Only the value 'Y' counts; links whose marker is NULL or anything else do not make a main
// location. An owner without links gives false.
bool HasMainLocation(const OwnerKind& kind, int32_t owner) {
  const Variant count = LookupValue(
      u"SELECT count(*) FROM " + Text(kind.link_table) + u" WHERE " + kind.owner_key + u" = ? AND main_location = 'Y'",
      {Variant(owner)});
  return count.ToLong() != 0;
}

// Takes the owner's row as the lock for all of its links, so two writers can't both find that no
// main location exists. It has to run inside the caller's transaction to hold beyond its own
// statement. An owner of 0 or less has no row to lock.
void LockOwner(const OwnerKind& kind, int32_t owner) {
  if (owner > 0) LockRowForUpdate(kind.owner_table, kind.owner_key, owner);
}

// Decides the marker of a link about to be inserted, and must run before that insert: the UPDATE
// clears the owner's markers and would wipe the new one too. For an owner with no main location, a
// Main of "N" comes back as "Y" and 'Y' is returned; for an owner that has one, "N" returns NULL
// and the old main link keeps its marker.
Variant MainLocationMarker(const OwnerKind& kind, int32_t owner, Text& Main) {
  LockOwner(kind, owner);  // the count and the marker's move below are this writer's alone
  // The first main location is forced, and the caller sees it because Main is passed by reference.
  if (!HasMainLocation(kind, owner)) Main = u"Y";
  // The comparison is exact: "y" or empty text counts as not main.
  if (Main != u"Y") return Variant::Null();
  // Only the links that hold a marker are rewritten (through the owner's marker index),
  // so the cost does not grow with the owner's address history.
  ExecuteSql(u"UPDATE " + Text(kind.link_table) + u" SET main_location = NULL WHERE " + kind.owner_key +
                 u" = ? AND main_location IS NOT NULL",
             {Variant(owner)});
  return Variant(u"Y");
}

// Acts when the flag is true or when at least one of the owner's member rows lacks an invoice
// location. The updates then cover all member rows of the owner: with three members of which one
// has no invoice location, all three are set to this location, even if the flag came in false. An
// owner without member rows and with a false flag is left alone.
void MakeInvoiceLocation(const OwnerKind& kind, int32_t owner, int32_t location, Boolean& IsInvoiceAddress,
                         bool receipt_too) {
  const Text key = kind.owner_key;
  const Variant without =
      LookupValue(u"SELECT count(*) FROM member WHERE " + key + u" = ? AND invoice_location IS NULL", {Variant(owner)});
  if (without.ToLong() <= 0 && !IsInvoiceAddress.IsTrue()) return;
  // A newly stored address becomes the receipt location as well; linking an existing location sets
  // the invoice location only.
  if (receipt_too) {
    ExecuteSql(u"UPDATE member SET receipt_location = ?, invoice_location = ? WHERE " + key + u" = ?",
               {Variant(location), Variant(location), Variant(owner)});
  } else {
    ExecuteSql(u"UPDATE member SET invoice_location = ? WHERE " + key + u" = ?", {Variant(location), Variant(owner)});
  }
  // Tells the caller that the address became the invoice address, also when it was not asked for.
  IsInvoiceAddress = kTrue;
}

// Writes in the order the references require: the location first, since the link needs its key,
// then the marker, the link and the members. It opens no transaction itself, so callers must wrap
// it or a failure could leave a location without a link. Each value of stage is set before its
// step, so after an error it names the step that failed.
int32_t InsertOwnerAddress(address& self, const OwnerKind& kind, int32_t owner, LocationInput& in,
                           const Text& Differentiator, int32_t AddressType, Text& Main, uint8_t& EditLink,
                           Boolean* IsInvoiceAddress, const Text& Comments, Text& stage) {
  CompleteNames(self, in);
  // Any nonzero value is brought to 1, in the caller's variable as well as in the stored row.
  if (EditLink != 0) EditLink = 1;
  stage = u"2";
  // Without a location there is nothing to link: InsertRow stops the write.
  const int32_t location = record_writes::InsertRow(self, kLocationInsert, LocationColumns(in));
  stage = u"3";
  // Has to come before the link insert, because it clears the markers of the owner's existing
  // links.
  const Variant marker = MainLocationMarker(kind, owner, Main);
  stage = u"4";
  // Eight columns take seven placeholders, as the database clock fills valid_from in fifth place.
  // The values below follow the same order without it.
  const Text link_insert = u"INSERT INTO " + Text(kind.link_table) + u" (" + kind.owner_key +
                           u", differentiator, type, location_ref, valid_from, main_location, edit_link, comments) "
                           u"VALUES (?, ?, ?, ?, getdate(), ?, ?, ?)";
  // An empty differentiator is stored as empty text here, whereas an update stores it as NULL.
  // Comments are kept untrimmed.
  const Parameters link_values{Variant(owner),
                               Variant(Trim(Differentiator)),
                               Variant(AddressType),
                               Variant(location),
                               marker,
                               Variant(EditLink),
                               Comments.empty() ? Variant::Null() : Variant(Comments)};
  ExecuteSql(link_insert, link_values);
  stage = u"5";
  // Both conditions are needed: the owner kind must have members, and the caller must have passed
  // a flag to read and write back.
  if (kind.has_members && IsInvoiceAddress != nullptr) {
    MakeInvoiceLocation(kind, owner, location, *IsInvoiceAddress, true);
  }
  stage = u"6";
  // Set again at the end so that LastSql shows the link insert rather than a statement of the
  // invoice step.
  self.LastSql = RenderSql(link_insert, link_values);
  return location;
}

// Returns the key of the new link, not of the location as InsertOwnerAddress does. The location is
// taken as given, and the differentiator and EditLink are stored without trimming or bringing to
// 1.
int32_t CreateOwnerLink(address& self, const OwnerKind& kind, int32_t owner, int32_t LocationRef, int32_t AddressType,
                        Text& Main, uint8_t EditLink, Boolean* IsInvoiceAddress, const Text& Differentiator) {
  // As in InsertOwnerAddress, the old markers are cleared before the new link exists.
  const Variant marker = MainLocationMarker(kind, owner, Main);
  const Text link_insert = u"INSERT INTO " + Text(kind.link_table) + u" (" + kind.owner_key +
                           u", type, location_ref, valid_from, main_location, differentiator, edit_link) "
                           u"VALUES (?, ?, ?, getdate(), ?, ?, ?)";
  // Six values for seven columns, valid_from being filled by getdate(). The differentiator follows
  // the marker here, unlike in the insert of InsertOwnerAddress, so the two value lists can't be
  // exchanged.
  const Parameters link_values{Variant(owner), Variant(AddressType),    Variant(LocationRef),
                               marker,         Variant(Differentiator), Variant(EditLink)};
  const int32_t link = record_writes::InsertRow(self, link_insert, link_values);
  if (kind.has_members && IsInvoiceAddress != nullptr) {
    MakeInvoiceLocation(kind, owner, LocationRef, *IsInvoiceAddress, false);
  }
  self.LastSql = RenderSql(link_insert, link_values);
  return link;
}

// Collects up to four statements and sends them together: the location row, the clearing of old
// main markers, the link row and the members' invoice location. Lookups and the owner lock run on
// their own beforehand. Returns the location that was updated, which for kinds found by link is
// not the LocationRef passed in.
int32_t UpdateOwnerAddress(address& self, const OwnerKind& kind, int32_t LocationRef, int32_t link_ref,
                           LocationInput& in, const Text& Differentiator, int32_t AddressType, const Text& Main,
                           const Text& ValidFrom, const Text& ValidTo, const Boolean* IsInvoiceAddress,
                           const Text& Comments) {
  const Text table = kind.link_table, link_key = kind.link_key, owner_key = kind.owner_key;
  // Comes before CompleteNames, so a missing link ends the call before the caller's display and
  // country names are changed.
  const UpdateTarget target = FindUpdateTarget(self, kind, LocationRef, link_ref);
  CompleteNames(self, in);

  Batch batch;
  Parameters location_values = LocationColumns(in);
  // The twelfth value, for the WHERE clause after the eleven columns.
  location_values.push_back(Variant(target.location));
  batch.Add(
      u"UPDATE location SET display_name = ?, address1 = ?, address2 = ?, address3 = ?, town = ?, county = ?, "
      u"postcode = ?, country = ?, country_ref = ?, region1 = ?, region2 = ? WHERE location_ref = ?",
      location_values);
  // The clearing must precede the link's own UPDATE in the batch; the other way round it would
  // erase the 'Y' just set. With no known owner there are no sibling links to clear.
  if (Main == u"Y" && target.owner > 0) {
    LockOwner(kind, target.owner);
    batch.Add(u"UPDATE " + table + u" SET main_location = NULL WHERE " + owner_key + u" = ?", {Variant(target.owner)});
  }
  // Without a link reference, type, marker, dates and comments are all left unsaved and only the
  // location changes.
  if (link_ref > 0) {
    Text assignments;
    Parameters values;
    // A type of 0 or less means no change, so the stored type stays.
    if (AddressType > 0) {
      assignments += u", type = ?";
      values.push_back(Variant(AddressType));
    }
    // Written on each link update, so an empty differentiator clears the stored one; comments
    // below behave the same way. Type, marker and dates are instead left alone when not given.
    assignments += u", differentiator = ?";
    values.push_back(TextOrNull(Differentiator));
    // Values of Main other than "Y" and "N" leave the stored marker as it is.
    if (Main == u"Y") {
      assignments += u", main_location = 'Y'";
    } else if (Main == u"N") {
      // main_off becomes part of the SQL text, not a bound value, so each owner kind must supply
      // it as a valid SQL expression.
      assignments += u", main_location = " + Text(kind.main_off);
    }
    // An empty date leaves the stored one, so a date can't be cleared through this call.
    if (!ValidFrom.empty()) assignments += u", valid_from = " + DateValue(ValidFrom, values);
    if (!ValidTo.empty()) assignments += u", valid_to = " + DateValue(ValidTo, values);
    assignments += u", comments = ?";
    values.push_back(TextOrNull(Comments));
    values.push_back(Variant(link_ref));
    // The first two characters are the leading ", ". The cut always has something to work on,
    // since differentiator and comments are always assigned. With type 0, Main empty, no ValidFrom
    // and ValidTo "getdate()", the list is "differentiator = ?, valid_to = getdate(), comments =
    // ?", with three values: differentiator, comments and link_ref.
    batch.Add(u"UPDATE " + table + u" SET " + assignments.substr(2) + u" WHERE " + link_key + u" = ?", values);
  }
  // Taken at this point so that kinds without sql_after_batch report the batch without its invoice
  // statement.
  const Text before_invoice = RenderSql(batch.sql, batch.values);
  // Stricter than MakeInvoiceLocation: only a true flag moves the invoice location, and members
  // that lack one are not looked for.
  if (kind.has_members && IsInvoiceAddress != nullptr && IsInvoiceAddress->IsTrue() && target.owner > 0) {
    batch.Add(u"UPDATE member SET invoice_location = ? WHERE " + owner_key + u" = ?",
              {Variant(LocationRef), Variant(target.owner)});
  }
  // The order decides what LastSql holds after a failure. With sql_after_batch it changes only
  // once the batch has succeeded, and then includes the invoice statement; otherwise it is set
  // first and so also describes a batch that failed.
  if (kind.sql_after_batch) {
    ExecuteSql(batch.sql, batch.values);
    self.LastSql = RenderSql(batch.sql, batch.values);
  } else {
    self.LastSql = before_invoice;
    ExecuteSql(batch.sql, batch.values);
  }
  // A success is recorded in LastError too when the trace is on, so text in LastError alone does
  // not mean that the update failed.
  if (kind.traces_update && SuccessTraceOn()) self.LastError = u"0: ";
  return target.location;
}

// Ends a link by dating it; the row and its location stay. A reference of 0 or less is passed
// over, so callers need not test for a link first.
void CloseLink(const OwnerKind& kind, int32_t link) {
  if (link <= 0) return;
  ExecuteSql(u"UPDATE " + Text(kind.link_table) + u" SET valid_to = getdate() WHERE " + kind.link_key + u" = ?",
             {Variant(link)});
}

}  // namespace location_rules

namespace {

using record_writes::AllOrNothing;
using record_writes::Passed;

// The invoice flag of an owner kind that may have none.
Boolean& InvoiceFlag(Boolean* IsInvoiceAddress, Boolean& none) {
  // Passed is built from a flag in either case, so kinds without one lend it the caller's local
  // variable, which must live as long as the Passed object.
  return IsInvoiceAddress != nullptr ? *IsInvoiceAddress : none;
}

// Runs a location update in one transaction: the batch changes everything or nothing.
int32_t UpdateInOneTransaction(address& self, const OwnerKind& kind, int32_t LocationRef, int32_t link_ref,
                               LocationInput& in, const Text& Differentiator, int32_t AddressType, const Text& Main,
                               const Text& ValidFrom, const Text& ValidTo, const Boolean* IsInvoiceAddress,
                               const Text& Comments, const Text& connection_string) {
  // The connection string must be in place before the transaction opens, as the transaction and
  // the statements in it run on that connection.
  AdoptConnectionString(connection_string);
  return InTransaction([&] {
    return UpdateOwnerAddress(self, kind, LocationRef, link_ref, in, Differentiator, AddressType, Main, ValidFrom,
                              ValidTo, IsInvoiceAddress, Comments);
  });
}

// Stores an address in one transaction; 0 when its location or link was not stored.
int32_t InsertInOneTransaction(address& self, const OwnerKind& kind, int32_t owner, LocationInput& in,
                               const Text& Differentiator, int32_t AddressType, Text& Main, uint8_t& EditLink,
                               Boolean* IsInvoiceAddress, const Text& Comments, const Text& connection_string) {
  AdoptConnectionString(connection_string);
  // InsertOwnerAddress needs somewhere to record its steps, but nothing reads them here; only
  // InsertIndividualAddress reports the step.
  Text stage;
  Boolean none = kFalse;
  // Remembers Main and the flag before the work can change them.
  const Passed passed(Main, InvoiceFlag(IsInvoiceAddress, none));
  return AllOrNothing(self, 0, [&] {
    // Each run of the body starts from the caller's own values. Otherwise a Main turned from "N"
    // to "Y" by an undone run would be taken as the caller's wish in the next.
    passed.Restore();
    return InsertOwnerAddress(self, kind, owner, in, Differentiator, AddressType, Main, EditLink, IsInvoiceAddress,
                              Comments, stage);
  });
}

// Links a location in one transaction; 0 when the link was not stored.
int32_t CreateInOneTransaction(address& self, const OwnerKind& kind, int32_t owner, int32_t LocationRef,
                               int32_t AddressType, Text& Main, uint8_t EditLink, Boolean* IsInvoiceAddress,
                               const Text& Differentiator, const Text& connection_string) {
  AdoptConnectionString(connection_string);
  Boolean none = kFalse;
  const Passed passed(Main, InvoiceFlag(IsInvoiceAddress, none));
  return AllOrNothing(self, 0, [&] {
    // Needed for the same reason as in InsertInOneTransaction: CreateOwnerLink can change both
    // Main and the flag.
    passed.Restore();
    return CreateOwnerLink(self, kind, owner, LocationRef, AddressType, Main, EditLink, IsInvoiceAddress,
                           Differentiator);
  });
}

}  // namespace

int32_t address::InsertIndividualAddress(int32_t& individualRef, Text& Display, Text& Differentiator, Text& Address1,
                                         Text& Address2, Text& Address3, Text& Town, Text& County, Text& Postcode,
                                         Text& Country, int32_t& CountryRef, int32_t& AddressType, int32_t& Region1,
                                         int16_t& Region2, Text& Main, uint8_t& EditLink, Boolean& IsInvoiceAddress,
                                         Text& Comments, Text& connectionString) {
  // Step 1 covers adopting the connection string and completing the names; InsertOwnerAddress sets
  // 2 to 6 as it goes on.
  Text stage = u"1";
  int32_t result = 0;
  LocationInput in{Display,  Address1, Address2,   Address3, Town,   County,
                   Postcode, Country,  CountryRef, Region1,  Region2};
  // Captures stage by reference, so it reads the step reached when the error occurs: a failed link
  // insert is reported with "4" and " of 6". Both AllOrNothing and the handler below use it, which
  // gives errors one form wherever they are caught.
  auto step_form = [&](const Error& e) { return StepForm(e, stage, u" of 6"); };
  RunWithDebugTrap(
      [&] {
        AdoptConnectionString(connectionString);
        const Passed passed(Main, IsInvoiceAddress);
        result = AllOrNothing(
            *this, 0,
            [&] {
              passed.Restore();
              return InsertOwnerAddress(*this, address_owner::kIndividual, individualRef, in, Differentiator,
                                        AddressType, Main, EditLink, &IsInvoiceAddress, Comments, stage);
            },
            step_form);
      },
      [&](const Error& e) {
        LastError = step_form(e);
        result = 0;  // rolled back: nothing of it is stored
      });
  return result;
}

// Contacts have no invoice flag; the null pointer makes InsertOwnerAddress skip the member step.
int32_t address::InsertContactAddress(int32_t& contactRef, Text& Display, Text& Differentiator, Text& Address1,
                                      Text& Address2, Text& Address3, Text& Town, Text& County, Text& Postcode,
                                      Text& Country, int32_t& CountryRef, int32_t& AddressType, int32_t& Region1,
                                      int16_t& Region2, Text& Main, uint8_t& EditLink, Text& Comments,
                                      Text& connectionString) {
  LocationInput in{Display,  Address1, Address2,   Address3, Town,   County,
                   Postcode, Country,  CountryRef, Region1,  Region2};
  return InsertInOneTransaction(*this, address_owner::kContact, contactRef, in, Differentiator, AddressType, Main,
                                EditLink, nullptr, Comments, connectionString);
}

int32_t address::InsertOrganisationAddress(int32_t& organisationRef, Text& Display, Text& Differentiator,
                                           Text& Address1, Text& Address2, Text& Address3, Text& Town, Text& County,
                                           Text& Postcode, Text& Country, int32_t& CountryRef, int32_t& AddressType,
                                           int32_t& Region1, int16_t& Region2, Text& Main, uint8_t& EditLink,
                                           Boolean& IsInvoiceAddress, Text& Comments, Text& connectionString) {
  LocationInput in{Display,  Address1, Address2,   Address3, Town,   County,
                   Postcode, Country,  CountryRef, Region1,  Region2};
  return InsertInOneTransaction(*this, address_owner::kOrganisation, organisationRef, in, Differentiator, AddressType,
                                Main, EditLink, &IsInvoiceAddress, Comments, connectionString);
}

// Returns the new link's key, or 0 when it was not stored. Main and IsInvoiceAddress may come back
// changed.
int32_t address::CreateIndividualLinkAddress(int32_t& individualRef, int32_t& LocationRef, int32_t& AddressType,
                                             Text& Main, uint8_t& EditLink, Boolean& IsInvoiceAddress,
                                             Text& Differentiator, Text& connectionString) {
  return CreateInOneTransaction(*this, address_owner::kIndividual, individualRef, LocationRef, AddressType, Main,
                                EditLink, &IsInvoiceAddress, Differentiator, connectionString);
}

int32_t address::CreateContactLinkAddress(int32_t& contactRef, int32_t& LocationRef, int32_t& AddressType, Text& Main,
                                          uint8_t& EditLink, Text& Differentiator, Text& connectionString) {
  return CreateInOneTransaction(*this, address_owner::kContact, contactRef, LocationRef, AddressType, Main, EditLink,
                                nullptr, Differentiator, connectionString);
}

int32_t address::CreateOrganisationLinkAddress(int32_t& organisationRef, int32_t& LocationRef, int32_t& AddressType,
                                               Text& Main, uint8_t& EditLink, Boolean& IsInvoiceAddress,
                                               Text& Differentiator, Text& connectionString) {
  return CreateInOneTransaction(*this, address_owner::kOrganisation, organisationRef, LocationRef, AddressType, Main,
                                EditLink, &IsInvoiceAddress, Differentiator, connectionString);
}

// Sets up no handler of its own, unlike UpdateContactAddress, so callers must be ready for an
// Error. With IndLocRef 0 only the location row is rewritten.
int32_t address::UpdateIndividualAddress(int32_t& LocationRef, int32_t& IndLocRef, Text& Display, Text& Differentiator,
                                         Text& Address1, Text& Address2, Text& Address3, Text& Town, Text& County,
                                         Text& Postcode, Text& Country, int32_t& CountryRef, int32_t& AddressType,
                                         int32_t& Region1, int16_t& Region2, Text& Main, Text& ValidFrom, Text& ValidTo,
                                         Boolean& IsInvoiceAddress, Text& Comments, Text& connectionString) {
  LocationInput in{Display,  Address1, Address2,   Address3, Town,   County,
                   Postcode, Country,  CountryRef, Region1,  Region2};
  return UpdateInOneTransaction(*this, address_owner::kIndividual, LocationRef, IndLocRef, in, Differentiator,
                                AddressType, Main, ValidFrom, ValidTo, &IsInvoiceAddress, Comments, connectionString);
}

int32_t address::UpdateContactAddress(int32_t& ContLocRef, Text& Display, Text& Differentiator, Text& Address1,
                                      Text& Address2, Text& Address3, Text& Town, Text& County, Text& Postcode,
                                      Text& Country, int32_t& CountryRef, int32_t& AddressType, int32_t& Region1,
                                      int16_t& Region2, Text& Main, Text& ValidFrom, Text& ValidTo, Text& Comments,
                                      Text& connectionString) {
  int32_t result = 0;
  LocationInput in{Display,  Address1, Address2,   Address3, Town,   County,
                   Postcode, Country,  CountryRef, Region1,  Region2};
  RunWithDebugTrap(
      [&] {
        // The 0 for LocationRef relies on kContact having location_by_link set, so that the
        // location is read from the link; without that setting the update would aim at location 0.
        result = UpdateInOneTransaction(*this, address_owner::kContact, 0, ContLocRef, in, Differentiator, AddressType,
                                        Main, ValidFrom, ValidTo, nullptr, Comments, connectionString);
      },
      [&](const Error& e) {
        // Errors end here, the one for a missing link included: the caller gets 0 and finds the
        // reason in LastError.
        LastError = CodeForm(e);
        result = 0;
      });
  return result;
}

// Returns LocationRef when the kind does not find its location by link. Owner, marker and invoice
// steps depend on OrgLocRef, since the owner is looked up through the link.
int32_t address::UpdateOrganisationAddress(int32_t& LocationRef, int32_t& OrgLocRef, Text& Display,
                                           Text& Differentiator, Text& Address1, Text& Address2, Text& Address3,
                                           Text& Town, Text& County, Text& Postcode, Text& Country, int32_t& CountryRef,
                                           int32_t& AddressType, int32_t& Region1, int16_t& Region2, Text& Main,
                                           Text& ValidFrom, Text& ValidTo, Boolean& IsInvoiceAddress, Text& Comments,
                                           Text& connectionString) {
  LocationInput in{Display,  Address1, Address2,   Address3, Town,   County,
                   Postcode, Country,  CountryRef, Region1,  Region2};
  return UpdateInOneTransaction(*this, address_owner::kOrganisation, LocationRef, OrgLocRef, in, Differentiator,
                                AddressType, Main, ValidFrom, ValidTo, &IsInvoiceAddress, Comments, connectionString);
}

}  // namespace quillon
