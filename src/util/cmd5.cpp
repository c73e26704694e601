/*
 * Hands the text to Md5Hex and returns its result unchanged.
 */
#include "util/cmd5.h"

namespace quillon {

Text cMD5::md5(Text& sMessage) const { return Md5Hex(sMessage); }

}  // namespace quillon
