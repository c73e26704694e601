/*
 * Joins four quoted settings into one connection string, deciphering the password first on
 * request.
 */
#include "util/oledb.h"

#include "platform/db/connection_string.h"
#include "util/decrypt.h"

namespace quillon {

Variant OleDB::fAssembleString(Text& sServerName, Text& sUserID, Text& sPassword, Text& sDatabase, Boolean& bEncrypt) {
  // This overwrites the caller's password before it is quoted, so a second call with the same
  // variables needs bEncrypt False.
  if (bEncrypt.IsTrue()) sPassword = DecipherWithStringKey(sPassword);
  using db::QuoteConnectionValue;
  return Variant(u"Driver=SQL Server;server=" + QuoteConnectionValue(sServerName) + u";uid=" +
                 QuoteConnectionValue(sUserID) + u";pwd=" + QuoteConnectionValue(sPassword) + u";database=" +
                 QuoteConnectionValue(sDatabase) + u";");
}

}  // namespace quillon
