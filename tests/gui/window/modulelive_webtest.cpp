// Two 372-KMX modules in the window, each on a simulated board of its own
// with other data (COM211 the built-in board, COM212 every kind of card,
// paced at 19200 baud so that its own page reads are slow): the module
// that is not shown keeps reading its default refresh list on its line,
// and switching to it shows its own live data at once, never a value of
// the module shown before.

#include "pagescript.h"
#include "consolefixture.h"
#include "mainwindow.h"
#include "modulebase.h"
#include "modulemanager.h"
#include "modulewidget.h"
#include "windowrig.h"

#include "modsimprocess.h"

#include <QDir>
#include <QFile>
#include <QWebEngineView>
#include <QtTest>

#include <set>

using guitest::waitUntil;

namespace {

// Whether the stack view shows its "does not identify" warning.
const QString WarningShownScript = QStringLiteral(
    "(function () { var l = document.getElementById('warning_label');"
    " return !!l && getComputedStyle(l).display !== 'none'; })()");


const QString StackView = QStringLiteral("qrc:/html/372-KMX/stack-view.html");

// The data line of a reply text (after the model and command lines).
QString dataOf(const QString& reply)
{
    const int commandStart = reply.indexOf(QLatin1Char('\n')) + 1;
    return reply.mid(reply.indexOf(QLatin1Char('\n'), commandStart) + 1).trimmed();
}

// The page number of a read command "v PP RR NNNN".
int pageOf(const std::string& command)
{
    return QString::fromStdString(command).section(QLatin1Char(' '), 1, 1).toInt(nullptr, 16);
}

// A profile that stamps register FE of every main board page with stamp,
// so a page of the store tells whose board it came from.
QString stampedProfile(const QString& stamp)
{
    QStringList pages;
    for (int base : {0x38, 0x58})
        for (int page = base; page <= base + 0x19; ++page)
            pages << QStringLiteral("\"%1\": {\"FE\": \"%2\"}").arg(page, 2, 16, QLatin1Char('0')).arg(stamp);
    const QString path = QDir::homePath() + QStringLiteral("/stamp-%1.json").arg(stamp);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(QStringLiteral("{\"board\": \"kmx\", \"pages\": {%1}}").arg(pages.join(QStringLiteral(", "))).toUtf8());
    return path;
}

} // namespace

class ModuleLiveTest : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<testsupport::ModsimProcess>> sims;
    guitest::WindowRig rig;
    std::shared_ptr<ModuleManager>& manager = rig.manager;
    std::shared_ptr<MainWindow>& window = rig.window;
    ModuleWidget* widget = nullptr;
    ModuleBasePtr first;
    ModuleBasePtr second;

    QVariant js(const QString& script)
    {
        return runPageScript(widget->view(), script);
    }

    // Shows the module and waits for its home page (the page of its board once it has one).
    void show(const ModuleBasePtr& module)
    {
        QSignalSpy loaded(widget, &ModuleWidget::onloaded);
        manager->SelectModule(module);
        QVERIFY(waitUntil([&] { return loaded.count() > 0 && widget->view()->url() == QUrl(widget->homePage()); }, 20000));
    }

    // The data line of each default refresh read the module has answered
    // with data, by page.
    static std::map<int, QString> readsOf(const ModuleBase& module)
    {
        std::map<int, QString> pages;
        std::vector<std::string> defaults;
        module.defaultRefreshCommands(defaults);
        for (const auto& reply : module.latestReplies())
            if (std::find(defaults.begin(), defaults.end(), reply.first) != defaults.end())
                pages[pageOf(reply.first)] = dataOf(reply.second);
        return pages;
    }

