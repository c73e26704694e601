// Location amendment: the one call a page makes when a user submits an address form.
// It checks the mandatory fields the page names, then stores a new address, updates
// the stored one in place, or replaces it (closing the old link and storing a new
// location and link, so the history of addresses survives), and can link a new
// location to further owners.
//
// A replacement, or the storing of a new address with its further links, runs in one
// transaction: a failure half way leaves the old link open and nothing new stored.
#include "address/address.h"
#include "address/location_rules.h"
#include "address/owner_kinds.h"
#include "general/database.h"
#include "general/diagnostics.h"
#include "web/web_settings.h"

namespace quillon {

using address_owner::OwnerKind;

namespace {

// A setting read unconverted, compared with a number as the runtime compares: a
// missing setting reads 0, a text that is not a number equals no number.
bool SettingEquals(const Text& name, int value) {
  const Variant v = GetWebConfig(name, 0);
  if (IsNotFound(v)) return value == 0;
  if (auto n = ParseNumberText(v.ToText())) return *n == value;
  return false;
}

// The mandatory-field messages for the validation list: "|caption is a mandatory field." per
// missing field. Items are "KEYWORD[,caption]" separated by "|"; unknown keywords are ignored.
Text ValidationMessages(const Text& validator, const Text& display, const Text& differentiator, const Text& add1,
                        const Text& add2, const Text& add3, const Text& town, const Text& county, const Text& postcode,
                        const Text& country, int32_t country_ref, const Text& comments) {
  Text messages;
  if (validator.empty()) return messages;
  for (const Text& item : Split(validator, u"|")) {
    size_t comma = item.find(u',');
    const Text keyword = UpperCase(item.substr(0, comma));
    const Text caption = comma == Text::npos ? item : item.substr(comma + 1);
    bool missing = false;
    if (keyword == u"DISPLAYNAME")
      missing = display.empty() && SettingEquals(u"globalDisplayAsReadOnly", 1);
    else if (keyword == u"DIFFERENTIATOR")
      missing = differentiator.empty();
    else if (keyword == u"ADD1")
      missing = add1.empty();
    else if (keyword == u"ADD2")
      missing = add2.empty();
    else if (keyword == u"ADD3")
      missing = add3.empty();
    else if (keyword == u"TOWN")
      missing = town.empty();
    else if (keyword == u"COUNTY")
      missing = county.empty();
    else if (keyword == u"POSTCODE")
      missing = postcode.empty();
    else if (keyword == u"COUNTRY")
      missing = country.empty();
    else if (keyword == u"CREF")
      missing = country_ref == 0;
    else if (keyword == u"COMM")
      missing = comments.empty();
    if (missing) messages += u"|" + caption + u" is a mandatory field.";
  }
  return messages;
}

// The stored address of a link, NULL texts read as empty and NULL numbers as 0.
struct StoredAddress {
  int32_t location_ref = 0, type = 0, country_ref = 0;
  Text differentiator, display_name, main_location, address1, address2, address3, town, county, postcode, country,
      comments;
};

Text TextOf(const Variant& v) { return v.IsNull() ? Text() : v.ToText(); }
int32_t NumberOf(const Variant& v) { return v.IsNull() ? 0 : v.ToLong(); }

}  // namespace

int32_t address::AmmendLocation(Text& sfEntityType, int32_t& sfSysRef, int32_t& sfEntLocRef, Text& sfDisplayName,
                                Text& sfDifferentiator, Text& sfAddress1, Text& sfAddress2, Text& sfAddress3,
                                Text& sfTown, Text& sfCounty, Text& sfPostcode, Text& sfCountry, int32_t& sfCRef,
                                Text& sfMain, int32_t& sfType, Text& sfValidator, Boolean& sfCheckOnly,
                                Boolean& sfInvoiceAddress, int32_t& sfLinkToIndRef, int32_t& sfLinkToOrgRef,
                                int32_t& sfLinkToContRef, int32_t& OverrideAction, Text& sfComments,
                                Text& connectionString) {
  int32_t result = 0;
  Text stage = u"1";
  RunWithDebugTrap(
      [&] {
        AdoptConnectionString(connectionString);
        if (SettingEquals(u"globalDisplayAsReadOnly", 0)) sfDisplayName.clear();
        const Text messages =
            ValidationMessages(sfValidator, sfDisplayName, sfDifferentiator, sfAddress1, sfAddress2, sfAddress3, sfTown,
                               sfCounty, sfPostcode, sfCountry, sfCRef, sfComments);
        stage = u"2";
        if (!messages.empty()) {
          LastError = messages;
          result = -1;
          return;
        }
        if (sfCheckOnly.IsTrue()) return;

        ConnectionLease reading;
        stage = u"3";
        const OwnerKind* kind = address_owner::ByEntity(sfEntityType);
        if (kind == nullptr) {
          result = sfEntLocRef;
          return;
        }
        const bool individual = kind == &address_owner::kIndividual;
        auto at = [&](const char16_t* individual_stage) {
          if (individual) stage = individual_stage;
        };

        at(u"4");
        if (!location_rules::HasMainLocation(*kind, sfSysRef)) sfMain = u"Y";

        // The kind's own Insert and Update methods do the writes.
        int32_t zero_region1 = 0;
        int16_t zero_region2 = 0;
        Text no_connection, no_date_from, no_date_to;
        auto insert = [&](Text& display) -> int32_t {
          uint8_t edit_link = 1;
          if (individual) {
            return InsertIndividualAddress(sfSysRef, display, sfDifferentiator, sfAddress1, sfAddress2, sfAddress3,
                                           sfTown, sfCounty, sfPostcode, sfCountry, sfCRef, sfType, zero_region1,
                                           zero_region2, sfMain, edit_link, sfInvoiceAddress, sfComments,
                                           no_connection);
          }
          if (kind == &address_owner::kOrganisation) {
            return InsertOrganisationAddress(sfSysRef, display, sfDifferentiator, sfAddress1, sfAddress2, sfAddress3,
                                             sfTown, sfCounty, sfPostcode, sfCountry, sfCRef, sfType, zero_region1,
                                             zero_region2, sfMain, edit_link, sfInvoiceAddress, sfComments,
                                             no_connection);
          }
          return InsertContactAddress(sfSysRef, display, sfDifferentiator, sfAddress1, sfAddress2, sfAddress3, sfTown,
                                      sfCounty, sfPostcode, sfCountry, sfCRef, sfType, zero_region1, zero_region2,
                                      sfMain, edit_link, sfComments, no_connection);
        };
        auto update = [&](int32_t location) {
          if (individual) {
            UpdateIndividualAddress(location, sfEntLocRef, sfDisplayName, sfDifferentiator, sfAddress1, sfAddress2,
                                    sfAddress3, sfTown, sfCounty, sfPostcode, sfCountry, sfCRef, sfType, zero_region1,
                                    zero_region2, sfMain, no_date_from, no_date_to, sfInvoiceAddress, sfComments,
                                    no_connection);
          } else if (kind == &address_owner::kOrganisation) {
            UpdateOrganisationAddress(location, sfEntLocRef, sfDisplayName, sfDifferentiator, sfAddress1, sfAddress2,
                                      sfAddress3, sfTown, sfCounty, sfPostcode, sfCountry, sfCRef, sfType, zero_region1,
                                      zero_region2, sfMain, no_date_from, no_date_to, sfInvoiceAddress, sfComments,
                                      no_connection);
          } else {
            UpdateContactAddress(sfEntLocRef, sfDisplayName, sfDifferentiator, sfAddress1, sfAddress2, sfAddress3,
                                 sfTown, sfCounty, sfPostcode, sfCountry, sfCRef, sfType, zero_region1, zero_region2,
                                 sfMain, no_date_from, no_date_to, sfComments, no_connection);
          }
        };
        // Further owners get links to a new location, without the right to edit it.
        auto link_further_owners = [&](int32_t location) {
          Text no_main = u"N", contact_main = u"Y";
          uint8_t no_edit = 0;
          Boolean no_invoice = kFalse;
          if (sfLinkToIndRef > 0) {
            CreateIndividualLinkAddress(sfLinkToIndRef, location, sfType, no_main, no_edit, no_invoice,
                                        sfDifferentiator, no_connection);
          }
          if (sfLinkToOrgRef > 0) {
            no_main = u"N";
            CreateOrganisationLinkAddress(sfLinkToOrgRef, location, sfType, no_main, no_edit, no_invoice,
                                          sfDifferentiator, no_connection);
          }
          if (sfLinkToContRef > 0) {
            CreateContactLinkAddress(sfLinkToContRef, location, sfType, contact_main, no_edit, sfDifferentiator,
                                     no_connection);
          }
        };
        // The link that attaches a new location to the owner.
        auto new_link = [&](int32_t location) {
          return LookupValue(u"SELECT " + Text(kind->link_key) + u" FROM " + kind->link_table +
                                 u" WHERE location_ref = ? ORDER BY " + kind->link_key,
                             {Variant(location)})
              .ToLong();
        };

        if (sfEntLocRef == 0) {
          at(u"5");
          ThreadTransaction transaction;
          Text organisation_display;
          const int32_t location = insert(kind == &address_owner::kOrganisation ? organisation_display : sfDisplayName);
          at(u"9");
          sfEntLocRef = new_link(location);
          if (location > 0) link_further_owners(location);
          transaction.Commit();
          result = sfEntLocRef;
          return;
        }

        at(u"6");
        const Text stored_sql =
            u"SELECT l.location_ref, k.differentiator, l.display_name, k.main_location, k.type, l.address1, "
            u"l.address2, l.address3, l.town, l.county, l.postcode, l.country, l.country_ref, k.comments FROM " +
            Text(kind->link_table) + u" k, location l WHERE k.location_ref = l.location_ref AND k." + kind->link_key +
            u" = ?";
        LastSql = RenderSql(stored_sql, {Variant(sfEntLocRef)});
        StoredAddress stored;
        {
          std::unique_ptr<db::Cursor> row = reading->Execute(stored_sql, {Variant(sfEntLocRef)});
          if (!row->Next()) {
            throw Error(errors::kNoCurrentRecord, u"There is no stored address for link " + DecimalText(sfEntLocRef) +
                                                      u" of " + kind->link_table);
          }
          stored.location_ref = NumberOf(row->Value(0));
          stored.differentiator = TextOf(row->Value(1));
          stored.display_name = TextOf(row->Value(2));
          stored.main_location = TextOf(row->Value(3));
          stored.type = NumberOf(row->Value(4));
          stored.address1 = TextOf(row->Value(5));
          stored.address2 = TextOf(row->Value(6));
          stored.address3 = TextOf(row->Value(7));
          stored.town = TextOf(row->Value(8));
          stored.county = TextOf(row->Value(9));
          stored.postcode = TextOf(row->Value(10));
          stored.country = TextOf(row->Value(11));
          stored.country_ref = NumberOf(row->Value(12));
          stored.comments = TextOf(row->Value(13));
        }
        int changes = 0;
        if (GetWebConfig(u"globalDisplayAsReadOnly", kConfigInteger).ToInteger() == 1 &&
            sfDisplayName != stored.display_name) {
          ++changes;
        }
        changes += sfMain != stored.main_location;
        changes += sfDifferentiator != stored.differentiator;
        changes += sfType != stored.type;
        changes += sfAddress1 != stored.address1;
        changes += sfAddress2 != stored.address2;
        changes += sfAddress3 != stored.address3;
        changes += sfTown != stored.town;
        changes += sfCounty != stored.county;
        changes += sfPostcode != stored.postcode;
        if (sfCountry != stored.country) {
          const Variant named =
              LookupValue(u"SELECT lookup_full_desc FROM lookup WHERE lookup_ref = ?", {Variant(sfCRef)});
          if (IsNotFound(named) || named.ToText() != stored.country) ++changes;
        }
        changes += sfCRef != stored.country_ref;
        changes += sfComments != stored.comments;
        if (changes == 0) {
          at(u"7");
          return;  // nothing to write: result 0
        }

        int32_t action = 0;
        if (kind != &address_owner::kContact) {
          action = GetWebConfig(u"globalLocationUpdate_" + DecimalText(sfType), kConfigInteger).ToInteger();
        }
        at(u"8");
        if (sfEntLocRef > 0 && LookupValue(u"SELECT count(*) FROM " + Text(kind->link_table) + u" WHERE " +
                                               kind->link_key + u" = ? AND edit_link = 0",
                                           {Variant(sfEntLocRef)})
                                       .ToLong() > 0) {
          action = 2;  // not this owner's to edit: it gets a new location
        }
        if (OverrideAction > 0) action = OverrideAction;
        if (action != 1 && action != 2) {
          action = changes < GetWebConfig(u"globalNewUpdate", kConfigInteger).ToInteger() ? 1 : 2;
        }
        if (action == 1) {
          update(stored.location_ref);
          result = sfEntLocRef;
          return;
        }
        ThreadTransaction transaction;
        int32_t individual_link = 0, organisation_link = 0, contact_link = 0;
        (individual                              ? individual_link
         : kind == &address_owner::kOrganisation ? organisation_link
                                                 : contact_link) = sfEntLocRef;
        InvalidateLocation(individual_link, organisation_link, contact_link);
        const int32_t location = insert(sfDisplayName);
        if (location <= 0) {
          throw Error(errors::kInvalidProcedureCall,
                      u"The new address could not be stored: the address on record was kept", u"quillon.address");
        }
        link_further_owners(location);
        transaction.Commit();
        result = sfEntLocRef;
      },
      [&](const Error& e) { LastError = StepForm(e, stage); });
  return result;
}

}  // namespace quillon
