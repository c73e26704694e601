// OleDB (quillon.OleDB): turns stored settings into the ODBC connection string for the
// SQL Server driver.
//
//   Driver=SQL Server;server=S;uid=U;pwd=P;database=D;
//
// With bEncrypt True the password is first deciphered with the installation key, as
// decrypt.fDecryptString does, and the plain password is written back to sPassword.
// A value holding ';', '{' or '}', or with spaces at either end, is written in braces
// with each '}' doubled (the ODBC quoting rule), so no value can add or change other
// keys of the string; every other value is written as it is.
//
// No state; any number of objects on any threads.
#pragma once

#include "core/variant.h"

namespace quillon {

class OleDB : public Object {
 public:
  // The connection string as a variant holding text. Deciphering raises error 5 when
  // the installation key is missing or the password was not enciphered with it.
  Variant fAssembleString(Text& sServerName, Text& sUserID, Text& sPassword, Text& sDatabase, Boolean& bEncrypt);
};

}  // namespace quillon
