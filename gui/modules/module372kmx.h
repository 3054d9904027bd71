#pragma once

// The 372-KMX module (console device kind 4).

#include "modulebase.h"

class Module372KMXSettings;

class Module372KMX : public ModuleBase {
    Q_OBJECT
public:
    static constexpr int DeviceKind = 4;

    Module372KMX(std::shared_ptr<ModuleDescriptor> descriptor, tdi::UInt16 deviceId, QObject* parent = nullptr);
    ~Module372KMX() override;

    // "w 43 01 01 01\r\n"
    std::string connectionCommand() const override;
    // "v <n> 00 0100\r\n" for n from 38 to 77: forty commands.
    void defaultRefreshCommands(std::vector<std::string>& list) const override;
    // The 372-KMX reply processor (0).
    int processorKind() const override;
    // The 372 family console's commands.
    const std::vector<CommandForm>& consoleCommands() const override;

    std::shared_ptr<Module372KMXSettings> kmxSettings() const;
};
