#pragma once

// The console thread: a plain Qt event loop that hosts gui::Client, which
// executes the modules' queued requests as calls into the console.

#include <QThread>

namespace gui {

class ConsoleThread : public QThread {
    Q_OBJECT
public:
    explicit ConsoleThread(QObject* parent = nullptr);

protected:
    void run() override;
};

} // namespace gui
