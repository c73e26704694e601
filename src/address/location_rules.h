// The rules every location write shares: how the eleven location columns are stored,
// the country name of a country code, the main-location rule and the member's invoice
// location. Written once; the Insert, Create, Update and amendment methods call them.
#pragma once

#include "address/owner_kinds.h"
#include "general/database.h"

namespace quillon {
class address;
}  // namespace quillon

namespace quillon::location_rules {

// The caller's address parameters (written back: the display and country names used).
struct LocationInput {
  Text& Display;
  Text& Address1;
  Text& Address2;
  Text& Address3;
  Text& Town;
  Text& County;
  Text& Postcode;
  Text& Country;
  int32_t& CountryRef;
  int32_t& Region1;
  int16_t& Region2;
};

// NULL for the empty text, else the text with spaces around removed (so a text of
// spaces is stored as the empty text).
Variant TextOrNull(const Text& text);
// NULL below 1, else the number.
Variant NumberOrNull(int32_t number);
// NULL for the empty text, else the text unchanged.
Variant AsGivenOrNull(const Text& text);

// The SQL for a date column's value, pushing its parameter when it takes one: the
// server's clock for "getdate()" in any letter case, NULL for the empty text, else the
// text for the server to read as a date.
Text DateValue(const Text& when, Parameters& values);

// display_name, address1..3, town, county, postcode (upper case), country, country_ref,
// region1, region2, in that order.
Parameters LocationColumns(const LocationInput& in);

// The lookup_full_desc of the country code, or the empty text.
Text CountryName(int32_t country_ref);

// True when one of the owner's links (any validity) is marked main.
bool HasMainLocation(const address_owner::OwnerKind& kind, int32_t owner);

// Locks the owner's row for the rest of the transaction (LockRowForUpdate), before a
// write counts or moves its main marker.
void LockOwner(const address_owner::OwnerKind& kind, int32_t owner);

// The main-location rule: an owner without a main link gets one ("Y" in Main); Main
// exactly "Y" takes the marker from the owner's other links. The new link's marker:
// 'Y' or NULL. The owner is locked first.
Variant MainLocationMarker(const address_owner::OwnerKind& kind, int32_t owner, Text& Main);

// Members of the owner without an invoice location make this one theirs; with
// IsInvoiceAddress True (given or so set) every member of the owner gets it as invoice
// location, and as receipt location too when `receipt_too`. IsInvoiceAddress becomes
// True only once the members are written.
void MakeInvoiceLocation(const address_owner::OwnerKind& kind, int32_t owner, int32_t location,
                         Boolean& IsInvoiceAddress, bool receipt_too);

// --- The location writes of the Insert, Create and Update methods and the amendment.
// None opens a transaction or adopts a connection string: the caller does both. An
// identity insert that stores nothing raises FailedInsert (record_writes.h).

// Stores a new location and its link to the owner (with the main-location rule and,
// with IsInvoiceAddress given, the member's invoice and receipt locations); LastSql
// becomes the link insert. `stage` follows the steps "1" to "6" as it goes. Result:
// the new location's reference.
int32_t InsertOwnerAddress(address& self, const address_owner::OwnerKind& kind, int32_t owner, LocationInput& in,
                           const Text& Differentiator, int32_t AddressType, Text& Main, uint8_t& EditLink,
                           Boolean* IsInvoiceAddress, const Text& Comments, Text& stage);

// Links an existing location to the owner (with the main-location rule and, with
// IsInvoiceAddress given, the member's invoice location); LastSql becomes the link
// insert. Result: the new link's reference.
int32_t CreateOwnerLink(address& self, const address_owner::OwnerKind& kind, int32_t owner, int32_t LocationRef,
                        int32_t AddressType, Text& Main, uint8_t EditLink, Boolean* IsInvoiceAddress,
                        const Text& Differentiator);

// Rewrites a stored location and its link row (`link_ref`, when above 0) as one batch.
// Result: the location's reference.
int32_t UpdateOwnerAddress(address& self, const address_owner::OwnerKind& kind, int32_t LocationRef, int32_t link_ref,
                           LocationInput& in, const Text& Differentiator, int32_t AddressType, const Text& Main,
                           const Text& ValidFrom, const Text& ValidTo, const Boolean* IsInvoiceAddress,
                           const Text& Comments);

// Closes a link row of the kind (a reference above 0; others are skipped): its
// valid_to becomes now.
void CloseLink(const address_owner::OwnerKind& kind, int32_t link);

}  // namespace quillon::location_rules
