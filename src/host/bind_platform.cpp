// Member tables of the platform stand-ins pages use directly.
#include "host/registry.h"
#include "platform/dictionary.h"

namespace quillon::host {

// Item is registered twice under one name, so that reads go to Item and writes to SetItem;
// CompareMode is split the same way. Count has a Get alone, so this table gives pages no way to
// assign it.
void RegisterPlatformClasses(Registry& registry) {
  Define<Dictionary>(registry, "CaprockDCT.Dictionary")
      .Get("Count", &Dictionary::Count)
      .Method("Exists", &Dictionary::Exists, 1)
      .Get("Item", &Dictionary::Item)
      .Put("Item", &Dictionary::SetItem)
      .Method("Add", &Dictionary::Add, 2)
      .Method("Remove", &Dictionary::Remove, 1)
      .Method("RemoveAll", &Dictionary::RemoveAll)
      .Get("CompareMode", &Dictionary::CompareMode)
      .Put("CompareMode", &Dictionary::SetCompareMode)
      .Default("Item");
}

}  // namespace quillon::host
