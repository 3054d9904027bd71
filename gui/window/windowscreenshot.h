#pragma once

// An unattended picture of the main window for headless runs: with the
// environment variable VAREN_SCREENSHOT naming a PNG file, the program waits
// until the module view has loaded its first page and then shows what a
// user sees after one click. On the board choice page it clicks the 372-KMX
// board; on the 372-KMX stack view it waits for live data (the board tiles
// built from the module's stack and the optical loss filled in). Any other
// page is ready once the selected module is connected. If that takes too
// long the picture is taken anyway, with a warning. Then the page settles,
// the window is grabbed into the file and closed, which ends the program
// through the ordinary close sequence. The file is all it writes; its folder
// must exist. It is part of the shipped program for scripts/run.sh; the
// hooks that answer the pages' dialogs are not (they are in the test variant).

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QWidget;

class WindowScreenshot : public QObject {
    Q_OBJECT
public:
    static const char* const EnvironmentVariable; // "VAREN_SCREENSHOT"
    static constexpr int PollMs = 200;
    static constexpr int SettleMs = 1500;
    static constexpr int ConnectTimeoutMs = 30000; // after the first page load
    static constexpr int LoadTimeoutMs = 60000;    // from the start

    WindowScreenshot(QWidget* window, const QString& path, QObject* parent = nullptr);

    // A screenshot for window when the environment asks for one, else null.
    static WindowScreenshot* fromEnvironment(QWidget* window, QObject* parent = nullptr);

    QString path() const { return path_; }
    // True once taking or saving the picture went wrong.
    bool failed() const { return failed_; }

signals:
    void saved(QString path);

private:
    void poll();
    // What the shown page reports: "choice", "waiting", "live" or "other".
    void onPageState(const QString& state);
    void finish();
    void take();

    QPointer<QWidget> window_;
    QString path_;
    QTimer poll_;
    QElapsedTimer sinceStart_;
    QElapsedTimer sinceLoad_;
    QString pageState_;
    bool pageLoaded_ = false;
    bool asking_ = false;  // a page query is under way
    bool clicked_ = false; // the board choice has been made
    bool failed_ = false;
};
