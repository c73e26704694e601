// What the address object's form builders share beyond the fragments of
// web/form_fragments.h: the type lists of their type rows.
//
// Thread safety: as the address object (one object, one thread at a time).
#pragma once

#include <cstdint>

#include "address/address.h"

namespace quillon::address_forms {

// The select list `select_id` of the listed lookup references with `selected`
// preselected, from AddressDropDownList on the same object and the thread's connection
// string; codes beginning with `left_out` are left out when it is not empty. The empty
// text when no lookup row matches.
Text TypeList(address& owner, Text list, int32_t selected, TextView select_id, TextView left_out = TextView());

}  // namespace quillon::address_forms
