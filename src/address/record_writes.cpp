/*
 * Tells a stored row from a refused one by the identity returned, and throws the database's own
 * cause for the latter.
 */
#include "address/record_writes.h"

namespace quillon::record_writes {

int32_t InsertRow(address& self, const Text& insert, const Parameters& values) {
  Error cause(0, Text());
  const Variant identity = InsertReturningIdentity(insert, values, Text(), &cause);
  if (IsNotFound(identity)) {
    self.LastSql = RenderSql(insert, values);
    throw FailedInsert(cause);
  }
  return identity.ToLong();
}

}  // namespace quillon::record_writes
