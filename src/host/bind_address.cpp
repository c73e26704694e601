// Member table of the address class, in the order of its interface.
#include "address/address.h"
#include "host/registry.h"

namespace quillon::host {

// Each entry pairs the text a page calls with a pointer to the C++ member. The compiler checks the
// pointer but not the text, so a misspelt name still builds, and renaming the C++ member leaves
// the page's name as it was. A public member with no entry stays off the page interface, as
// buildSearchSQL does for dedupe.
void RegisterAddressClasses(Registry& registry) {
  // The number after a method goes with its arguments: dedupe::addColumns takes two texts and is
  // registered with 2, so a changed signature needs its number checked here. SysDebug to
  // appDictWebConfig are methods with one argument, not properties, so a page calls them and does
  // not assign to them. Names such as AmmendLocation are part of the interface and must keep their
  // spelling. The whole table is one chained statement, so a new entry goes before the closing
  // semicolon.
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
      .Method("AmmendLocation", &address::AmmendLocation, 2)
      .Method("BuildEmail", &address::BuildEmail)
      .Method("AddressDropDownList", &address::AddressDropDownList, 1)
      .Method("BuildAddress", &address::BuildAddress, 2)
      .Method("DisplayAddressName", &address::DisplayAddressName)
      .Method("GetInitials", &address::GetInitials, 1)
      .Method("GetSalutationName", &address::GetSalutationName)
      .Method("GetKnownAsName", &address::GetKnownAsName)
      .Method("GetLabelName", &address::GetLabelName)
      .Method("GetFirstWord", &address::GetFirstWord, 1)
      .Method("InsertIndividualAddress", &address::InsertIndividualAddress, 1)
      .Method("CreateIndividualLinkAddress", &address::CreateIndividualLinkAddress, 1)
      .Method("InsertContactAddress", &address::InsertContactAddress, 1)
      .Method("InsertOrganisationAddress", &address::InsertOrganisationAddress, 1)
      .Method("CreateContactLinkAddress", &address::CreateContactLinkAddress, 1)
      .Method("CreateOrganisationLinkAddress", &address::CreateOrganisationLinkAddress, 1)
      .Method("AddIndividual", &address::AddIndividual)
      .Method("AddContact", &address::AddContact, 2)
      .Method("AddOrganisation", &address::AddOrganisation, 1)
      .Method("ChangeLocationOwner", &address::ChangeLocationOwner, 3)
      .Method("UpdateIndividualAddress", &address::UpdateIndividualAddress, 1)
      .Method("UpdateContactAddress", &address::UpdateContactAddress, 1)
      .Method("UpdateOrganisationAddress", &address::UpdateOrganisationAddress, 1)
      .Method("BuildGrabDetails", &address::BuildGrabDetails, 2)
      .Method("BuildCompany", &address::BuildCompany, 4)
      .Method("BuildUser", &address::BuildUser, 4)
      .Method("BuildTelephone", &address::BuildTelephone, 1)
      .Method("InsertTelephoneNumber", &address::InsertTelephoneNumber, 1)
      .Method("UpdateTelephoneNumber", &address::UpdateTelephoneNumber, 2)
      .Method("InvalidateLocation", &address::InvalidateLocation);
}

}  // namespace quillon::host
