#pragma once

// Types that cross queued connections and calls by method name, declared
// to the Qt meta-type system. registerMetaTypes() registers them under the
// names that signatures use ("tdi::UInt32", "tdi::UInt16", "ModuleBasePtr",
// ...); the program calls it first thing, before the application object
// exists, and every test program calls it in initTestCase.
//
// ModuleBase belongs to the modules above this folder, so it is only
// declared here. The modules register their own state enums and the
// conversion of a ModuleBasePtr to the ClientDevicePtr the client bridge
// keeps (ModuleBase's constructor does, once), so the bridge never needs the
// module class.

#include "channels/tditypes.h"

#include <QMetaType>

#include <map>
#include <memory>
#include <string>
#include <vector>

class ClientDevice;
class ModuleBase;

using ClientDevicePtr = std::shared_ptr<ClientDevice>;
using ModuleBasePtr = std::shared_ptr<ModuleBase>;
using StringMap = std::map<std::string, std::vector<std::string>>;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(ModuleBasePtr)
Q_DECLARE_METATYPE(ClientDevicePtr)
// std::vector<std::string> and StringMap are declared by Qt's container
// support once std::string is.

void registerMetaTypes();
