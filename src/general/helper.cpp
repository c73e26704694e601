/*
 * Passes both calls on to the core text helpers, where the quoting rules live.
 */
#include "general/helper.h"

#include "core/text_helpers.h"

namespace quillon {

Text Helper::returnSQLFriendlyString(const Text& theString) { return EscapeSql(theString); }

Text Helper::returnDisplayFriendlyStringFromSQL(const Text& theString) { return CollapseQuotes(theString); }

}  // namespace quillon
