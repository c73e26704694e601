// The three kinds of location owner (individual, organisation, contact), as data: the
// table each kind's links live in, the columns that name them, and the few ways the
// location writes and the amendment treat the kinds differently. Every statement and
// step that treats the kinds alike is written once over this table.
#pragma once

#include "core/text.h"

namespace quillon::address_owner {

struct OwnerKind {
  char16_t letter;              // 'I', 'O', 'C': the first letter of an entity type
  const char16_t* entity;       // "INDIVIDUAL", "ORGANISATION", "CONTACT"
  const char16_t* link_table;   // individual_loc, organisation_loc, contact_loc
  const char16_t* link_key;     // ind_loc_ref, org_loc_ref, cont_loc_ref
  const char16_t* owner_key;    // individual_ref, organisation_ref, contact_ref
  const char16_t* owner_table;  // individual, organisation, contact: the owner's own row
  bool has_members;             // member rows (invoice, receipt locations) kept by the owner key

  // The location update.
  bool location_by_link;     // the location updated is the one the link row names (contacts)
  const char16_t* main_off;  // what Main "N" stores in main_location: NULL, or 'N' (organisations)
  bool sql_after_batch;      // LastSql is written once the batch ran, member statement included
  bool traces_update;        // a successful update leaves "0: " in LastError under the success trace

  // The amendment.
  bool action_by_type;        // the per-type setting globalLocationUpdate_<type> chooses the action
  bool new_display_computed;  // a new address always gets the computed display name
  bool reports_stages;        // the debug trap reports the stages 4 to 9
};

extern const OwnerKind kIndividual;
extern const OwnerKind kOrganisation;
extern const OwnerKind kContact;

// The kind named by the first letter of an entity type ("o", "Individual"...); null for any other.
const OwnerKind* ByLetter(TextView entity_type);
// The kind named by a whole entity type, compared in upper case; null for any other.
const OwnerKind* ByEntity(TextView entity_type);

}  // namespace quillon::address_owner
