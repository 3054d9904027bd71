/*
 * Registers by name the types that queued signals carry, because Qt refuses to queue an argument
 * whose type it does not know.
 */
#include "tdimetatypes.h"

#include "clientdevice.h"

void registerMetaTypes()
{
    qRegisterMetaType<tdi::UInt32>("tdi::UInt32");
    qRegisterMetaType<tdi::UInt16>("tdi::UInt16");
    qRegisterMetaType<void*>("void*");
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<std::vector<std::string>>("std::vector<std::string>");
    qRegisterMetaType<StringMap>("StringMap");
    // Same type under its spelled-out name, for lookups by that text.
    qRegisterMetaType<StringMap>("std::map<std::string,std::vector<std::string>>");
    qRegisterMetaType<ModuleBasePtr>("ModuleBasePtr");
    qRegisterMetaType<ClientDevicePtr>("ClientDevicePtr");
}
