#pragma once

// The 386-PBU module (console device kind 3).

#include "modulebase.h"

class Module386PBUSettings;

class Module386PBU : public ModuleBase {
    Q_OBJECT
public:
    static constexpr int DeviceKind = 3;

    Module386PBU(std::shared_ptr<ModuleDescriptor> descriptor, tdi::UInt16 deviceId, QObject* parent = nullptr);
    ~Module386PBU() override;

    // "v 42 14 0001\r\n" (sent only once a page has set the screen flag).
    std::string connectionCommand() const override;
    // "mf00r 00 00 <XX> 00 100\r\n" for XX from 08 to 77 (hex): 112 commands.
    void defaultRefreshCommands(std::vector<std::string>& list) const override;
    // The 386-PBU reply processor (1).
    int processorKind() const override;
    // The 386-PBU console's commands.
    const std::vector<CommandForm>& consoleCommands() const override;

    std::shared_ptr<Module386PBUSettings> pbuSettings() const;
};
