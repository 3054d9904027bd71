#pragma once

// Records what a module tells the pages and asks of the console, with the
// time of each event since the recorder was made.

#include "modulebase.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>

namespace guitest {

template <typename T>
struct Timed {
    T value;
    qint64 ms;
};

struct Request {
    tdi::UInt32 property;
    std::string text; // the command or port name of properties 4, 5 and 8
    console::PortConfiguration config; // property 3
    std::int32_t number = 0;            // property 6
    qint64 ms = 0;                      // when it was made
};

class ModuleRecorder : public QObject {
    Q_OBJECT
public:
    explicit ModuleRecorder(ModuleBase& module);

    QList<Timed<EBoardStatus>> statuses;
    QList<Timed<QString>> infos;
    QStringList replies; // datarecvd
    QList<qint64> replyTimes; // when each reply came
    QStringList results; // readrecvd
    QList<Timed<EPortStatus>> portStates;
    QList<Request> requests;
    QList<Timed<QStringList>> portLists;
    QList<ConsoleReply> consoleReplies; // consoleReplied
    // "send:<command>", "reply:<command>" (the reply's command line) and
    // "console:<command>" (a console command's end), in order.
    QStringList events;

    QStringList commands() const; // the property 8 requests, in order
    qint64 elapsed() const { return clock_.elapsed(); }
    void clear();

private:
    QElapsedTimer clock_;
};

} // namespace guitest
