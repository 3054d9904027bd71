// Modules and their ports through the real module manager, client bridge and
// console, against varen-modsim: a removed module lets go of its port at
// once, a port belongs to one module, and an open retried on a port in use
// holds up no other module.

#include "client.h"
#include "consolefixture.h"
#include "consolethread.h"
#include "module372kmx.h"
#include "modulemanager.h"
#include "modulerecorder.h"
#include "tdimetatypes.h"

#include "modsimprocess.h"
#include "ptypair.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace guitest;
namespace pt = boost::property_tree;

namespace {

// A project's modules section with one 372-KMX module saved on the port.
pt::ptree projectOn(const QString& port, int id = 0)
{
    pt::ptree project;
    pt::ptree& module = project.add_child("modules.module", pt::ptree());
    module.put("type", Module372KMX::DeviceKind);
    module.put("id", id);
    module.put("settings.port", port.toStdString());
    return project;
}

std::unique_ptr<testsupport::ModsimProcess> startSim(int port)
{
    return std::make_unique<testsupport::ModsimProcess>(
        std::vector<std::string>{"--board", "kmx", "--port", std::to_string(port)});
}

} // namespace

class ModulePortsTest : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<ModuleManager> manager;
    gui::ConsoleThread thread;
    std::unique_ptr<gui::Client> client;

    bool waitForPort(const QString& name)
    {
        return waitUntil([&] { return manager->portNames().contains(name); }, 8000);
    }

    // Loads the section and waits for its module.
    ModuleBasePtr load(const pt::ptree& project)
    {
        const std::size_t before = manager->moduleList().size();
        if (!manager->loadSection(project))
            return nullptr;
        if (!waitUntil([&] { return manager->moduleList().size() > before; }))
            return nullptr;
        return manager->moduleList().back();
    }

    ModuleBasePtr addModule()
    {
        const std::size_t before = manager->moduleList().size();
        for (const auto& descriptor : manager->descriptorList())
            if (descriptor->type == Module372KMX::DeviceKind)
                manager->AddModule(descriptor);
        if (!waitUntil([&] { return manager->moduleList().size() > before; }))
            return nullptr;
        return manager->moduleList().back();
    }

    static bool waitForStatus(const ModuleBasePtr& module, EBoardStatus status, int timeoutMs = 10000)
    {
        return waitUntil([&] { return module->boardState() == status; }, timeoutMs);
    }

