#pragma once

// Types that cross queued connections and calls by method name, declared
// to the Qt meta-type system. registerMetaTypes() registers them under the
// names that signatures use ("tdi::UInt32", "tdi::UInt16", "ModuleBasePtr",
// ...); the program calls it first thing, before the application object
// exists, and every test program calls it in initTestCase.

#include "channels/tditypes.h"

#include <QMetaType>

#include <map>
#include <memory>
#include <string>
#include <vector>

class ModuleBase;

using ModuleBasePtr = std::shared_ptr<ModuleBase>;
using StringMap = std::map<std::string, std::vector<std::string>>;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(ModuleBasePtr)
// std::vector<std::string> and StringMap are declared by Qt's container
// support once std::string is.

void registerMetaTypes();
