// Member table of the address class, in the order of its interface.
#include "address/address.h"
#include "host/registry.h"

namespace quillon::host {

void RegisterAddressClasses(Registry& registry) {
  Define<address>(registry, "quillon.address")
      .Property("LastSql", &address::LastSql)
      .Property("LastError", &address::LastError)
      .Method("SysDebug", &address::SysDebug, 1)
      .Method("OnErrorOnly", &address::OnErrorOnly, 1)
      .Method("RemoteHostIP", &address::RemoteHostIP, 1)
      .Method("Connection", &address::Connection, 1)
      .Method("TextID", &address::TextID, 1)
      .Method("appDictShowText", &address::appDictShowText, 1)
      .Method("appDictWebConfig", &address::appDictWebConfig, 1)
      .Method("ChangeLocationOwner", &address::ChangeLocationOwner, 3)
      .Method("InvalidateLocation", &address::InvalidateLocation);
}

}  // namespace quillon::host
