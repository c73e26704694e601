// address (quillon.address): the object through which pages read and write contact
// records (names, locations and their links to individuals, organisations and
// contacts, e-mail addresses, telephone numbers) and render their entry forms.
//
// The object holds only LastSql, LastError and whether its postcode-lookup script
// include is still to be emitted; everything else it uses is the thread's
// SessionState (connection string, switches, remote address, text set, dictionaries),
// which the setters below write, or the database. Two objects on one thread share the
// session values but not LastSql/LastError.
//
// Thread safety: one object is used by one thread at a time; objects on different
// threads are independent.
#pragma once

#include <cstdint>

#include "general/variant.h"

namespace quillon {

class address : public Object {
 public:
  // Diagnostics (see general/diagnostics.h): never cleared at the start of a method.
  Text LastSql;
  Text LastError;

  // Session setters: each copies its argument into the thread's SessionState, unchecked.
  void SysDebug(Boolean& bDebug);
  void OnErrorOnly(Boolean& bErrOnly);
  void RemoteHostIP(Text& IPAddress);
  void Connection(Text& connectionString);
  void TextID(int32_t& TxtID);
  void appDictShowText(ObjectRef& dictObjDictShowText);
  void appDictWebConfig(ObjectRef& dictDictWebConfig);

  // Closes the link rows given (references above 0): valid_to becomes now, in the
  // order individual, organisation, contact. Always returns the empty value.
  Variant InvalidateLocation(int32_t& sfIndLocRef, int32_t& sfOrgLocRef, int32_t& sfContLocRef);

  // Moves the right to edit a shared location to one link row (NewOwnerRef is the
  // link row's reference; EntityType's first letter names its table). One
  // transaction; a link row of another location is refused (False, nothing changed).
  Boolean ChangeLocationOwner(int32_t& LocationRef, int32_t& NewOwnerRef, Text& EntityType);

 private:
  // True from creation until the first address form emits its postcode-lookup script.
  bool paf_script_pending_ = true;
};

}  // namespace quillon
