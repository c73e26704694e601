#include "general/helper.h"

#include "general/text_helpers.h"

namespace quillon {

Text Helper::returnSQLFriendlyString(Text theString) { return EscapeSql(theString); }

Text Helper::returnDisplayFriendlyStringFromSQL(Text theString) { return CollapseQuotes(theString); }

}  // namespace quillon
