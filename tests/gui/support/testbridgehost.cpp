/*
 * Puts a plain widget into the bridge host slot for tests; a close raises the count before
 * closing() is emitted, so listeners see the new value.
 */
#include "testbridgehost.h"

#include "appprojects.h"
#include "projectsettings.h"

#include <QCloseEvent>

namespace guitest {

TestBridgeHost::TestBridgeHost() : settings(std::make_shared<ProjectSettings>()) {}

TestBridgeHost::~TestBridgeHost() = default;

std::shared_ptr<TestBridgeHost> TestBridgeHost::install()
{
    auto host = std::make_shared<TestBridgeHost>();
    IBridgeHost::setInstance(host);
    return host;
}

void TestBridgeHost::closeEvent(QCloseEvent* event)
{
    ++closeCount;
    emit closing();
    event->accept();
}

} // namespace guitest
