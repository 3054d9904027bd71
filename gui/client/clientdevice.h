#pragma once

// The Qt base of everything in the user interface that owns a console
// device: the module manager (device 0xFFFF) and every module. Requests go
// out through the three signals (gui::Client executes them in the console
// thread); console messages for deviceID come back through onMessage, on
// the object's own thread.
//
// Note: the setProperty signal hides QObject::setProperty(const char*,
// const QVariant&); call that one as QObject::setProperty when needed.

#include "channels/tditypes.h"

#include <QObject>

class ClientDevice : public QObject {
    Q_OBJECT
public:
    explicit ClientDevice(tdi::UInt16 deviceID, QObject* parent = nullptr);
    ~ClientDevice() override;

    tdi::UInt16 deviceID;

signals:
    // value points at storage of the sender that stays unchanged until the
    // console thread has executed the request.
    void setParam(tdi::UInt16 deviceID, tdi::UInt32 paramId, tdi::UInt32 size, void* value);
    void setProperty(tdi::UInt16 deviceID, tdi::UInt32 propertyId, tdi::UInt32 size, void* value);
    void getProperty(tdi::UInt16 deviceID, tdi::UInt32 propertyId, tdi::UInt32 size, void* value);

public slots:
    // A console message for this device: type, record size and record. The
    // record stays valid until this returns, not longer.
    virtual void onMessage(tdi::UInt32 msgType, tdi::UInt32 size, void* value);
};
