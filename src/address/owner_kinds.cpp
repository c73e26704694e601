/*
 * Holds one constant record per owner kind and two lookups that turn an entity type into a pointer
 * to one of them. Both lookups walk the same kAll list and return null when nothing matches, so
 * callers must test the result. The pointers refer to the constants themselves and are not to be
 * freed.
 */
#include "address/owner_kinds.h"

namespace quillon::address_owner {

const OwnerKind kIndividual{
    .letter = u'I',
    .entity = u"INDIVIDUAL",
    .link_table = u"individual_loc",
    .link_key = u"ind_loc_ref",
    .owner_key = u"individual_ref",
    .owner_table = u"individual",
    .has_members = true,
    .location_by_link = false,
    .main_off = u"NULL",
    .sql_after_batch = false,
    .traces_update = false,
    .action_by_type = true,
    .new_display_computed = false,
    .reports_stages = true,
};

// main_off is SQL text, so the quotes around N are part of the value.
const OwnerKind kOrganisation{
    .letter = u'O',
    .entity = u"ORGANISATION",
    .link_table = u"organisation_loc",
    .link_key = u"org_loc_ref",
    .owner_key = u"organisation_ref",
    .owner_table = u"organisation",
    .has_members = true,
    .location_by_link = false,
    .main_off = u"'N'",
    .sql_after_batch = true,
    .traces_update = false,
    .action_by_type = true,
    .new_display_computed = true,
    .reports_stages = false,
};

const OwnerKind kContact{
    .letter = u'C',
    .entity = u"CONTACT",
    .link_table = u"contact_loc",
    .link_key = u"cont_loc_ref",
    .owner_key = u"contact_ref",
    .owner_table = u"contact",
    .has_members = false,
    .location_by_link = true,
    .main_off = u"NULL",
    .sql_after_batch = false,
    .traces_update = true,
    .action_by_type = false,
    .new_display_computed = false,
    .reports_stages = false,
};

namespace {
// A new kind must be listed here, or neither lookup will find it.
const OwnerKind* const kAll[] = {&kIndividual, &kOrganisation, &kContact};
}

const OwnerKind* ByLetter(TextView entity_type) {
  if (entity_type.empty()) return nullptr;
  // Only the first character counts: "org" and "Other" both give kOrganisation, whereas ByEntity
  // finds neither.
  char16_t first = UpperChar(entity_type[0]);
  for (const OwnerKind* k : kAll) {
    if (k->letter == first) return k;
  }
  return nullptr;
}

const OwnerKind* ByEntity(TextView entity_type) {
  Text upper = UpperCase(entity_type);
  for (const OwnerKind* k : kAll) {
    if (upper == k->entity) return k;
  }
  return nullptr;
}

}  // namespace quillon::address_owner
