/*
 * Subscribes to a module's signals in the constructor and files what they carry in lists, mostly
 * with the time from one shared clock. The events list mixes commands sent, replies and finished
 * console commands, so a test can check their order across the separate lists.
 */
#include "modulerecorder.h"

namespace guitest {

ModuleRecorder::ModuleRecorder(ModuleBase& module)
{
    clock_.start();
    connect(&module, &ModuleBase::boardStatusUpdated, this,
            [this](EBoardStatus status) { statuses.append({status, clock_.elapsed()}); });
    connect(&module, &ModuleBase::showInfoMsg, this,
            [this](const QString& text) { infos.append({text, clock_.elapsed()}); });
    connect(&module, &ModuleBase::datarecvd, this, [this](const QString& text) {
        replies.append(text);
        replyTimes.append(clock_.elapsed());
        // Section 1 is the reply's second line: "A\r\nv 01\r\nOK" is entered as "reply:v 01\r\n".
        // The line end is put back, so the entry compares equal to a sent command that carries
        // one.
        events.append(QStringLiteral("reply:") + text.section(QStringLiteral("\r\n"), 1, 1) + QStringLiteral("\r\n"));
    });
    connect(&module, &ModuleBase::consoleReplied, this, [this](const ConsoleReply& reply) {
        consoleReplies.append(reply);
        events.append(QStringLiteral("console:") + reply.command + QStringLiteral("\r\n"));
    });
    connect(&module, &ModuleBase::readrecvd, this, [this](const QString& text) { results.append(text); });
    connect(&module, &ModuleBase::portStatus, this,
            [this](EPortStatus status, const QString&) { portStates.append({status, clock_.elapsed()}); });
    connect(&module, &ModuleBase::portsUpdated, this,
            [this](const QStringList& ports, const QString&, int) { portLists.append({ports, clock_.elapsed()}); });
    // Direct: the value is read while the request is being made.
    connect(
        &module, &ClientDevice::setProperty, this,
        [this](tdi::UInt16, tdi::UInt32 property, tdi::UInt32 size, void* value) {
            Request request{property, {}, {}, 0, clock_.elapsed()};
            // The value arrives as an untyped pointer, so the property picks the cast and the size
            // has to agree with it. A request that matches no branch is still recorded, with its
            // property and time, and its other fields keep their defaults.
            if ((property == console::PropCommand || property == console::PropPortName ||
                 property == console::PropClosePort) &&
                size == sizeof(std::string))
                request.text = *static_cast<const std::string*>(value);
            else if (property == console::PropOpenPort && size == sizeof(console::PortConfiguration))
                request.config = *static_cast<const console::PortConfiguration*>(value);
            else if (property == console::PropBaudRate && size == sizeof(std::int32_t))
                request.number = *static_cast<const std::int32_t*>(value);
            if (property == console::PropCommand)
                events.append(QStringLiteral("send:") + QString::fromStdString(request.text));
            requests.append(request);
        },
        Qt::DirectConnection);
}

QStringList ModuleRecorder::commands() const
{
    QStringList list;
    for (const auto& request : requests)
        if (request.property == console::PropCommand)
            list << QString::fromStdString(request.text);
    return list;
}

// The clock is not restarted, so times recorded after a clear still count from the recorder's
// construction and can be compared with earlier values of elapsed().
void ModuleRecorder::clear()
{
    statuses.clear();
    infos.clear();
    replies.clear();
    replyTimes.clear();
    results.clear();
    portStates.clear();
    requests.clear();
    portLists.clear();
    consoleReplies.clear();
    events.clear();
}

} // namespace guitest
