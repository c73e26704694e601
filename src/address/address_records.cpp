// The address object's session setters and its link-row writes: closing links and
// moving the right to edit a shared location, each in one transaction.
#include "address/address.h"
#include "address/location_rules.h"
#include "address/owner_kinds.h"
#include "general/database.h"
#include "general/diagnostics.h"

namespace quillon {

using address_owner::OwnerKind;

// The one-line setters store their argument in the object Session() returns and run no SQL.
// ChangeLocationOwner picks its table and key column through address_owner::ByLetter, leaves its
// trace in LastSql and LastError, and turns a trapped error into a False result.
// InvalidateLocation sets up no such trap and returns an empty Variant whether or not it closed
// anything.
void address::SysDebug(Boolean& bDebug) { Session().DebugMode = bDebug; }
void address::OnErrorOnly(Boolean& bErrOnly) { Session().ErrorOnlyMode = bErrOnly; }
void address::RemoteHostIP(Text& IPAddress) { Session().RemoteHostIP = IPAddress; }
void address::Connection(Text& connectionString) { Session().ConnectionString = connectionString; }
void address::TextID(int32_t& TxtID) { Session().TextID = TxtID; }
void address::appDictShowText(ObjectRef& dictObjDictShowText) { Session().ShowTextDictionary = dictObjDictShowText; }
void address::appDictWebConfig(ObjectRef& dictDictWebConfig) { Session().WebConfigDictionary = dictDictWebConfig; }

Variant address::InvalidateLocation(int32_t& sfIndLocRef, int32_t& sfOrgLocRef, int32_t& sfContLocRef) {
  if (sfIndLocRef <= 0 && sfOrgLocRef <= 0 && sfContLocRef <= 0) return Variant();
  // The links given close together or not at all.
  InTransaction([&] {
    // CloseLink skips references of 0 or less, so one positive reference among the three is
    // enough.
    location_rules::CloseLink(address_owner::kIndividual, sfIndLocRef);
    location_rules::CloseLink(address_owner::kOrganisation, sfOrgLocRef);
    location_rules::CloseLink(address_owner::kContact, sfContLocRef);
  });
  return Variant();
}

Boolean address::ChangeLocationOwner(int32_t& LocationRef, int32_t& NewOwnerRef, Text& EntityType) {
  Boolean result = kFalse;
  RunWithDebugTrap(
      [&] {
        const OwnerKind* kind = address_owner::ByLetter(EntityType);
        if (kind == nullptr) {
          LastSql.clear();
          return;
        }
        InTransaction([&] {
          // InTransaction may run this body again after a conflict, so a True left by an earlier
          // attempt must be reset.
          result = kFalse;
          // One editing link per location: the location is locked before the links move.
          LockRowForUpdate(u"location", u"location_ref", LocationRef);
          // The new editing link must be a link of this location.
          const Text test = u"SELECT count(*) FROM " + Text(kind->link_table) + u" WHERE " + kind->link_key +
                            u" = ? AND location_ref = ?";
          // NewOwnerRef is matched against the link key, not the owner key: with "O", 12 and
          // location 7, the test counts organisation_loc rows where org_loc_ref = 12 and
          // location_ref = 7.
          const Parameters test_values{Variant(NewOwnerRef), Variant(LocationRef)};
          LastSql = RenderSql(test, test_values);
          if (LookupValue(test, test_values).ToLong() <= 0) {
            LastSql.clear();
            return;
          }
          // The current editing link may be of any kind, so all three tables are cleared. This
          // must precede the set below, or the new mark would be wiped too.
          for (const OwnerKind* clear :
               {&address_owner::kContact, &address_owner::kOrganisation, &address_owner::kIndividual}) {
            const Text sql = u"UPDATE " + Text(clear->link_table) + u" SET edit_link = 0 WHERE location_ref = ?";
            LastSql = RenderSql(sql, {Variant(LocationRef)});
            ExecuteSql(sql, {Variant(LocationRef)});
          }
          const Text set =
              u"UPDATE " + Text(kind->link_table) + u" SET edit_link = 1 WHERE " + kind->link_key + u" = ?";
          LastSql = RenderSql(set, {Variant(NewOwnerRef)});
          ExecuteSql(set, {Variant(NewOwnerRef)});
          result = kTrue;
        });
      },
      [&](const Error& e) {
        LastError = CodeForm(e);
        // The body may already have set True when the commit fails.
        result = kFalse;
      });
  return result;
}

}  // namespace quillon
