#pragma once

// An unattended picture of the main window for headless runs: with the
// environment variable VAREN_SCREENSHOT naming a PNG file, the program waits
// until the module view has loaded its first page and the selected module
// is connected (or a while has passed without a connection), lets the page
// settle, grabs the window into the file and closes the window, which ends
// the program through the ordinary close sequence.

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
    static constexpr int ConnectTimeoutMs = 20000; // after the page load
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
    void take();

    QPointer<QWidget> window_;
    QString path_;
    QTimer poll_;
    QElapsedTimer sinceStart_;
    QElapsedTimer sinceLoad_;
    bool pageLoaded_ = false;
    bool failed_ = false;
};
