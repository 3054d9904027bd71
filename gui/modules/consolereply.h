#pragma once

// How a command typed in the command console ended: the module's answer as
// it sent it (result line, data line), or no answer in time, or the
// connection lost before one came. ModuleBase::consoleReplied carries it.

#include <QMetaType>
#include <QString>

struct ConsoleReply {
    enum class Outcome {
        Answered, // resultLine and dataLine hold the module's reply
        TimedOut, // no reply within ModuleBase::ConsoleTimeoutMs of sending
        Lost, // the port went away before a reply came
    };

    quint64 ticket = 0; // what ModuleBase::queueConsoleCommand returned
    QString command; // as sent, without its line end
    Outcome outcome = Outcome::Answered;
    QString resultLine; // "COMMAND SUCCESSFUL", "COMMAND FAILED"
    QString dataLine; // the data line as the module wrote it
    qint64 elapsedMs = 0; // from sending to the answer or the time-out (0 if never sent)

    // The module said it failed, or it did not answer.
    bool failed() const { return outcome != Outcome::Answered || resultLine.contains(QLatin1String("FAILED")); }
};

Q_DECLARE_METATYPE(ConsoleReply)
