#pragma once

// The console's messages to a module, made by hand for tests that drive a
// module without a console: a port state, and one decoded line of a reply.

#include "modulebase.h"

#include <string>

namespace guitest {

void sendPortState(
    ModuleBase& module, bool open, const std::string& name, int problem = 0, const std::string& holder = "");
// echo: the data line's echo of its command line ("" for a module that echoes nothing).
void sendReply(ModuleBase& module, console::ReplyKind kind, const std::string& text, const std::string& echo = "");

} // namespace guitest