private slots:
    void initTestCase()
    {
        registerMetaTypes();
        const QString noCatalogue = QDir::homePath() + QStringLiteral("/nocatalogue");
        QDir().mkpath(noCatalogue);
        manager = std::make_shared<ModuleManager>(noCatalogue);
        thread.start();
        client = std::make_unique<gui::Client>(&thread, manager);
        QSignalSpy ready(manager.get(), &ModuleManager::consoleReady);
        client->startConsole();
        QVERIFY(waitUntil([&] { return ready.count() > 0; }));
    }

    void cleanup() { manager->removeAll(); }

    void cleanupTestCase()
    {
        client->stopConsole();
        thread.quit();
        QVERIFY(thread.wait(5000));
        client.reset();
    }

    // File > Open of a project on the port the current project uses: the
    // old module stops polling and its port is free for the new one at once.
    void aRemovedModuleLetsGoOfItsPortForTheNextProject()
    {
        auto sim = startSim(201);
        QVERIFY(waitForPort(QStringLiteral("COM201")));
        const ModuleBasePtr first = load(projectOn(QStringLiteral("COM201")));
        QVERIFY(first);
        QVERIFY(waitForStatus(first, EBoardStatus::Connected));
        ModuleRecorder old(*first);
        first->onStartDataRefresh({});
        QVERIFY(waitUntil([&] { return old.replies.size() >= 2; }));

        manager->removeAll();
        QVERIFY(first->isReleased());
        const int sent = old.commands().size();
        const ModuleBasePtr second = load(projectOn(QStringLiteral("COM201")));
        QVERIFY(second);
        QVERIFY(waitForStatus(second, EBoardStatus::Connected));
        QCOMPARE(second->deviceID, tdi::UInt16(0)); // the saved id is free again too

        // The quiet time in which the old refresh's time-out must not send
        // anything: a timer of its length (and a coarse timer's 5 % slack)
        // started now falls due after any the old module started.
        QTimer pastTheOldTimeOut;
        pastTheOldTimeOut.setSingleShot(true);
        pastTheOldTimeOut.setTimerType(Qt::PreciseTimer);
        QSignalSpy past(&pastTheOldTimeOut, &QTimer::timeout);
        pastTheOldTimeOut.start(ModuleBase::RefreshTimeoutMs * 21 / 20 + 100);
        QVERIFY(past.wait(ModuleBase::RefreshTimeoutMs + 30000));
        QCOMPARE(old.commands().size(), sent);
        QVERIFY(old.statuses.isEmpty() && old.portStates.isEmpty());
    }

    void aSecondModuleOnAPortIsRefusedAtOnceNamingTheHolder()
    {
        auto sim = startSim(202);
        QVERIFY(waitForPort(QStringLiteral("COM202")));
        const ModuleBasePtr holder = load(projectOn(QStringLiteral("COM202")));
        QVERIFY(holder);
        QVERIFY(waitForStatus(holder, EBoardStatus::Connected));
        const ModuleBasePtr second = addModule();
        QVERIFY(second);
        QVERIFY(waitUntil([&] { return second->portList().contains(QStringLiteral("COM202")); }));

        ModuleRecorder recorder(*second);
        second->onSetSerialPort(QStringLiteral("COM202"));
        // At once, and nothing is asked of the console.
        QCOMPARE(recorder.infos.size(), 1);
        QCOMPARE(recorder.infos[0].value,
                 QStringLiteral("COM port 'COM202' is in use by module %1 (372-KMX)").arg(holder->deviceID));
        QVERIFY(recorder.requests.isEmpty());
        QCOMPARE(recorder.portLists.size(), 1); // the page is shown the port the module keeps
        QVERIFY(second->selectedPortName() != QStringLiteral("COM202"));
        // A command of the holder's goes through the console and the line
        // after anything the refusal could have set off there.
        ModuleRecorder held(*holder);
        holder->on_execcmd(QStringLiteral("v 40 00 0010\r\n"));
        QTRY_VERIFY2_WITH_TIMEOUT(!held.replies.isEmpty(), "the holder's command got no reply", 30000);
        QCOMPARE(holder->boardState(), EBoardStatus::Connected);
        QVERIFY(held.statuses.isEmpty() && held.portStates.isEmpty());
        QVERIFY(recorder.statuses.isEmpty());
        // A holder the user has named is named so.
        holder->settings->name = "Rack B";
        second->onSetSerialPort(QStringLiteral("COM202"));
        QCOMPARE(recorder.infos.size(), 2);
        QCOMPARE(recorder.infos[1].value, QStringLiteral("COM port 'COM202' is in use by module \"Rack B\" (372-KMX)"));

        // Once the holder has gone, the port can be had.
        manager->RemoveModule(holder);
        second->onSetSerialPort(QStringLiteral("COM202"));
        QVERIFY(waitForStatus(second, EBoardStatus::Connected));
    }

    // A port held by another program is tried three times, a second apart;
    // meanwhile a module on another port goes on refreshing undisturbed.
    void anOpenRetriedOnAPortInUseHoldsUpNoOtherModule()
    {
        auto sim = startSim(203);
        testsupport::PtyPair held(204);
        const int holderFd = ::open(held.slavePath().c_str(), O_RDWR | O_NOCTTY);
        QVERIFY(holderFd >= 0);
        QCOMPARE(::flock(holderFd, LOCK_EX | LOCK_NB), 0);
        QVERIFY(waitForPort(QStringLiteral("COM203")) && waitForPort(QStringLiteral("COM204")));

        const ModuleBasePtr busy = load(projectOn(QStringLiteral("COM203")));
        QVERIFY(busy);
        QVERIFY(waitForStatus(busy, EBoardStatus::Connected));
        const ModuleBasePtr blocked = addModule();
        QVERIFY(blocked);
        QVERIFY(waitUntil([&] { return blocked->portList().contains(QStringLiteral("COM204")); }));

        ModuleRecorder recorder(*busy);
        busy->onStartDataRefresh({});
        QVERIFY(waitUntil([&] { return recorder.replies.size() >= 5; }));
        const qint64 from = recorder.elapsed();
        blocked->onSetSerialPort(QStringLiteral("COM204"));
        // The three attempts take two seconds; the port is reported closed after the last.
        QVERIFY(waitUntil([&] { return blocked->portState() == EPortStatus::Closed; }, 5000));
        QVERIFY2(recorder.elapsed() - from >= 1800, qPrintable(QString::number(recorder.elapsed() - from)));
        busy->onStopDataRefresh();
        ::close(holderFd);

        qint64 longest = 0;
        int during = 0;
        for (int i = 1; i < recorder.replyTimes.size(); ++i) {
            if (recorder.replyTimes[i] < from)
                continue;
            ++during;
            longest = std::max(longest, recorder.replyTimes[i] - recorder.replyTimes[i - 1]);
        }
        QVERIFY2(during >= 20, qPrintable(QString::number(during)));
        QVERIFY2(longest < 250, qPrintable(QStringLiteral("the refresh stalled for %1 ms").arg(longest)));
    }
};

QTEST_GUILESS_MAIN(ModulePortsTest)
#include "moduleports_test.moc"
