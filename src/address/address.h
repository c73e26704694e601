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

#include "core/variant.h"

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
  // order individual, organisation, contact, all in one transaction. Always returns
  // the empty value.
  Variant InvalidateLocation(int32_t& sfIndLocRef, int32_t& sfOrgLocRef, int32_t& sfContLocRef);

  // Moves the right to edit a shared location to one link row (NewOwnerRef is the
  // link row's reference; EntityType's first letter names its table). One
  // transaction; a link row of another location is refused (False, nothing changed).
  Boolean ChangeLocationOwner(int32_t& LocationRef, int32_t& NewOwnerRef, Text& EntityType);

  // --- Name formatting -------------------------------------------------------------
  // "street, town, COUNTY" of the non-empty parts.
  Text DisplayAddressName(Text& Address1, Text& Town, Text& County);
  Text GetInitials(Text& sInput);
  Text GetFirstWord(Variant& sWord);
  // The person names from the site's templates (app_profile, section LabelName).
  Text GetSalutationName(Text& Title, Text& Surname, Text& Forenames, Text& Honour, Text& Initials,
                         Text& connectionString);
  Text GetKnownAsName(Text& Title, Text& Surname, Text& Forenames, Text& Honour, Text& Initials,
                      Text& connectionString);
  Text GetLabelName(Text& Title, Text& Surname, Text& Forenames, Text& Honour, Text& Initials, Text& connectionString);

  // --- Location inserts and links: result the new location (Insert) or link (Create) --
  int32_t InsertIndividualAddress(int32_t& individualRef, Text& Display, Text& Differentiator, Text& Address1,
                                  Text& Address2, Text& Address3, Text& Town, Text& County, Text& Postcode,
                                  Text& Country, int32_t& CountryRef, int32_t& AddressType, int32_t& Region1,
                                  int16_t& Region2, Text& Main, uint8_t& EditLink, Boolean& IsInvoiceAddress,
                                  Text& Comments, Text& connectionString);
  int32_t InsertContactAddress(int32_t& contactRef, Text& Display, Text& Differentiator, Text& Address1, Text& Address2,
                               Text& Address3, Text& Town, Text& County, Text& Postcode, Text& Country,
                               int32_t& CountryRef, int32_t& AddressType, int32_t& Region1, int16_t& Region2,
                               Text& Main, uint8_t& EditLink, Text& Comments, Text& connectionString);
  int32_t InsertOrganisationAddress(int32_t& organisationRef, Text& Display, Text& Differentiator, Text& Address1,
                                    Text& Address2, Text& Address3, Text& Town, Text& County, Text& Postcode,
                                    Text& Country, int32_t& CountryRef, int32_t& AddressType, int32_t& Region1,
                                    int16_t& Region2, Text& Main, uint8_t& EditLink, Boolean& IsInvoiceAddress,
                                    Text& Comments, Text& connectionString);
  int32_t CreateIndividualLinkAddress(int32_t& individualRef, int32_t& LocationRef, int32_t& AddressType, Text& Main,
                                      uint8_t& EditLink, Boolean& IsInvoiceAddress, Text& Differentiator,
                                      Text& connectionString);
  int32_t CreateContactLinkAddress(int32_t& contactRef, int32_t& LocationRef, int32_t& AddressType, Text& Main,
                                   uint8_t& EditLink, Text& Differentiator, Text& connectionString);
  int32_t CreateOrganisationLinkAddress(int32_t& organisationRef, int32_t& LocationRef, int32_t& AddressType,
                                        Text& Main, uint8_t& EditLink, Boolean& IsInvoiceAddress, Text& Differentiator,
                                        Text& connectionString);

  // --- Location updates: result the updated location's reference ------------------
  int32_t UpdateIndividualAddress(int32_t& LocationRef, int32_t& IndLocRef, Text& Display, Text& Differentiator,
                                  Text& Address1, Text& Address2, Text& Address3, Text& Town, Text& County,
                                  Text& Postcode, Text& Country, int32_t& CountryRef, int32_t& AddressType,
                                  int32_t& Region1, int16_t& Region2, Text& Main, Text& ValidFrom, Text& ValidTo,
                                  Boolean& IsInvoiceAddress, Text& Comments, Text& connectionString);
  int32_t UpdateContactAddress(int32_t& ContLocRef, Text& Display, Text& Differentiator, Text& Address1, Text& Address2,
                               Text& Address3, Text& Town, Text& County, Text& Postcode, Text& Country,
                               int32_t& CountryRef, int32_t& AddressType, int32_t& Region1, int16_t& Region2,
                               Text& Main, Text& ValidFrom, Text& ValidTo, Text& Comments, Text& connectionString);
  int32_t UpdateOrganisationAddress(int32_t& LocationRef, int32_t& OrgLocRef, Text& Display, Text& Differentiator,
                                    Text& Address1, Text& Address2, Text& Address3, Text& Town, Text& County,
                                    Text& Postcode, Text& Country, int32_t& CountryRef, int32_t& AddressType,
                                    int32_t& Region1, int16_t& Region2, Text& Main, Text& ValidFrom, Text& ValidTo,
                                    Boolean& IsInvoiceAddress, Text& Comments, Text& connectionString);

  // --- Location amendment: validate a submitted address, then store, update or replace.
  int32_t AmmendLocation(Text& sfEntityType, int32_t& sfSysRef, int32_t& sfEntLocRef, Text& sfDisplayName,
                         Text& sfDifferentiator, Text& sfAddress1, Text& sfAddress2, Text& sfAddress3, Text& sfTown,
                         Text& sfCounty, Text& sfPostcode, Text& sfCountry, int32_t& sfCRef, Text& sfMain,
                         int32_t& sfType, Text& sfValidator, Boolean& sfCheckOnly, Boolean& sfInvoiceAddress,
                         int32_t& sfLinkToIndRef, int32_t& sfLinkToOrgRef, int32_t& sfLinkToContRef,
                         int32_t& OverrideAction, Text& sfComments, Text& connectionString);

  // --- People and organisations: result the new row's reference (0 when not stored) -
  int32_t AddIndividual(Text& Title, Text& Forenames, Text& Surname, Text& Gender, Text& DateOfBirth, Text& Honours,
                        int32_t& Status, Text& Comments, Text& PreviousSurname, Text& Overseas,
                        Text& ExlcudeDirectMailing, int32_t& IndividualType, Text& NINumber, Text& ConectionString,
                        Text& Salutation);
  int32_t AddOrganisation(Text& CompanyName, Text& TradingName, Text& labelname, int32_t& OrganisationType,
                          int32_t& OrganisationStatus, Text& Comments, Text& Overseas, Text& HeadOffice,
                          Text& ExcludeDirectM, Text& connectionString);
  int32_t AddContact(int32_t& organisationRef, int32_t& individualRef, Text& DisplayName, Text& JobTitle,
                     int32_t& ContactStatus, int32_t& ContactType, Text& ValidFrom, Text& ValidTo, Text& MainContact,
                     Text& MainOrganisation, Text& ExcludeDirectM, int16_t& Rank, Text& connectionString);

  // --- Telephone numbers -------------------------------------------------------------
  // The new telephone_ref as decimal text, or "False" when the insert failed.
  Text InsertTelephoneNumber(int32_t& TeleType, int32_t& individualRef, int32_t& organisationRef, Text& STD,
                             Text& Number, Text& Extension, Text& Main, Text& ValidFrom, Text& ValidTo, Text& Comments,
                             Text& connectionString, int32_t& contactRef);
  void UpdateTelephoneNumber(int32_t& TelephoneRef, int32_t& TeleType, int32_t& individualRef, int32_t& organisationRef,
                             Text& STD, Text& Number, Text& Extension, Text& Main, Text& ValidFrom, Text& ValidTo,
                             Text& Comments, Text& connectionString);

  // --- Forms ---------------------------------------------------------------------------
  // A select list of lookup values (the empty value when none matches).
  Variant AddressDropDownList(Text& AddressTypes, int32_t& DefaultID, Text& SelectID, Boolean& ContainsBoolean,
                              Text& ContainsLookupType, Text& connectionString);
  // The e-mail block of a contact.
  Text BuildEmail(Text& sfEmail, Boolean& Main, Boolean& readOnly, int32_t& sfEmailType, Text& sfEmailTypeList,
                  Boolean& NoMain, Boolean& sfContainsBoolean, Text& sfContainsLookupType, Text& connectionString);
  // The postal-address form.
  Variant BuildAddress(int16_t& detailsbitwise, int16_t& mandatorybitwise, Text& sfDisplayName, Text& sfDifferentiator,
                       Text& sfAdd1, Text& sfAdd2, Text& sfAdd3, Text& sfTown, Text& sfCounty, Text& sfPostcode,
                       Text& sfCountry, Text& sfCountryRef, int32_t& sfDefaultAddrssType, Text& sfAddressTypeList,
                       Text& sfMain, Boolean& sfShowMain, Text& sfEntityType, int32_t& sfSysRef, int32_t& sfLocRef,
                       Text& sfPafPrefix, Text& sfComments, Text& connectionString);
  // The short form that collects a person's missing details (every field shown is
  // mandatory); the empty value when no field is shown.
  Variant BuildGrabDetails(int16_t& detailsbitwise, int16_t& emptybitwise, Text& sfTitle, Text& sfForename,
                           Text& sfSurname, Text& sfDOB, Text& sfGender, Text& sfEmail, Text& sfTelSTD, Text& sfTelNo,
                           Text& sfTelExt, Text& sfFaxSTD, Text& sfFaxNo, Text& sfFaxExt, Text& sfNINumber,
                           int32_t& sfEmailType, Text& sfEmailTypeList, int32_t& sfTelephoneType,
                           Text& sfTelephoneTypeList, int32_t& sfFaxType, Text& sfFaxTypeList, Text& connectionString,
                           Text& sfSalutation, Text& sfHonours, int16_t& detailsbitwise1, int16_t& emptybitwise1);
  // The organisation form. Writes back `readOnly` (" ReadOnly" or empty).
  Variant BuildCompany(int16_t& detailsbitwise, int16_t& mandatorybitwise, Boolean& IsUpdate, Text& readOnly,
                       Text& sfCompanyName, Text& sfEmail, Text& sfTelSTD, Text& sfTelNo, Text& sfTelExt,
                       Text& sfFaxSTD, Text& sfFaxNo, Text& sfFaxExt, int16_t& readonlybitwise, Boolean& Override,
                       int32_t& sfEmailType, Text& sfEmailTypeList, int32_t& sfTelephoneType, Text& sfTelephoneTypeList,
                       int32_t& sfFaxType, Text& sfFaxTypeList, Boolean& sfCustom, Text& sfParentName,
                       int32_t& ParentRef, Text& sfOrgType, Text& sfOrgTypeList, int32_t& sfOrgTypeRef, Text& sfOrgSts,
                       Text& sfOrgStsList, int32_t& sfOrgStsRef, Text& connectionString, int32_t& showParent,
                       int32_t& iHeadCount);
  // The person form. Writes back `readOnly` (" ReadOnly" or empty) and, when the
  // salutation row computes it, `sSalutation`.
  Variant BuildUser(int16_t& detailsbitwise, int16_t& mandatorybitwise, Boolean& IsUpdate, Text& readOnly,
                    Text& sfTitle, Text& sfForename, Text& sfSurname, Text& sfDOB, Text& sfGender, Text& sfEmail,
                    Text& sfTelSTD, Text& sfTelNo, Text& sfTelExt, Text& sfFaxSTD, Text& sfFaxNo, Text& sfFaxExt,
                    int16_t& readonlybitwise, Boolean& Override, int32_t& sfEmailType, Text& sfEmailTypeList,
                    int32_t& sfTelephoneType, Text& sfTelephoneTypeList, int32_t& sfFaxType, Text& sfFaxTypeList,
                    Text& sfNINumber, Boolean& sfCustom, Text& connectionString, Text& sSalutation, Text& sHonours,
                    int16_t& iAlternateMandBitwise, int16_t& iAlternateViewBitwise, int16_t& iAlternateROBitwise);
  // A stand-alone table for one telephone number (the stored one of TelephoneRef, or a
  // new one), its ids and names carrying HTMLNameDifferentiator.
  Variant BuildTelephone(int32_t& TelephoneRef, Boolean& IsNew, int32_t& AddType, Text& IsMain, Text& sfEmailTypeList,
                         Text& connectionString, Text& HTMLNameDifferentiator, Boolean& mainTurnOffTickBoxOption);

 private:
  // True from creation until the first address form emits its postcode-lookup script.
  bool paf_script_pending_ = true;
};

}  // namespace quillon
