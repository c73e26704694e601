/*
 * Hands each thread its own record by reference, so what is written persists.
 */
#include "general/session_state.h"

namespace quillon {

SessionState& Session() {
  thread_local SessionState state;
  return state;
}

}  // namespace quillon
