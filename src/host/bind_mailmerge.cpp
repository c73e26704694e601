// Member table of the MailMerge class, in the order of its interface.
#include "host/registry.h"
#include "mailmerge/mailmerge.h"

namespace quillon::host {

// SysDebug, OnErrorOnly, RemoteHostIP, Connection and TextID are registered with the same names
// and numbers as in the address table; keep the two alike, so that pages can set up either object
// in the same way.
void RegisterMailMergeClasses(Registry& registry) {
  // The properties clearSqlMergeObj and clearMergeObj are separate entries from the methods
  // ClearSqlList and ClearMergeList, each with its own C++ member, so one cannot stand in for the
  // other.
  Define<MailMerge>(registry, "quillon.MailMerge")
      .Property("LastSql", &MailMerge::LastSql)
      .Property("LastError", &MailMerge::LastError)
      .Property("clearSqlMergeObj", &MailMerge::clearSqlMergeObj)
      .Property("clearMergeObj", &MailMerge::clearMergeObj)
      .Method("SysDebug", &MailMerge::SysDebug, 1)
      .Method("OnErrorOnly", &MailMerge::OnErrorOnly, 1)
      .Method("RemoteHostIP", &MailMerge::RemoteHostIP, 1)
      .Method("Connection", &MailMerge::Connection, 1)
      .Method("TextID", &MailMerge::TextID, 1)
      .Method("addMergeField", &MailMerge::addMergeField, 2)
      .Method("addSqlField", &MailMerge::addSqlField, 2)
      .Method("ReturnMergeOptionsList", &MailMerge::ReturnMergeOptionsList)
      .Method("ClearMergeList", &MailMerge::ClearMergeList)
      .Method("ClearSqlList", &MailMerge::ClearSqlList)
      .Method("GetMergeFields", &MailMerge::GetMergeFields, 1)
      .Method("GetEmailAddresses", &MailMerge::GetEmailAddresses, 1)
      .Method("CheckEmailAddress", &MailMerge::CheckEmailAddress, 1)
      .Method("GetIndividualRef", &MailMerge::GetIndividualRef, 1)
      .Method("GetEmailAddress", &MailMerge::GetEmailAddress, 1)
      .Method("BuildEmailText", &MailMerge::BuildEmailText, 3);
}

}  // namespace quillon::host
