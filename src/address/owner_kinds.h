// The three kinds of location owner (individual, organisation, contact), as data: the
// table each kind's links live in and the columns that name them. Every statement
// that treats the kinds alike is written once over this table.
#pragma once

#include "core/text.h"

namespace quillon::address_owner {

struct OwnerKind {
  char16_t letter;             // 'I', 'O', 'C': the first letter of an entity type
  const char16_t* entity;      // "INDIVIDUAL", "ORGANISATION", "CONTACT"
  const char16_t* link_table;  // individual_loc, organisation_loc, contact_loc
  const char16_t* link_key;    // ind_loc_ref, org_loc_ref, cont_loc_ref
  const char16_t* owner_key;   // individual_ref, organisation_ref, contact_ref
  bool has_members;            // member rows kept by the owner key (individuals, organisations)
};

extern const OwnerKind kIndividual;
extern const OwnerKind kOrganisation;
extern const OwnerKind kContact;

// The kind named by the first letter of an entity type ("o", "Individual"...); null for any other.
const OwnerKind* ByLetter(TextView entity_type);
// The kind named by a whole entity type, compared in upper case; null for any other.
const OwnerKind* ByEntity(TextView entity_type);

}  // namespace quillon::address_owner
