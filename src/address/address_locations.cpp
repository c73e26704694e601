// Locations and their links: storing a new address for an owner (Insert), linking an
// existing location to another owner (Create), and rewriting a stored address and its
// link (Update). Each group is one algorithm over the three owner kinds.
#include "address/address.h"
#include "address/location_rules.h"
#include "address/owner_kinds.h"
#include "general/database.h"
#include "general/diagnostics.h"

namespace quillon {

using address_owner::OwnerKind;

namespace location_rules {

Variant TextOrNull(const Text& text) { return text.empty() ? Variant::Null() : Variant(Trim(text)); }

Variant NumberOrNull(int32_t number) { return number < 1 ? Variant::Null() : Variant(number); }

Variant AsGivenOrNull(const Text& text) { return text.empty() ? Variant::Null() : Variant(text); }

Text DateValue(const Text& when, Parameters& values) {
  if (LowerCase(when) == u"getdate()") return u"getdate()";
  values.push_back(AsGivenOrNull(when));
  return u"?";
}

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

Text CountryName(int32_t country_ref) {
  return LookupValueOrEmpty(u"SELECT lookup_full_desc FROM lookup WHERE lookup_ref = ?", {Variant(country_ref)})
      .ToText();
}

bool HasMainLocation(const OwnerKind& kind, int32_t owner) {
  const Variant count = LookupValue(
      u"SELECT count(*) FROM " + Text(kind.link_table) + u" WHERE " + kind.owner_key + u" = ? AND main_location = 'Y'",
      {Variant(owner)});
  return count.ToLong() != 0;
}

Variant MainLocationMarker(const OwnerKind& kind, int32_t owner, Text& Main) {
  if (!HasMainLocation(kind, owner)) Main = u"Y";
  if (Main != u"Y") return Variant::Null();
  ExecuteSql(u"UPDATE " + Text(kind.link_table) + u" SET main_location = NULL WHERE " + kind.owner_key + u" = ?",
             {Variant(owner)});
  return Variant(u"Y");
}

void MakeInvoiceLocation(const OwnerKind& kind, int32_t owner, int32_t location, Boolean& IsInvoiceAddress,
                         bool receipt_too) {
  const Text key = kind.owner_key;
  const Variant without =
      LookupValue(u"SELECT count(*) FROM member WHERE " + key + u" = ? AND invoice_location IS NULL", {Variant(owner)});
  if (without.ToLong() > 0) IsInvoiceAddress = kTrue;
  if (!IsInvoiceAddress.IsTrue()) return;
  if (receipt_too) {
    ExecuteSql(u"UPDATE member SET receipt_location = ?, invoice_location = ? WHERE " + key + u" = ?",
               {Variant(location), Variant(location), Variant(owner)});
  } else {
    ExecuteSql(u"UPDATE member SET invoice_location = ? WHERE " + key + u" = ?", {Variant(location), Variant(owner)});
  }
}

}  // namespace location_rules

namespace {

using namespace location_rules;

const Text kLocationInsert =
    u"INSERT INTO location (display_name, address1, address2, address3, town, county, postcode, country, "
    u"country_ref, region1, region2) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Display name and country name as the write uses them, handed back to the caller.
void CompleteNames(address& self, LocationInput& in) {
  if (in.Display.empty()) in.Display = self.DisplayAddressName(in.Address1, in.Town, in.County);
  if (in.CountryRef > 0) in.Country = CountryName(in.CountryRef);
}

// Stores a new location and its link to the owner. `stage` follows the steps for the
// individual's trap; `committed` becomes true once the link is stored.
int32_t InsertOwnerAddress(address& self, const OwnerKind& kind, int32_t owner, LocationInput& in, Text& Differentiator,
                           int32_t AddressType, Text& Main, uint8_t& EditLink, Boolean* IsInvoiceAddress,
                           Text& Comments, const Text& connection_string, Text& stage, int32_t& location_stored) {
  AdoptConnectionString(connection_string);
  CompleteNames(self, in);
  if (EditLink != 0) EditLink = 1;
  stage = u"2";
  const int32_t location = Variant(InsertReturningIdentity(kLocationInsert, LocationColumns(in))).ToLong();
  // Without a location there is nothing to link: stop before any other write.
  if (location == 0) return 0;
  stage = u"3";
  const Variant marker = MainLocationMarker(kind, owner, Main);
  stage = u"4";
  const Text link_insert = u"INSERT INTO " + Text(kind.link_table) + u" (" + kind.owner_key +
                           u", differentiator, type, location_ref, valid_from, main_location, edit_link, comments) "
                           u"VALUES (?, ?, ?, ?, getdate(), ?, ?, ?)";
  const Parameters link_values{Variant(owner),
                               Variant(Trim(Differentiator)),
                               Variant(AddressType),
                               Variant(location),
                               marker,
                               Variant(EditLink),
                               Comments.empty() ? Variant::Null() : Variant(Comments)};
  ExecuteSql(link_insert, link_values);
  location_stored = location;
  stage = u"5";
  if (kind.has_members && IsInvoiceAddress != nullptr) {
    MakeInvoiceLocation(kind, owner, location, *IsInvoiceAddress, true);
  }
  stage = u"6";
  self.LastSql = RenderSql(link_insert, link_values);
  return location;
}

int32_t CreateOwnerLink(address& self, const OwnerKind& kind, int32_t owner, int32_t LocationRef, int32_t AddressType,
                        Text& Main, uint8_t EditLink, Boolean* IsInvoiceAddress, const Text& Differentiator,
                        const Text& connection_string) {
  AdoptConnectionString(connection_string);
  const Variant marker = MainLocationMarker(kind, owner, Main);
  const Text link_insert = u"INSERT INTO " + Text(kind.link_table) + u" (" + kind.owner_key +
                           u", type, location_ref, valid_from, main_location, differentiator, edit_link) "
                           u"VALUES (?, ?, ?, getdate(), ?, ?, ?)";
  const Parameters link_values{Variant(owner), Variant(AddressType),    Variant(LocationRef),
                               marker,         Variant(Differentiator), Variant(EditLink)};
  const Variant link = InsertReturningIdentity(link_insert, link_values);
  if (kind.has_members && IsInvoiceAddress != nullptr) {
    MakeInvoiceLocation(kind, owner, LocationRef, *IsInvoiceAddress, false);
  }
  self.LastSql = RenderSql(link_insert, link_values);
  return link.ToLong();
}

// The statements of an update, sent as one batch.
struct Batch {
  Text sql;
  Parameters values;
  void Add(const Text& statement, const Parameters& params) {
    if (!sql.empty()) sql += u"\r\n";
    sql += statement;
    values.insert(values.end(), params.begin(), params.end());
  }
};

struct UpdateTarget {
  int32_t owner = 0;
  int32_t location = 0;
};

int32_t UpdateOwnerAddress(address& self, const OwnerKind& kind, int32_t LocationRef, int32_t link_ref,
                           LocationInput& in, Text& Differentiator, int32_t AddressType, Text& Main,
                           const Text& ValidFrom, const Text& ValidTo, Boolean* IsInvoiceAddress, Text& Comments,
                           const Text& connection_string) {
  AdoptConnectionString(connection_string);
  const Text table = kind.link_table, link_key = kind.link_key, owner_key = kind.owner_key;
  UpdateTarget target;
  if (&kind == &address_owner::kContact) {
    // The contact's location is the one its link row names.
    const Text owner_sql = u"SELECT contact_ref FROM contact_loc WHERE cont_loc_ref = ?";
    self.LastSql = RenderSql(owner_sql, {Variant(link_ref)});
    target.owner = LookupValue(owner_sql, {Variant(link_ref)}).ToLong();
    const Text location_sql = u"SELECT location_ref FROM contact_loc WHERE cont_loc_ref = ?";
    self.LastSql = RenderSql(location_sql, {Variant(link_ref)});
    const Variant location = LookupValue(location_sql, {Variant(link_ref)});
    if (IsNotFound(location)) {
      throw Error(errors::kNoCurrentRecord,
                  u"There is no contact link " + DecimalText(link_ref) + u": the address was not changed");
    }
    target.location = location.ToLong();
  } else {
    target.location = LocationRef;
    if (link_ref > 0) {
      target.owner =
          LookupValue(u"SELECT " + owner_key + u" FROM " + table + u" WHERE " + link_key + u" = ?", {Variant(link_ref)})
              .ToLong();
    }
  }
  CompleteNames(self, in);

  Batch batch;
  Parameters location_values = LocationColumns(in);
  location_values.push_back(Variant(target.location));
  batch.Add(
      u"UPDATE location SET display_name = ?, address1 = ?, address2 = ?, address3 = ?, town = ?, county = ?, "
      u"postcode = ?, country = ?, country_ref = ?, region1 = ?, region2 = ? WHERE location_ref = ?",
      location_values);
  if (Main == u"Y" && target.owner > 0) {
    batch.Add(u"UPDATE " + table + u" SET main_location = NULL WHERE " + owner_key + u" = ?", {Variant(target.owner)});
  }
  if (link_ref > 0) {
    Text assignments;
    Parameters values;
    if (AddressType > 0) {
      assignments += u", type = ?";
      values.push_back(Variant(AddressType));
    }
    assignments += u", differentiator = ?";
    values.push_back(TextOrNull(Differentiator));
    if (Main == u"Y") {
      assignments += u", main_location = 'Y'";
    } else if (Main == u"N") {
      assignments += &kind == &address_owner::kOrganisation ? u", main_location = 'N'" : u", main_location = NULL";
    }
    if (!ValidFrom.empty()) assignments += u", valid_from = " + DateValue(ValidFrom, values);
    if (!ValidTo.empty()) assignments += u", valid_to = " + DateValue(ValidTo, values);
    assignments += u", comments = ?";
    values.push_back(TextOrNull(Comments));
    values.push_back(Variant(link_ref));
    batch.Add(u"UPDATE " + table + u" SET " + assignments.substr(2) + u" WHERE " + link_key + u" = ?", values);
  }
  const Text before_invoice = RenderSql(batch.sql, batch.values);
  if (kind.has_members && IsInvoiceAddress != nullptr && IsInvoiceAddress->IsTrue() && target.owner > 0) {
    batch.Add(u"UPDATE member SET invoice_location = ? WHERE " + owner_key + u" = ?",
              {Variant(LocationRef), Variant(target.owner)});
  }
  if (&kind == &address_owner::kOrganisation) {
    ExecuteSql(batch.sql, batch.values);
    self.LastSql = RenderSql(batch.sql, batch.values);
  } else {
    self.LastSql = before_invoice;
    ExecuteSql(batch.sql, batch.values);
  }
  return target.location;
}

}  // namespace

int32_t address::InsertIndividualAddress(int32_t& individualRef, Text& Display, Text& Differentiator, Text& Address1,
                                         Text& Address2, Text& Address3, Text& Town, Text& County, Text& Postcode,
                                         Text& Country, int32_t& CountryRef, int32_t& AddressType, int32_t& Region1,
                                         int16_t& Region2, Text& Main, uint8_t& EditLink, Boolean& IsInvoiceAddress,
                                         Text& Comments, Text& connectionString) {
  Text stage = u"1";
  int32_t stored = 0;
  int32_t result = 0;
  LocationInput in{Display,  Address1, Address2,   Address3, Town,   County,
                   Postcode, Country,  CountryRef, Region1,  Region2};
  RunWithDebugTrap(
      [&] {
        result = InsertOwnerAddress(*this, address_owner::kIndividual, individualRef, in, Differentiator, AddressType,
                                    Main, EditLink, &IsInvoiceAddress, Comments, connectionString, stage, stored);
      },
      [&](const Error& e) {
        LastError = StepForm(e, stage, u" of 6");
        result = stored;
      });
  return result;
}

int32_t address::InsertContactAddress(int32_t& contactRef, Text& Display, Text& Differentiator, Text& Address1,
                                      Text& Address2, Text& Address3, Text& Town, Text& County, Text& Postcode,
                                      Text& Country, int32_t& CountryRef, int32_t& AddressType, int32_t& Region1,
                                      int16_t& Region2, Text& Main, uint8_t& EditLink, Text& Comments,
                                      Text& connectionString) {
  Text stage;
  int32_t stored = 0;
  LocationInput in{Display,  Address1, Address2,   Address3, Town,   County,
                   Postcode, Country,  CountryRef, Region1,  Region2};
  return InsertOwnerAddress(*this, address_owner::kContact, contactRef, in, Differentiator, AddressType, Main, EditLink,
                            nullptr, Comments, connectionString, stage, stored);
}

int32_t address::InsertOrganisationAddress(int32_t& organisationRef, Text& Display, Text& Differentiator,
                                           Text& Address1, Text& Address2, Text& Address3, Text& Town, Text& County,
                                           Text& Postcode, Text& Country, int32_t& CountryRef, int32_t& AddressType,
                                           int32_t& Region1, int16_t& Region2, Text& Main, uint8_t& EditLink,
                                           Boolean& IsInvoiceAddress, Text& Comments, Text& connectionString) {
  Text stage;
  int32_t stored = 0;
  LocationInput in{Display,  Address1, Address2,   Address3, Town,   County,
                   Postcode, Country,  CountryRef, Region1,  Region2};
  return InsertOwnerAddress(*this, address_owner::kOrganisation, organisationRef, in, Differentiator, AddressType, Main,
                            EditLink, &IsInvoiceAddress, Comments, connectionString, stage, stored);
}

int32_t address::CreateIndividualLinkAddress(int32_t& individualRef, int32_t& LocationRef, int32_t& AddressType,
                                             Text& Main, uint8_t& EditLink, Boolean& IsInvoiceAddress,
                                             Text& Differentiator, Text& connectionString) {
  return CreateOwnerLink(*this, address_owner::kIndividual, individualRef, LocationRef, AddressType, Main, EditLink,
                         &IsInvoiceAddress, Differentiator, connectionString);
}

int32_t address::CreateContactLinkAddress(int32_t& contactRef, int32_t& LocationRef, int32_t& AddressType, Text& Main,
                                          uint8_t& EditLink, Text& Differentiator, Text& connectionString) {
  return CreateOwnerLink(*this, address_owner::kContact, contactRef, LocationRef, AddressType, Main, EditLink, nullptr,
                         Differentiator, connectionString);
}

int32_t address::CreateOrganisationLinkAddress(int32_t& organisationRef, int32_t& LocationRef, int32_t& AddressType,
                                               Text& Main, uint8_t& EditLink, Boolean& IsInvoiceAddress,
                                               Text& Differentiator, Text& connectionString) {
  return CreateOwnerLink(*this, address_owner::kOrganisation, organisationRef, LocationRef, AddressType, Main, EditLink,
                         &IsInvoiceAddress, Differentiator, connectionString);
}

int32_t address::UpdateIndividualAddress(int32_t& LocationRef, int32_t& IndLocRef, Text& Display, Text& Differentiator,
                                         Text& Address1, Text& Address2, Text& Address3, Text& Town, Text& County,
                                         Text& Postcode, Text& Country, int32_t& CountryRef, int32_t& AddressType,
                                         int32_t& Region1, int16_t& Region2, Text& Main, Text& ValidFrom, Text& ValidTo,
                                         Boolean& IsInvoiceAddress, Text& Comments, Text& connectionString) {
  LocationInput in{Display,  Address1, Address2,   Address3, Town,   County,
                   Postcode, Country,  CountryRef, Region1,  Region2};
  return UpdateOwnerAddress(*this, address_owner::kIndividual, LocationRef, IndLocRef, in, Differentiator, AddressType,
                            Main, ValidFrom, ValidTo, &IsInvoiceAddress, Comments, connectionString);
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
        int32_t unused_location = 0;
        result = UpdateOwnerAddress(*this, address_owner::kContact, unused_location, ContLocRef, in, Differentiator,
                                    AddressType, Main, ValidFrom, ValidTo, nullptr, Comments, connectionString);
        if (SuccessTraceOn()) LastError = u"0: ";
      },
      [&](const Error& e) {
        LastError = CodeForm(e);
        result = 0;
      });
  return result;
}

int32_t address::UpdateOrganisationAddress(int32_t& LocationRef, int32_t& OrgLocRef, Text& Display,
                                           Text& Differentiator, Text& Address1, Text& Address2, Text& Address3,
                                           Text& Town, Text& County, Text& Postcode, Text& Country, int32_t& CountryRef,
                                           int32_t& AddressType, int32_t& Region1, int16_t& Region2, Text& Main,
                                           Text& ValidFrom, Text& ValidTo, Boolean& IsInvoiceAddress, Text& Comments,
                                           Text& connectionString) {
  LocationInput in{Display,  Address1, Address2,   Address3, Town,   County,
                   Postcode, Country,  CountryRef, Region1,  Region2};
  return UpdateOwnerAddress(*this, address_owner::kOrganisation, LocationRef, OrgLocRef, in, Differentiator,
                            AddressType, Main, ValidFrom, ValidTo, &IsInvoiceAddress, Comments, connectionString);
}

}  // namespace quillon
