// The system log: where the library leaves operator messages. It runs unattended
// inside a web server, so a message an operator should see (a document that could not
// be saved, say) is written there and nothing waits for an answer.
//
// A message has a caption and a text; it becomes one entry of the system log (syslog,
// facility user, severity error) reading "quillon: <caption> - <text>", line breaks
// turned into spaces so one message stays one entry. The host's own syslog identity
// (openlog) is left as the host set it. Where there is no system log (no /dev/log) the
// entry is a line on standard error instead; QUILLON_OPERATOR_LOG=stderr or =syslog
// chooses either.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include "core/text.h"

namespace quillon::system_log {

void WriteOperatorMessage(const Text& caption, const Text& text);

}  // namespace quillon::system_log
