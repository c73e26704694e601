// cMD5 (quillon.cMD5): the MD5 message digest (RFC 1321) of a text, as 32 lower-case
// hexadecimal digits.
//
// The digest itself, with its byte rule (the low 8 bits of each UTF-16 code unit) and
// its lower-case form, lives in core/md5.h, where the report render address uses it
// too; this class is the page's way to it.
//
// Stateless: any number of objects on any threads.
#pragma once

#include "core/md5.h"
#include "core/variant.h"

namespace quillon {

class cMD5 : public Object {
 public:
  // The digest of the text's bytes; sMessage is left unchanged.
  Text md5(Text& sMessage) const;
};

}  // namespace quillon
