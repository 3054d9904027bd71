#pragma once

// The one object that knows which kinds of module exist (the catalogue) and
// which modules the current project holds. It stands for the console's
// state device (id 0xFFFF): it asks the console for a device per new
// module, creates the module when the console reports the device, hands
// every module the current port list once the client has registered it,
// tells the window when the console is ready, and writes and reads the
// modules section of a project.
//
// Everything here runs on the user-interface thread. Add-device requests
// are queued to the console thread, so every request has a record of its
// own that stays unchanged until the console has answered it.

#include "clientdevice.h"
#include "moduledescriptor.h"
#include "tdimetatypes.h"

#include "console/messages.h"

#include <QString>
#include <QStringList>

#include <boost/property_tree/ptree.hpp>

#include <list>
#include <memory>
#include <set>
#include <vector>

class ModuleManager : public ClientDevice {
    Q_OBJECT

public:
    // The catalogue is read from catalogueDirectory, or from the program's
    // data folder (ProgramData) when it is empty.
    explicit ModuleManager(const QString& catalogueDirectory = QString(), QObject* parent = nullptr);
    ~ModuleManager() override;

    // The process-wide instance. createInstance (start-up) replaces any
    // earlier one; the static operations below act on the instance and do
    // nothing (or answer empty) without one.
    static std::shared_ptr<ModuleManager> createInstance(const QString& catalogueDirectory = QString());
    static std::shared_ptr<ModuleManager> instance();
    static std::vector<ModuleDescriptorPtr> descriptors();
    static std::vector<ModuleBasePtr> modules();
    // The modules section under node: see checkSection, loadSection and saveSection.
    static bool loadModules(const boost::property_tree::ptree& node, QStringList* notRestored = nullptr);
    static void saveModules(boost::property_tree::ptree& node);
    static void removeAllModules();

    const std::vector<ModuleDescriptorPtr>& descriptorList() const { return descriptors_; }
    const std::vector<ModuleBasePtr>& moduleList() const { return modules_; }
    ModuleBasePtr selectedModule() const { return selectedModule_; }
    // The port names handed to modules: "<None>", then the console's names sorted.
    QStringList portNames() const { return ports_; }
    // The console's port records as last received.
    const console::PortEntries& portList() const { return portList_; }
    // Add-device requests the console has not answered yet.
    std::size_t pendingRequestCount() const;

    // Whether loadSection would take node's modules section: "modules"
    // present (it may hold none), each "module" in it with a numeric "type"
    // and "id". When not, *reason (when given) says why.
    static bool checkSection(const boost::property_tree::ptree& node, QString* reason = nullptr);
    // Requests one device per saved "module" under node's child "modules"
    // that this program can restore; each module gets its saved settings
    // when it is created. A saved module of a type the catalogue does not
    // know, of a kind no module class exists for, or with an id the console
    // would refuse is not requested: it is described in *notRestored (one
    // line each) and kept for the next save. Answers true if a request was
    // sent. A section checkSection refuses throws the property tree's error
    // before any request is sent.
    bool loadSection(const boost::property_tree::ptree& node, QStringList* notRestored = nullptr);
    // Adds "modules" under node with one "module" (type, id, settings) per
    // module. The modules of the last loaded section keep the place and the
    // id they were saved with; saved modules that were not restored (or whose
    // device the console has not reported yet) are written back as read.
    void saveSection(boost::property_tree::ptree& node) const;
    // RemoveModule for every module of a copy of the list; the saved
    // modules of the last loaded section are forgotten.
    void removeAll();

signals:
    void consoleReady();
    void moduleAdded(ModuleBasePtr modulePtr);
    void moduleRemoved(ModuleBasePtr modulePtr);
    void moduleSelected(ModuleBasePtr modulePtr);

public slots:
    void onMessage(tdi::UInt32 msgType, tdi::UInt32 size, void* value) override;
    void AddModule(std::shared_ptr<ModuleDescriptor> moduleDescriptor);
    void SelectModule(ModuleBasePtr modulePtr);
    void RemoveModule(ModuleBasePtr modulePtr);

private:
    struct PendingRequest {
        console::AddDeviceRequest record;
        std::unique_ptr<boost::property_tree::ptree> savedNode; // the record's cookie
    };

    // One "module" of the loaded section, in the section's order.
    struct SavedEntry {
        boost::property_tree::ptree node;     // as read
        const void* cookie = nullptr;         // its request's record cookie, while pending
        std::weak_ptr<ModuleBase> module;     // the module made from it
        bool restored = false;                // the module was made
    };

    void requestDevice(int id, int kind, std::unique_ptr<boost::property_tree::ptree> savedNode);
    void writeModule(boost::property_tree::ptree& section, const ModuleBasePtr& module, int id) const;
    std::unique_ptr<boost::property_tree::ptree> takeRequest(const console::DeviceAddedRecord& record);
    ModuleDescriptorPtr firstDescriptorOfType(int type) const;
    void onDeviceAdded(const console::DeviceAddedRecord& record);
    void onPortList(const console::PortListRecord& record);

    std::vector<ModuleBasePtr> modules_;
    // The modules the client has registered (message 3). Only these are
    // handed port lists: the client connects a module's requests when it
    // registers it, and an open asked for before then would reach no
    // console device.
    std::set<const ModuleBase*> registered_;
    std::vector<ModuleDescriptorPtr> descriptors_;
    ModuleBasePtr selectedModule_;
    QStringList ports_;
    console::PortEntries portList_;
    std::list<PendingRequest> pending_;
    // Answered requests, released on the next turn of the event loop: the
    // answer may arrive while the console is still inside the request.
    std::list<PendingRequest> answered_;
    std::int32_t removeRequest_ = 1; // the remove request's value (only its presence counts)
    std::vector<SavedEntry> saved_;
};
