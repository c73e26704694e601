// The diagnostics trace that the address and MailMerge objects keep in their LastSql
// and LastError properties.
//
//   - Debug trap: a method that has one arms it at entry when the thread's DebugMode is
//     on (-1). An armed trap catches any failure in the rest of the method, lets the
//     method write LastError (and in some methods LastSql) in its own format, and the
//     method returns normally with its result as it stood. With the switch off, or in
//     methods without a trap, the failure travels to the caller and LastError is not
//     written.
//   - Success trace: a few methods also write LastError at the end of a successful run,
//     when DebugMode is on and ErrorOnlyMode is not.
//   - LastSql: methods that build statements copy the last one into LastSql, with its
//     values filled in, whatever the switches.
//
// The formats of LastError are built here, once, for every method that uses them.
#pragma once

#include <exception>

#include "core/error.h"
#include "general/session_state.h"

namespace quillon {

// True when the calling thread's debug switch is on: a trap armed now will catch.
inline bool DebugTrapArmed() { return Session().DebugMode.IsTrue(); }

// True when a method's success trace is to be written.
inline bool SuccessTraceOn() { return Session().DebugMode.IsTrue() && !Session().ErrorOnlyMode.IsTrue(); }

// "code: description"
Text CodeForm(const Error& e);
// "Name:- code: description"
Text NamedCodeForm(const Text& name, const Error& e);
// "Description: d<br>Source: s<br>Step: n" followed by `suffix` (" of 6", or nothing).
Text StepForm(const Error& e, const Text& stage, const Text& suffix = Text());

// Runs `body` under a debug trap armed when the switch is on at entry: a failure is
// then handed to `trapped` and the call returns normally; with the switch off the
// failure travels on. Failures that are not Error (out of memory, a fault of the
// library) are trapped as CurrentExceptionAsError maps them.
template <typename Body, typename Trapped>
void RunWithDebugTrap(Body&& body, Trapped&& trapped) {
  if (!DebugTrapArmed()) {
    body();
    return;
  }
  try {
    body();
  } catch (...) {
    trapped(CurrentExceptionAsError());
  }
}

}  // namespace quillon
