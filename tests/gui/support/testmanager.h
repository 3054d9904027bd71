#pragma once

// A stand-in for the module manager (device 0xFFFF) with just what the
// module and bridge tests need: it asks the console for devices, creates the
// module of the reported kind, hands modules the port list ("<None>" first,
// then the console's names sorted) and records every message it gets.

#include "clientdevice.h"
#include "modulebase.h"
#include "tdimetatypes.h"

#include "console/messages.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

class ModuleDescriptor;

namespace guitest {

struct ReceivedMessage {
    tdi::UInt32 type = 0;
    tdi::UInt32 size = 0;
    int registeredId = -1; // message 3's id
    int state = -1;        // message 0's state
};

class TestManager : public ClientDevice {
    Q_OBJECT
public:
    TestManager();
    ~TestManager() override;

    // Sends an add-device request; the module appears in modules() (and
    // moduleAdded is emitted) once the console answers.
    void requestModule(int kind);
    // Forgets a module: it gets no further port lists.
    void dropModule(const ModuleBasePtr& module);

    std::vector<ModuleBasePtr> modules;
    QStringList ports;
    QList<ReceivedMessage> received;

    static std::shared_ptr<ModuleDescriptor> descriptorFor(int kind);

signals:
    void moduleAdded(ModuleBasePtr modulePtr);

public slots:
    void onMessage(tdi::UInt32 msgType, tdi::UInt32 size, void* value) override;

private:
    std::deque<console::AddDeviceRequest> requests_; // each stays unchanged until the console has read it
};

} // namespace guitest
