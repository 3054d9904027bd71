/*
 * Runs an event loop, logged at both ends, so calls queued to objects living in this thread get
 * executed.
 */
#include "consolethread.h"

#include <QDebug>

namespace gui {

ConsoleThread::ConsoleThread(QObject* parent) : QThread(parent) {}

void ConsoleThread::run()
{
    qDebug() << "Console thread running";
    const int result = exec();
    qDebug() << "Console thread finished:" << result;
}

} // namespace gui
