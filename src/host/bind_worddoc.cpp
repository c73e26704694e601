// Member tables of the statement documents classes.
#include "host/registry.h"
#include "worddoc/worddoc.h"

namespace quillon::host {

// Registers WordDoc under one public identifier, with five members bound as properties and six as
// methods. The quoted names are what a call by name carries, so changing one breaks existing
// callers even though the C++ side still compiles.
void RegisterWordDocClasses(Registry& registry) {
  Define<WordDoc>(registry, "quillon.WordDoc")
      .Property("DNSConnectionString", &WordDoc::DNSConnectionString)
      .Property("IndProgrammeRef", &WordDoc::IndProgrammeRef)
      .Property("WordTableFormat", &WordDoc::WordTableFormat)
      .Property("ErrNo", &WordDoc::ErrNo)
      .Property("ErrDesc", &WordDoc::ErrDesc)
      .Method("SetOptions", &WordDoc::SetOptions, 1)
      .Method("AddBookmarkField", &WordDoc::AddBookmarkField, 2)
      .Method("AddSqlBookMark", &WordDoc::AddSqlBookMark, 1)
      .Method("ReturnAddress", &WordDoc::ReturnAddress, 2)
      .Method("ClearOptions", &WordDoc::ClearOptions, 1)
      .Method("GenerateCPDDocument", &WordDoc::GenerateCPDDocument, 2);
}

}  // namespace quillon::host
