// Member tables of the utility classes.
#include "host/registry.h"
#include "util/cccheck.h"
#include "util/cmd5.h"
#include "util/codes.h"
#include "util/decrypt.h"
#include "util/dllinfo.h"
#include "util/encoder.h"
#include "util/iniprefs.h"
#include "util/oledb.h"
#include "util/order_number.h"
#include "util/regex.h"

namespace quillon::host {

// Fills the registry it is given with the utility classes, so that callers can create them and
// call their members by text name. Each Define ties a C++ type to its public identifier, and the
// calls chained to it tie a public member name to a member function pointer. Renaming a C++ method
// without its pointer here stops the build, but changing a quoted name compiles and breaks callers
// that still use the old one.
void RegisterUtilClasses(Registry& registry) {
  Define<cccheck>(registry, "quillon.cccheck").Method("fCheckCC", &cccheck::fCheckCC, 4);

  Define<decrypt>(registry, "quillon.decrypt")
      .Method("fEncryptString", &decrypt::fEncryptString, 1)
      .Method("fDecryptString", &decrypt::fDecryptString, 1);

  Define<OleDB>(registry, "quillon.OleDB").Method("fAssembleString", &OleDB::fAssembleString, 5);

  Define<Encoder>(registry, "quillon.Encoder")
      .Method("fGetKeyMod", &Encoder::fGetKeyMod, 2)
      .Method("fMakeHex", &Encoder::fMakeHex, 2)
      .Method("fMakeStr", &Encoder::fMakeStr, 2)
      .Method("fSplitInfo", &Encoder::fSplitInfo, 1)
      .Method("fZipInfo", &Encoder::fZipInfo, 1)
      .Method("fEncrypt", &Encoder::fEncrypt, 2)
      .Method("fDecrypt", &Encoder::fDecrypt, 2);

  Define<cMD5>(registry, "quillon.cMD5").Method("md5", &cMD5::md5, 1);

  Define<InIPrefs>(registry, "quillon.InIPrefs")
      .Method("ProfileSaveItem", &InIPrefs::ProfileSaveItem, 4)
      .Method("ProfileGetItem", &InIPrefs::ProfileGetItem, 4)
      .Method("ProfileDeleteItem", &InIPrefs::ProfileDeleteItem, 3)
      .Method("ProfileDeleteSection", &InIPrefs::ProfileDeleteSection, 2);

  Define<dllInfo>(registry, "quillon.dllInfo")
      .Method("VersionInfo", &dllInfo::VersionInfo, 1)
      .Method("DllPath", &dllInfo::DllPath, 1);

  // GetOrderId, like GetCodes below, passes no number after its pointer and so relies on the form
  // of Method that takes just a name and a pointer.
  Define<orderNumber>(registry, "quillon.orderNumber").Method("GetOrderId", &orderNumber::GetOrderId);

  Define<RegEx>(registry, "quillon.RegEx").Method("TestRegExp", &RegEx::TestRegExp, 2);

  Define<Codes>(registry, "quillon.Codes").Method("GetCodes", &Codes::GetCodes).Method("modCode", &Codes::modCode, 1);
}

}  // namespace quillon::host
