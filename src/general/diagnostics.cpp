/*
 * Turns an Error into the texts kept in LastError; NamedCodeForm builds on CodeForm, so a change
 * there reaches both formats.
 */
#include "general/diagnostics.h"

namespace quillon {

Text CodeForm(const Error& e) { return DecimalText(e.number()) + u": " + e.description(); }

Text NamedCodeForm(const Text& name, const Error& e) { return name + u":- " + CodeForm(e); }

Text StepForm(const Error& e, const Text& stage, const Text& suffix) {
  return u"Description: " + e.description() + u"<br>Source: " + e.source() + u"<br>Step: " + stage + suffix;
}

}  // namespace quillon
