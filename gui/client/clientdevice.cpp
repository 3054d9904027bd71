/*
 * Stores the device id and ignores messages unless a subclass overrides onMessage.
 */
#include "clientdevice.h"

ClientDevice::ClientDevice(tdi::UInt16 deviceID, QObject* parent) : QObject(parent), deviceID(deviceID) {}

ClientDevice::~ClientDevice() = default;

void ClientDevice::onMessage(tdi::UInt32, tdi::UInt32, void*) {}
