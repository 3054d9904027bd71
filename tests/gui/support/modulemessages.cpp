/*
 * Fills a console record on the stack and passes its address straight to ModuleBase::onMessage().
 * The record and the text it points to last only until that call returns.
 */
#include "modulemessages.h"

#include <vector>

namespace guitest {

void sendPortState(ModuleBase& module, bool open, const std::string& name, int problem, const std::string& holder)
{
    console::PortStateRecord record;
    record.open = open ? 1 : 0;
    record.portName = name;
    record.problem = static_cast<std::uint8_t>(problem);
    record.holder = holder;
    module.onMessage(console::MsgPortState, sizeof(record), &record);
}

void sendReply(ModuleBase& module, console::ReplyKind kind, const std::string& text, const std::string& echo)
{
    // The copy gets a closing zero that length leaves out: "OK" makes three bytes and a length of
    // 2.
    std::vector<char> bytes(text.begin(), text.end());
    bytes.push_back('\0');
    console::ReplyRecord record;
    record.header.kind = kind;
    record.length = static_cast<std::uint16_t>(text.size());
    record.binary = kind == console::ReplyDataLine;
    record.data = bytes.data();
    record.echo = echo.data();
    record.echoLength = static_cast<std::uint16_t>(echo.size());
    module.onMessage(console::MsgReply, sizeof(record), &record);
}

} // namespace guitest
