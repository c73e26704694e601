#include "address/owner_kinds.h"

namespace quillon::address_owner {

const OwnerKind kIndividual{u'I', u"INDIVIDUAL", u"individual_loc", u"ind_loc_ref", u"individual_ref", true};
const OwnerKind kOrganisation{u'O', u"ORGANISATION", u"organisation_loc", u"org_loc_ref", u"organisation_ref", true};
const OwnerKind kContact{u'C', u"CONTACT", u"contact_loc", u"cont_loc_ref", u"contact_ref", false};

namespace {
const OwnerKind* const kAll[] = {&kIndividual, &kOrganisation, &kContact};
}

const OwnerKind* ByLetter(TextView entity_type) {
  if (entity_type.empty()) return nullptr;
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