private slots:
    void initTestCase()
    {
        sims.push_back(std::make_unique<testsupport::ModsimProcess>(std::vector<std::string>{
            "--board", "kmx", "--port", "211", "--profile", stampedProfile(QStringLiteral("A1")).toStdString()}));
        sims.push_back(std::make_unique<testsupport::ModsimProcess>(
            std::vector<std::string>{"--board", "kmx", "--port", "212", "--line-rate", "19200", "--profile",
                                     stampedProfile(QStringLiteral("B2")).toStdString()}));
        rig.start();
        rig.createWindow();
        rig.client->startConsole();
        QVERIFY(rig.showWindow(QSize(1024, 768)));
        widget = window->findChild<ModuleWidget*>();
        QVERIFY(widget);

        QVERIFY(waitUntil([&] { return manager->moduleList().size() == 1; }, 10000));
        manager->AddModule(manager->moduleList().front()->descriptor);
        QVERIFY(waitUntil([&] { return manager->moduleList().size() == 2; }, 10000));
        first = manager->moduleList()[0];
        second = manager->moduleList()[1];
        for (const auto& [module, port] : {std::make_pair(first, QStringLiteral("COM211")),
                                           std::make_pair(second, QStringLiteral("COM212"))}) {
            QVERIFY(waitUntil([&] { return module->portList().contains(port); }, 10000));
            module->onSetSerialPort(port);
        }
        QVERIFY(waitUntil([&] {
            return first->boardState() == EBoardStatus::Connected && second->boardState() == EBoardStatus::Connected;
        }, 20000));
        // Both show the 372-KMX pages.
        for (const auto& module : {second, first}) {
            show(module);
            widget->view()->load(QUrl(StackView));
            QVERIFY(waitUntil([&] { return widget->view()->url() == QUrl(StackView); }, 20000));
        }
        QCOMPARE(widget->module(), first);
    }

    void cleanupTestCase()
    {
        first.reset();
        second.reset();
        rig.stop();
        sims.clear();
    }

    void theModuleNotShownKeepsReadingItsDefaultList()
    {
        std::vector<std::string> defaults;
        second->defaultRefreshCommands(defaults);
        QSignalSpy replies(second.get(), &ModuleBase::datarecvd);
        QTRY_VERIFY2_WITH_TIMEOUT(replies.count() >= 3, qPrintable(QStringLiteral("%1 replies in 30 s").arg(replies.count())), 30000);
        for (const auto& reply : replies) {
            const QString text = reply.at(0).toString();
            const QString command = text.section(QLatin1Char('\n'), 1, 1) + QLatin1Char('\n');
            QVERIFY2(std::find(defaults.begin(), defaults.end(), command.toStdString()) != defaults.end(),
                     qPrintable(command));
        }
    }

    void switchingShowsTheNewModulesOwnLiveDataAtOnce()
    {
        // A whole cycle of the second module's list.
        QVERIFY(waitUntil([&] { return readsOf(*second).size() >= 20; }, 30000));
        const int pages = static_cast<int>(readsOf(*second).size());

        // Register FE of the pages in the shown document's store: "A1" came
        // from the first board, "B2" from the second.
        const QString stampsScript = QStringLiteral(
            "(function () { if (window.oldDocument || !window.i2c) return null; var o = [];"
            " window.i2c.local[0].forEach(function (regs) { if (regs && regs[0xFE]) o.push(regs[0xFE]); });"
            " return o.join(' '); })()");
        js(QStringLiteral("window.oldDocument = true; true"));
        QElapsedTimer clock;
        clock.start();
        QSignalSpy fresh(second.get(), &ModuleBase::datarecvd); // what it reads from now on
        show(second);
        QString stamps;
        bool other = false;
        int freshReads = -1;
        const bool full = waitUntil([&] {
            const QVariant text = js(stampsScript);
            if (text.type() != QVariant::String)
                return false;
            stamps = text.toString();
            other = stamps.contains(QLatin1String("A1"));
            freshReads = fresh.count();
            return other || stamps.count(QLatin1String("B2")) >= pages;
        }, 30000);
        QVERIFY2(!other, qPrintable(QStringLiteral("the other module's data: ") + stamps));
        QVERIFY2(full, qPrintable(QStringLiteral("%1 of %2 pages: %3").arg(stamps.count(QLatin1String("B2"))).arg(pages).arg(stamps)));
        // Its own line at 19200 baud brings two or three pages a second: a
        // store this full after fewer reads than it has pages comes from
        // what the module had read already.
        QVERIFY2(freshReads < pages, qPrintable(QStringLiteral("%1 pages in the page after %2 reads of its own").arg(pages).arg(freshReads)));
        qInfo("The second module's %d pages were in its page %lld ms (%d reads) after the switch", pages, clock.elapsed(), freshReads);
        // Nothing of what the module read for itself, unasked by the page
        // (absent pages of its default list come back empty), reaches the
        // page as if the page had failed a read of its own.
        QCOMPARE(js(WarningShownScript).toBool(), false);
        // And back: the first module's own data again, none of the second's.
        js(QStringLiteral("window.oldDocument = true; true"));
        show(first);
        QVERIFY(waitUntil([&] {
            const QVariant text = js(stampsScript);
            return text.type() == QVariant::String && text.toString().contains(QLatin1String("A1")) &&
                   !text.toString().contains(QLatin1String("B2"));
        }, 30000));
        QCOMPARE(js(WarningShownScript).toBool(), false);
    }
};

QTEST_MAIN(ModuleLiveTest)
#include "modulelive_webtest.moc"
