#pragma once

// The widget in the main window's view area that shows the pages of the
// selected module: one web engine view, one web channel with the bridge
// object registered as "qtobj", and the module it currently shows.
//
// When the selection changes it rewires the bridge to the new module and
// loads the module type's home page; after every page load it pushes the
// module's state (ports, sound flag, board status, port status) to the
// page. A crashed render process is replaced by a new view on the same
// bridge object. The view shows only the program's own "qrc:" pages.

#include "tdimetatypes.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

class HtmlComms;
class QGridLayout;

class ModuleWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int RepaintDelayMs = 50;
    // After a load the state is pushed once the page listens for it, or
    // after this long if it never does.
    static constexpr int PushTimeoutMs = 3000;

    explicit ModuleWidget(QWidget* parent = nullptr);
    ~ModuleWidget() override;

    // Shows module (an empty pointer clears the selection and hides the widget).
    void setModule(ModuleBasePtr module);

    // For the window and for tests.
    ModuleBasePtr module() const { return module_; }
    HtmlComms* comms() const { return comms_; }
    QWebEngineView* view() const { return view_; }
    QString currentUrl() const { return currentUrl_; }
    // The page the view opens for the shown module ("" without one).
    QString homePage() const;

signals:
    void onloading();
    void onloaded(bool isHome, bool hasBck, bool hasForward);
    void setprop(QString prop, QString value);

protected:
    // The widget draws nothing of its own; only the view inside it paints.
    void paintEvent(QPaintEvent* event) override;

private slots:
    void onLoadStarted();
    void onLoadFinished(bool ok);
    void onRenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus terminationStatus, int exitCode);
    void onUrlChanged(QUrl url);
    void onRefreshTimeout();
    void onModuleRemoved(ModuleBasePtr modulePtr);
    void onExit();

private:
    void buildView();
    void loadHome();
    void onPushPoll();
    void pushState();

    QGridLayout* layout_ = nullptr;
    ModuleBasePtr module_;
    HtmlComms* comms_ = nullptr;
    QPointer<QWebEngineView> view_;
    QString currentUrl_;
    QTimer refreshTimer_;
    QTimer pushTimer_;        // polls for the page's channel client after a load
    QElapsedTimer pushClock_; // since the load finished
    int clientsAtLoadStart_ = 0;
    int readyPolls_ = 0;
    bool exiting_ = false; // onExit has run: no view is built again
};
