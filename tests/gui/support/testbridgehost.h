#pragma once

// A stand-in main window for the bridge object and the module web view: a
// plain widget with the window's closing() notice, project settings, and a
// project manager when a test makes one. install() puts it into the
// process-wide slot; the slot empties when the host ends.

#include "ibridgehost.h"

#include <QWidget>

#include <memory>

namespace guitest {

class TestBridgeHost : public QWidget, public IBridgeHost {
    Q_OBJECT
public:
    TestBridgeHost();
    ~TestBridgeHost() override;

    static std::shared_ptr<TestBridgeHost> install();

    QWidget* hostWindow() override { return this; }
    std::shared_ptr<AppProjects> appProjects() const override { return projects; }
    std::shared_ptr<ProjectSettings> projectSettings() const override { return settings; }

    std::shared_ptr<AppProjects> projects;
    std::shared_ptr<ProjectSettings> settings;
    int closeCount = 0;

signals:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace guitest
