/*
 * Supplies ModuleBase with what is particular to a 386-PBU, from its settings object to its
 * console table.
 */
#include "module386pbu.h"

#include "module386pbusettings.h"

#include <cstdio>

Module386PBU::Module386PBU(std::shared_ptr<ModuleDescriptor> descriptor, tdi::UInt16 deviceId, QObject* parent)
    : ModuleBase(std::move(descriptor), deviceId, parent)
{
    settings = std::make_shared<Module386PBUSettings>();
}

Module386PBU::~Module386PBU() = default;

std::string Module386PBU::connectionCommand() const { return "v 42 14 0001\r\n"; }

void Module386PBU::defaultRefreshCommands(std::vector<std::string>& list) const
{
    list.clear();
    for (int page = 0x08; page <= 0x77; ++page) {
        // Room for two hexadecimal digits and the terminating null; pages end at 77, so nothing is
        // cut off. Page 8 gives "mf00r 00 00 08 00 100".
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", page);
        list.push_back(std::string("mf00r 00 00 ") + hex + " 00 100\r\n");
    }
}

const std::vector<CommandForm>& Module386PBU::consoleCommands() const { return CommandForm::family386(); }

int Module386PBU::processorKind() const { return 1; }

std::shared_ptr<Module386PBUSettings> Module386PBU::pbuSettings() const
{
    // Unchecked cast: settings must remain the Module386PBUSettings made in the constructor.
    return std::static_pointer_cast<Module386PBUSettings>(settings);
}
