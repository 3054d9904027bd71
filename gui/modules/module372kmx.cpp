/*
 * Supplies ModuleBase with what is particular to a 372-KMX: settings object, connection command,
 * refresh list, processor kind and console table.
 */
#include "module372kmx.h"

#include "module372kmxsettings.h"

#include <QDebug>

Module372KMX::Module372KMX(std::shared_ptr<ModuleDescriptor> descriptor, tdi::UInt16 deviceId, QObject* parent)
    : ModuleBase(std::move(descriptor), deviceId, parent)
{
    settings = std::make_shared<Module372KMXSettings>();
    kmxScreen_ = true;
}

Module372KMX::~Module372KMX() = default;

std::string Module372KMX::connectionCommand() const { return "w 43 01 01 01\r\n"; }

void Module372KMX::defaultRefreshCommands(std::vector<std::string>& list) const
{
    // The caller's list is replaced, not extended.
    list.clear();
    for (int page = 38; page <= 77; ++page) {
        qDebug() << page;
        list.push_back("v " + std::to_string(page) + " 00 0100\r\n");
    }
}

const std::vector<CommandForm>& Module372KMX::consoleCommands() const { return CommandForm::family372(); }

int Module372KMX::processorKind() const { return 0; }

std::shared_ptr<Module372KMXSettings> Module372KMX::kmxSettings() const
{
    // The cast is unchecked and relies on the constructor having stored a Module372KMXSettings;
    // settings must keep that type.
    return std::static_pointer_cast<Module372KMXSettings>(settings);
}
