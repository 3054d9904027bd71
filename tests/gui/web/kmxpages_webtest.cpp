// The page runtime and the 372-KMX status pages in the real web engine,
// loaded from qrc: in the module web view as in the program.
//
// Where data must flow, a real 372-KMX module on the real console talks to
// varen-modsim; where a test needs to place replies and statuses exactly, a
// module without a console is shown and the test plays the application's
// side of the bridge (emitting its page signals, watching its relays).

#include "consolefixture.h"
#include "pagescript.h"
#include "scriptedpagedialogs.h"
#include "smalldisk.h"
#include "testbridgehost.h"

#include "htmlcomms.h"
#include "pagelog.h"
#include "module372kmx.h"
#include "moduledescriptor.h"
#include "modulewidget.h"
#include "projectsettings.h"
#include "tdimetatypes.h"

#include "modsimprocess.h"

#include <QApplication>
#include <QGridLayout>
#include <QRegularExpression>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QPointer>
#include <QUrl>
#include <QWebEngineView>

#include <csignal>
#include <sys/types.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace guitest;

namespace {

const QString StackView = QStringLiteral("qrc:/html/372-KMX/stack-view.html");
const QString MotherboardPage = QStringLiteral("qrc:/html/372-KMX/motherboard.html?module=");

// What the program writes to its debug stream (the pages' qdebug calls and
// console lines end there, in the category "varen.page"), and in which category.
QStringList debugLog;
QList<QPair<QString, QString>> categorisedLog;
QtMessageHandler previousHandler = nullptr;
void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    debugLog << message;
    categorisedLog.append({QString::fromLatin1(context.category ? context.category : ""), message});
    if (previousHandler)
        previousHandler(type, context, message);
}

// A reply text as a module hands it to the page: model, command, data.
QString replyText(const QString& command, const QString& data = QString())
{
    return QStringLiteral("372-KMX\r\n") + command + QStringLiteral("\r\n") + data;
}

// The data of a whole-page read: 256 bytes, each two hex digits and a blank.
QString pageData(int firstByte)
{
    QString data;
    for (int i = 0; i < 256; ++i)
        data += QStringLiteral("%1 ").arg((firstByte + i) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    return data;
}

QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString profilePath(const char* name)
{
    return QStringLiteral(VAREN_MODSIM_PROFILES "/") + QLatin1String(name);
}

// Records the folders that show_directory hands to the desktop.
class FolderRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> shown;
public slots:
    void show(const QUrl& url) { shown << url; }
};

} // namespace

class KmxPagesTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ConsoleFixture> fixture;
    std::vector<std::unique_ptr<testsupport::ModsimProcess>> sims;
    std::shared_ptr<TestBridgeHost> host;
    ModuleWidget* widget = nullptr;
    std::shared_ptr<ScriptedPageDialogs> dialogs;
    ModuleBasePtr live;       // on the console, talking to varen-modsim
    ModuleBasePtr controlled; // no console: the test speaks for the application
    QTemporaryDir dir;
    FolderRecorder folders;
    QStringList refreshes; // the refresh lists the page handed to the application, joined
    QString liveStore;     // the register store as the live module left it
    bool pacedLive = false; // the live module's simulator paces its replies

    HtmlComms* comms() const { return widget->comms(); }

    QVariant js(const QString& script)
    {
        return runPageScript(widget->view(), script);
    }

    bool waitJs(const QString& condition, int timeoutMs = 15000)
    {
        return waitUntil([&] { return js(condition).toBool(); }, timeoutMs);
    }

    QString text(const QString& id)
    {
        return js(QStringLiteral("(function () { var e = document.getElementById('%1'); return e ? e.textContent : '<missing>'; })()")
                      .arg(id))
            .toString();
    }

    QString classOf(const QString& id)
    {
        return js(QStringLiteral("(function () { var e = document.getElementById('%1'); return e ? e.className : '<missing>'; })()")
                      .arg(id))
            .toString();
    }

    bool shown(const QString& id)
    {
        return js(QStringLiteral("(function () { var e = document.getElementById('%1');"
                                 " return !!e && getComputedStyle(e).display !== 'none'; })()")
                      .arg(id))
            .toBool();
    }

    // The page is connected to the bridge and has made its body visible.
    bool pageReady(const QString& address, int timeoutMs = 15000)
    {
        return waitUntil(
            [&] {
                return widget->view() && widget->view()->url() == QUrl(address) &&
                       js(QStringLiteral("!!(window.qtobj && !window.qtobj.isPlaceholder) &&"
                                         " document.body.style.visibility === 'visible'"))
                           .toBool();
            },
            timeoutMs);
    }

    // Runs action (which loads a page) and waits until address is ready and
    // the widget has handed the new page the module's state (sound_enabled
    // comes from that push alone, which sends the port and board status in
    // the same turn): a status the test sends itself then never meets it.
    bool load(const std::function<void()>& action, const QString& address)
    {
        QSignalSpy loaded(widget, &ModuleWidget::onloaded);
        QSignalSpy pushed(comms(), &HtmlComms::sound_enabled);
        action();
        return waitUntil([&] { return !loaded.isEmpty(); }, 15000) && pageReady(address) &&
               waitUntil([&] { return !pushed.isEmpty(); }, 30000);
    }

    bool goTo(const QString& address)
    {
        return load([&] { js(QStringLiteral("window.location = '%1'; true").arg(address)); }, address);
    }

    bool stackViewLoaded(int timeoutMs = 20000) { return waitJs(QStringLiteral("window.kmx_page_loaded === true"), timeoutMs); }

    void inject(const QString& reply) { emit comms()->replyrecvd(reply); }

    // Every signal sent to the page so far has been handled, and every page
    // call it made has reached the application: a marker goes the same way
    // (a notice to the page, which answers with an alert call).
    void syncWithPage()
    {
        static int serial = 0;
        const QString marker = QStringLiteral("SYNC %1").arg(++serial);
        js(QStringLiteral("window.on_set_commsMsg = function (m) {"
                          " if (String(m).indexOf('SYNC ') === 0) qtobj.alert_dialog('SYNC', String(m)); }; true"));
        emit comms()->info_msg(marker);
        const auto arrived = [&] {
            for (const auto& call : dialogs->calls)
                if (call.caption == QStringLiteral("SYNC") && call.folder == marker)
                    return true;
            return false;
        };
        QVERIFY(waitUntil(arrived));
        dialogs->calls.erase(std::remove_if(dialogs->calls.begin(), dialogs->calls.end(),
                                            [](const ScriptedPageDialogs::Call& call) { return call.caption == QStringLiteral("SYNC"); }),
                             dialogs->calls.end());
    }

    QStringList alertTexts() const
    {
        QStringList texts;
        for (const auto& call : dialogs->calls)
            if (call.kind == QStringLiteral("alert"))
                texts << call.caption + QStringLiteral(": ") + call.folder;
        return texts;
    }

    void clickHeader(const QString& id)
    {
        js(QStringLiteral("document.getElementById('headerKMX').contentDocument.getElementById('%1').click(); true").arg(id));
    }

    // Offers the live module a simulator started with args, and waits until it is connected.
    bool connectLive(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--board", "kmx", "--port", std::to_string(201 + int(sims.size()))});
        sims.push_back(std::make_unique<testsupport::ModsimProcess>(args));
        const QString port = QString::fromStdString(sims.back()->portName());
        if (!fixture->waitForPort(port) || !waitUntil([&] { return live->portList().contains(port); }, 8000))
            return false;
        live->onSetSerialPort(port);
        return waitUntil([&] { return live->boardState() == EBoardStatus::Connected; }, 15000);
    }

    // Waits until the live module has sent the command `count` more times.
    bool commandSeen(QSignalSpy& executed, const QString& command, int count = 1, int timeoutMs = 20000)
    {
        const auto seen = [&] {
            int n = 0;
            for (const auto& args : executed)
                n += args.at(0).toString() == command;
            return n;
        };
        const int target = seen() + count;
        return waitUntil([&] { return seen() >= target; }, timeoutMs);
    }

    // The stack view as on a fresh start: no refresh running and an empty
    // store, so the page probes with "z" first and builds its tiles from the
    // board now on the line. (A refresh left running would fill the store
    // before the new page asks for anything, and the page, its pages all
    // there, would not probe.)
    bool freshStackView()
    {
        return load([&] { js(QStringLiteral("stopDataRefresh(); window.i2c = createEmptyI2cStore(); saveI2cStore();"
                                            " location.reload(); true")); },
                    StackView);
    }

    // The live module connected (to a simulator of the default profile,
    // unless one is connected already) and shown: as the tests of the live
    // module leave it, and what a test of them run alone starts from.
    bool liveShown()
    {
        if (live->boardState() != EBoardStatus::Connected && !connectLive({}))
            return false;
        return widget->module() == live || load([&] { widget->setModule(live); }, StackView);
    }

    // liveShown, on its stack view with the page loaded.
    bool liveStackView()
    {
        if (!liveShown())
            return false;
        if (widget->view()->url() != QUrl(StackView) && !goTo(StackView))
            return false;
        return stackViewLoaded();
    }

    // The controlled module shown on the stack view with the store the live
    // module's pages left (liveStore too), the live module retired: as
    // storeSurvivesPageChanges leaves it, and what the tests of the
    // controlled module start from when run alone.
    bool controlledOnTheLiveStore()
    {
        if (widget->module() == controlled && !liveStore.isEmpty())
            return true;
        if (!liveStackView())
            return false;
        liveStore = js(QStringLiteral("sessionStorage.getItem('i2c')")).toString();
        const QString liveSession = js(QStringLiteral("JSON.stringify(sessionStorage)")).toString();
        fixture->retire(live);
        if (!load([&] { widget->setModule(controlled); }, StackView))
            return false;
        js(QStringLiteral("(function () { var s = %1; for (var k in s) sessionStorage.setItem(k, s[k]); return true; })()")
               .arg(liveSession));
        return goTo(StackView);
    }

    QJsonObject store() { return QJsonDocument::fromJson(js(QStringLiteral("sessionStorage.getItem('i2c')")).toString().toUtf8()).object(); }

private slots:
    void initTestCase()
    {
        // Page lines are off unless turned on; this test reads them.
        QVERIFY(!varenPage().isDebugEnabled());
        QVERIFY(varenPage().isWarningEnabled());
        QLoggingCategory::setFilterRules(QStringLiteral("varen.page.debug=true"));
        previousHandler = qInstallMessageHandler(recordMessage);
        QVERIFY(dir.isValid());
        fixture = std::make_unique<ConsoleFixture>();
        QVERIFY(waitUntil([&] { return fixture->started(); }));

        host = TestBridgeHost::install();
        host->resize(1200, 900);
        widget = new ModuleWidget(host.get());
        auto* layout = new QGridLayout(host.get());
        layout->addWidget(widget);
        host->show();
        dialogs = std::make_shared<ScriptedPageDialogs>();
        comms()->setDialogs(dialogs);
        connect(comms(), &HtmlComms::startDataRefresh, this, [this](std::vector<std::string> list) {
            QStringList commands;
            for (const auto& command : list)
                commands << QString::fromStdString(command);
            refreshes << commands.join(QLatin1Char('|'));
        });
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &folders, "show");

        live = fixture->createModule(Module372KMX::DeviceKind);
        QVERIFY(live);
        live->descriptor->homepage = StackView;

        auto descriptor = std::make_shared<ModuleDescriptor>();
        descriptor->name = QStringLiteral("372-KMX");
        descriptor->type = Module372KMX::DeviceKind;
        descriptor->homepage = StackView;
        controlled = std::make_shared<Module372KMX>(descriptor, 900);
        controlled->setPorts({QStringLiteral("<None>"), QStringLiteral("COM3"), QStringLiteral("COM4")});
        QVERIFY(load([&] { widget->setModule(live); }, StackView));
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        fixture->retire(live);
        delete widget;
        host.reset();
        sims.clear();
        fixture.reset();
        qInstallMessageHandler(previousHandler);
    }

    // ---- with the live module and varen-modsim ------------------------------------------------------

    void edgeCaseProfilesWarn_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::newRow("card-differs") << profilePath("card-differs.json") << QStringLiteral("MS2msg")
                                      << QStringLiteral("expansionsTable") << QStringLiteral("Warning: MS2 cards are different.");
        QTest::newRow("wrong-role") << profilePath("wrong-role.json") << QStringLiteral("remoteKMXCFGmsg")
                                    << QStringLiteral("isBoardConfiguredWrong")
                                    << QStringLiteral("Warning: Far KMX is configured as a Console.");
        QTest::newRow("media-converter") << profilePath("media-converter.json") << QStringLiteral("warning_label")
                                         << QStringLiteral("warning_label")
                                         << QStringLiteral("Warning: Attached board does not identify as an KMX.");
    }

    void edgeCaseProfilesWarn()
    {
        QFETCH(QString, profile);
        QFETCH(QString, warning);
        QFETCH(QString, box);
        QFETCH(QString, text);
        QVERIFY(QFile::exists(profile));
        QVERIFY(connectLive({"--profile", profile.toStdString()}));
        QVERIFY(freshStackView());
        QVERIFY(stackViewLoaded());
        QVERIFY(waitUntil([&] { return shown(warning) && shown(box); }, 15000));
        QCOMPARE(this->text(warning), text);
        if (warning == QStringLiteral("MS2msg")) {
            QCOMPARE(this->text(QStringLiteral("local_slot1_card2_type")), QStringLiteral("MS2 - WTL"));
            QCOMPARE(this->text(QStringLiteral("remote_slot1_card2_type")), QStringLiteral("MS2 - Not Connected"));
            QCOMPARE(classOf(QStringLiteral("remote_slot1_card2")), QStringLiteral("grid-item expansion-loading"));
        }
    }

    // ---- the default simulator profile ------------------------------------------------------------

    void stackViewShowsTheDefaultStack()
    {
        QVERIFY(connectLive({}));
        QVERIFY(goTo(StackView));
        QVERIFY(freshStackView());
        QVERIFY(stackViewLoaded());

        // The store filled from the replies, page by page, and went to session storage.
        const QJsonArray fpga0 = store().value(QStringLiteral("local")).toArray().at(0).toArray().at(0x42).toArray();
        QCOMPARE(fpga0.size(), 256);
        QCOMPARE(fpga0.at(0x02).toString(), QStringLiteral("B5")); // FPGA revision
        QCOMPARE(js(QStringLiteral("window.i2c.local[0][0x62][0x02]")).toString(), QStringLiteral("B5"));

        // Tiles of the profile's stack: NP in MS1, WTL in MS2, TL in LS1 and LS2, on both boards.
        for (const QString& side : {QStringLiteral("local"), QStringLiteral("remote")}) {
            QCOMPARE(text(side + QStringLiteral("_slot1_card1_type")), QStringLiteral("MS1 - NP"));
            QCOMPARE(text(side + QStringLiteral("_slot1_card2_type")), QStringLiteral("MS2 - WTL"));
            QCOMPARE(text(side + QStringLiteral("_slot2_card1_type")), QStringLiteral("LS1 - TL"));
            QCOMPARE(text(side + QStringLiteral("_slot2_card2_type")), QStringLiteral("LS2 - TL"));
            QCOMPARE(classOf(side + QStringLiteral("_slot1_card1")), QStringLiteral("grid-item expansion-card"));
            QVERIFY(!shown(side + QStringLiteral("_slot1_card3")));
            QVERIFY(!shown(side + QStringLiteral("_slot2_card4")));
            QCOMPARE(classOf(side + QStringLiteral("_motherboard")), QStringLiteral("grid-item motherboard"));
        }
        // Optical summary: near Tx -2.00 dBm against far Rx -7.25 dBm, far Tx -1.5 against near Rx -6.8.
        QCOMPARE(text(QStringLiteral("outbound_link1_loss")), QStringLiteral("+5.25"));
        QCOMPARE(text(QStringLiteral("inbound_link1_loss")), QStringLiteral("+5.30"));
        QCOMPARE(classOf(QStringLiteral("outbound_link1_status")), QStringLiteral("status good"));
        QCOMPARE(classOf(QStringLiteral("inbound_link1_status")), QStringLiteral("status good"));
        // A consistent stack: no warning of any kind.
        for (const char* id : {"warning_label", "expansionsTable", "isJRConfigured", "isBoardConfiguredWrong"})
            QVERIFY2(!shown(QLatin1String(id)), id);
        // The header follows the link faults.
        QVERIFY(waitJs(QStringLiteral("document.getElementById('headerKMX').contentDocument"
                                      ".getElementById('uplinkStatus').className === 'status good'")));
    }

    // What the user can act on in the page and its header ribbon (buttons,
    // links, the stack view's tiles), and where Tab takes the focus.
    QStringList actionable()
    {
        return js(QStringLiteral(
                      "(function () {"
                      " var docs = [['page', document]], h = document.getElementById('headerKMX');"
                      " if (h && h.contentDocument) docs.push(['header', h.contentDocument]);"
                      " var sel = 'button, a[href], [role=button], .grid-item.expansion-card, .grid-item.motherboard, table.optical';"
                      " var out = [];"
                      " docs.forEach(function (d) { Array.prototype.forEach.call(d[1].querySelectorAll(sel), function (e) {"
                      "  if (e.getClientRects().length && d[1].defaultView.getComputedStyle(e).visibility !== 'hidden')"
                      "   out.push(d[0] + '#' + (e.id || e.textContent.trim())); }); });"
                      " return out; })()"))
            .toStringList();
    }

    QStringList tabRound(int presses)
    {
        const QString focused = QStringLiteral(
            "(function () { var e = document.activeElement;"
            " if (e && e.id === 'headerKMX') { var f = e.contentDocument.activeElement;"
            "  return f && f !== e.contentDocument.body ? 'header#' + (f.id || f.textContent.trim()) : ''; }"
            " return e && e !== document.body ? 'page#' + (e.id || e.textContent.trim()) : ''; })()");
        // Counts the Tab key releases the page and its header see: once a
        // press's release is in, the focus has moved on from it.
        const QString counter = QStringLiteral(
            "(function () { var docs = [document], h = document.getElementById('headerKMX');"
            " if (h && h.contentDocument) docs.push(h.contentDocument);"
            " docs.forEach(function (d) { if (d.tabReleases !== undefined) return; d.tabReleases = true;"
            "  d.addEventListener('keyup', function (e) { if (e.key === 'Tab') window.top.tabReleases++; }, true); });"
            " window.top.tabReleases = window.top.tabReleases || 0; return true; })()");
        if (!js(counter).toBool()) {
            QTest::qFail("no Tab counter in the page", __FILE__, __LINE__);
            return {};
        }
        QStringList visited;
        for (int i = 0; i < presses; ++i) {
            const int released = js(QStringLiteral("window.tabReleases")).toInt();
            QTest::keyClick(widget->view()->focusProxy(), Qt::Key_Tab);
            const bool moved = waitUntil([&] { return js(QStringLiteral("window.tabReleases")).toInt() > released; }, 30000);
            if (!moved) {
                QTest::qFail(qPrintable(QStringLiteral("Tab press %1 never reached the page").arg(i + 1)), __FILE__, __LINE__);
                return visited;
            }
            const QString now = js(focused).toString();
            if (!now.isEmpty() && !visited.contains(now))
                visited << now;
        }
        return visited;
    }

    // By keyboard alone: Tab reaches every tile of the stack view and every
    // button and link, and Enter on a tile opens its page.
    void keyboardReachesEveryTileAndButton()
    {
        QVERIFY(connectLive({}));
        QVERIFY(goTo(StackView));
        QVERIFY(freshStackView());
        QVERIFY(stackViewLoaded());
        host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        widget->view()->setFocus();
        QVERIFY(waitUntil([&] { return widget->view()->focusProxy()->hasFocus(); }));

        const QStringList wanted = actionable();
        QVERIFY2(wanted.contains(QStringLiteral("page#local_slot1_card1")) && wanted.contains(QStringLiteral("page#optical_table")),
                 qPrintable(wanted.join(QStringLiteral(", "))));
        QStringList visited = tabRound(wanted.size() + 10);
        QStringList missed;
        for (const QString& id : wanted)
            if (!visited.contains(id))
                missed << id;
        QVERIFY2(missed.isEmpty(), qPrintable(QStringLiteral("not reached: ") + missed.join(QStringLiteral(", "))));

        js(QStringLiteral("document.getElementById('local_slot2_card1').focus(); true"));
        QSignalSpy loaded(widget, &ModuleWidget::onloaded);
        QTest::keyClick(widget->view()->focusProxy(), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return !loaded.isEmpty(); }, 15000));
        QVERIFY(pageReady(QStringLiteral("qrc:/html/372-KMX/TL-status.html?module=local&slot=2&card=1")));
        const QStringList onCard = actionable();
        QVERIFY2(onCard.contains(QStringLiteral("page#backButton")), qPrintable(onCard.join(QStringLiteral(", "))));
        visited = tabRound(onCard.size() + 10);
        missed.clear();
        for (const QString& id : onCard)
            if (!visited.contains(id))
                missed << id;
        QVERIFY2(missed.isEmpty(), qPrintable(QStringLiteral("not reached: ") + missed.join(QStringLiteral(", "))));
        QVERIFY(goTo(StackView));
    }

    void mainBoardPageShowsTheProfile_data()
    {
        QTest::addColumn<QString>("side");
        QTest::addColumn<QStringList>("expected"); // id suffix = text
        QTest::newRow("near") << QStringLiteral("local")
                              << QStringList{"_serial_number=KMX2104-0017", "_date_code=20210412",
                                             "_assembly_part_number=372-1000-02", "_fpga_firmware=372-1012-04",
                                             "_fpga_firmware_rev=B5", "_micro_firmware=A5", "_hardware_revision=Rev 8",
                                             "_board_speed=H1", "_card_mode=CONSOLE", "_12V_value=12.02V",
                                             "_3_3V_value=3.30V", "_2_5V_value=2.50V", "_1_2V_value=1.20V",
                                             "_1_0V_value=1.00V", "_sfp_temp_value=38.5\u00b0C",
                                             "_video_details=HD-SDI 1080p 59.94Hz", "_video_direction=INPUT"};
        QTest::newRow("far") << QStringLiteral("remote")
                             << QStringList{"_serial_number=KMX2104-0018", "_fpga_firmware=372-1012-04",
                                            "_micro_firmware=A5", "_card_mode=REMOTE", "_12V_value=11.96V",
                                            "_2_5V_value=2.49V", "_sfp_temp_value=41.0\u00b0C", "_video_direction=OUTPUT"};
    }

    void mainBoardPageShowsTheProfile()
    {
        QFETCH(QString, side);
        QFETCH(QStringList, expected);
        QVERIFY(liveShown());
        QVERIFY(goTo(MotherboardPage + side));
        QVERIFY(waitJs(QStringLiteral("window.kmx_page_loaded === true")));
        for (const QString& entry : expected) {
            const QString id = side + entry.section(QLatin1Char('='), 0, 0);
            QCOMPARE(text(id), entry.section(QLatin1Char('='), 1));
        }
        for (const char* lamp : {"_12V_status", "_3_3V_status", "_temp_status", "_olink_status"})
            QCOMPARE(classOf(side + QLatin1String(lamp)), QStringLiteral("status good"));
        QCOMPARE(classOf(side + QStringLiteral("_olink_faulted")), QStringLiteral("status off"));
        QCOMPARE(classOf(QStringLiteral("settings_button")), QStringLiteral("btn primary vertical-center"));
    }

    // A healthy board has no device at some of the log's pages (and none at
    // 0x01 and 0x02, as which its memory-space-2 pages are read): those
    // empty replies say nothing about the board, and the stack view, which
    // reads every page it needs itself, warns of none of them.
    void recordingOnAHealthyBoardWarnsOfNothing()
    {
        QVERIFY(connectLive({}));
        QVERIFY(goTo(StackView));
        QVERIFY(freshStackView());
        QVERIFY(stackViewLoaded());
        const QString log = dir.filePath(QStringLiteral("healthy.log"));
        dialogs->files.push_back(log);
        QSignalSpy executed(comms(), &HtmlComms::cmd_executed);
        QVERIFY(load([&] { clickHeader(QStringLiteral("record-link")); }, StackView));
        QVERIFY(stackViewLoaded());
        QVERIFY(commandSeen(executed, QStringLiteral("v 02 00 0100\r\n"), 2)); // two whole cycles with the log's pages
        QVERIFY(commandSeen(executed, QStringLiteral("v 40 00 0100\r\n")));
        syncWithPage();
        QVERIFY(!shown(QStringLiteral("warning_label")));
        QVERIFY(js(QStringLiteral("sessionStorage.getItem('failedRead') === null")).toBool());
        QVERIFY(load([&] { clickHeader(QStringLiteral("record-link")); }, StackView)); // stop
        QVERIFY(stackViewLoaded());
    }

    // Saving a snapshot over an existing file: the file is replaced once the
    // page has read every page and written it; a page left, or a renderer
    // killed, during the reads leaves it as it was, byte for byte.
    void snapshotSaveReplacesTheFileOnlyWhenDone_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("finished") << QStringLiteral("finished");
        QTest::newRow("page left") << QStringLiteral("page left");
        QTest::newRow("renderer killed") << QStringLiteral("renderer killed");
    }

    void snapshotSaveReplacesTheFileOnlyWhenDone()
    {
        QFETCH(QString, ending);
        // Paced, so the 64 reads take seconds.
        if (!pacedLive)
            QVERIFY(connectLive({"--line-rate", "115200"}));
        pacedLive = true;
        QVERIFY(goTo(QStringLiteral("qrc:/html/372-KMX/advanced.html")));
        const QString file = dir.filePath(QStringLiteral("snapshot-%1.json").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        const QByteArray old = QByteArray("{\"software\":\"A2\",\"fileType\":\"Data Snapshot: KMX\",\"I2CData\":{}}").repeated(40);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(old), qint64(old.size()));
        }
        const auto content = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
        };
        dialogs->files.push_back(file);
        folders.shown.clear();
        QSignalSpy executed(comms(), &HtmlComms::cmd_executed);
        js(QStringLiteral("document.getElementById('save-button').click(); true"));
        QVERIFY(commandSeen(executed, QStringLiteral("v 3A 00 100\r\n"))); // reading for the file
        QCOMPARE(content(), old);

        if (ending == QStringLiteral("finished")) {
            QVERIFY(waitUntil([&] { return !folders.shown.isEmpty(); }, 30000));
            const QJsonObject saved = QJsonDocument::fromJson(content()).object();
            QCOMPARE(saved.value(QStringLiteral("fileType")).toString(), QStringLiteral("Data Snapshot: KMX"));
            QCOMPARE(saved.value(QStringLiteral("I2CData")).toObject().value(QStringLiteral("local")).toArray().at(0)
                         .toArray().at(0x42).toArray().size(), 256);
        } else if (ending == QStringLiteral("page left")) {
            QVERIFY(goTo(StackView));
            QVERIFY(commandSeen(executed, QStringLiteral("v 42 00 0100\r\n"))); // the stack view's own reads
        } else {
            // The new renderer's session starts empty: the store goes over to it, as the tests below need it.
            const QString session = js(QStringLiteral("JSON.stringify(sessionStorage)")).toString();
            QPointer<QWebEngineView> oldView = widget->view();
            QCOMPARE(::kill(static_cast<pid_t>(oldView->page()->renderProcessPid()), SIGKILL), 0);
            QVERIFY(waitUntil([&] { return widget->view() && widget->view() != oldView.data(); }, 15000));
            QVERIFY(pageReady(StackView, 30000));
            QCOMPARE(content(), old);
            js(QStringLiteral("(function () { var s = %1; for (var k in s) sessionStorage.setItem(k, s[k]); return true; })()")
                   .arg(session));
            QVERIFY(goTo(StackView));
        }
        if (ending != QStringLiteral("finished"))
            QCOMPARE(content(), old);
        // Nothing but the saved files themselves in the folder.
        for (const QString& name : QDir(dir.path()).entryList({QStringLiteral("snapshot-*")}, QDir::Files | QDir::Hidden))
            QVERIFY2(name.endsWith(QStringLiteral(".json")), qPrintable(name));
    }

    // While the continuous log records, the page reads the log's pages with
    // its own: those of memory space 0, and those of memory space 2 as pages
    // 0x01 and 0x02 (a read names no memory space); their replies land in
    // memory space 0, outside the log's set, and add no record.
    void recordingReadsTheLogPages()
    {
        // A board with devices at every log page the stack view does not read itself, so no reply is empty.
        QJsonObject pages;
        for (const char* page : {"01", "02", "08", "09", "0A", "0D", "0F", "10", "11", "18", "19", "21", "30", "31", "32", "33", "36"})
            pages.insert(QLatin1String(page), QJsonObject{{QStringLiteral("00"), QStringLiteral("5A")}});
        const QString profile = dir.filePath(QStringLiteral("log-pages.json"));
        QFile file(profile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("board"), QStringLiteral("kmx")}, {QStringLiteral("pages"), pages}})
                       .toJson());
        file.close();
        QVERIFY(connectLive({"--profile", profile.toStdString()}));
        QVERIFY(goTo(StackView));
        QVERIFY(stackViewLoaded());

        const QString log = dir.filePath(QStringLiteral("live.log"));
        dialogs->files.push_back(log);
        QSignalSpy executed(comms(), &HtmlComms::cmd_executed);
        QVERIFY(load([&] { clickHeader(QStringLiteral("record-link")); }, StackView)); // starting reloads the page
        QVERIFY(stackViewLoaded());
        QCOMPARE(dialogs->calls.back().kind, QStringLiteral("save"));
        QCOMPARE(dialogs->calls.back().caption, QStringLiteral("Record Continuous Log"));
        QVERIFY(waitJs(QStringLiteral("document.getElementById('headerKMX').contentDocument"
                                      ".getElementById('record-text').textContent === 'Stop'")));

        // Two whole cycles with the log's pages.
        QVERIFY(commandSeen(executed, QStringLiteral("v 08 00 0100\r\n"), 2));
        QVERIFY(commandSeen(executed, QStringLiteral("v 6E 00 0100\r\n")));
        QVERIFY(!shown(QStringLiteral("warning_label")));
        QStringList commands;
        for (const auto& args : executed)
            commands << args.at(0).toString();
        QVERIFY(commands.contains(QStringLiteral("v 01 00 0100\r\n")));
        QVERIFY(commands.contains(QStringLiteral("v 02 00 0100\r\n")));
        QCOMPARE(js(QStringLiteral("window.i2c.local[0][0x01][0]")).toString(), QStringLiteral("5A"));
        QVERIFY(js(QStringLiteral("window.i2c.local[2][0x01] === null")).toBool());
        QVERIFY(commands.contains(QStringLiteral("v 6B 00 0100\r\n"))); // a log page the stack view does not read itself

        // The file: the header record, then a delta line for each reading of a page of the set.
        const QStringList lines = fileLines(log);
        QVERIFY(lines.size() > 30);
        const QJsonObject header = QJsonDocument::fromJson(lines.first().toUtf8()).object();
        QCOMPARE(header.value(QStringLiteral("description")).toString(), QStringLiteral("header"));
        QCOMPARE(header.value(QStringLiteral("state")).toArray().size(), 40);
        int fpga0Deltas = 0;
        for (const QString& line : lines.mid(1)) {
            const QJsonObject record = QJsonDocument::fromJson(line.toUtf8()).object();
            QCOMPARE(record.value(QStringLiteral("description")).toString(), QStringLiteral("delta"));
            const QJsonObject entry = record.value(QStringLiteral("state")).toArray().at(0).toObject();
            QCOMPARE(entry.value(QStringLiteral("memoryspace")).toInt(), 0);
            for (const char* outside : {"0x3a", "0x1", "0x2"}) // not in the set at memory space 0
                QVERIFY(entry.value(QStringLiteral("page")).toString() != QLatin1String(outside));
            fpga0Deltas += entry.value(QStringLiteral("page")).toString() == QStringLiteral("0x42");
        }
        QVERIFY(fpga0Deltas >= 2);

        // Stop: the file is closed and its folder shown; the next plan has no log pages.
        folders.shown.clear();
        QVERIFY(load([&] { clickHeader(QStringLiteral("record-link")); }, StackView));
        QTRY_COMPARE(folders.shown.size(), 1);
        QCOMPARE(QDir(folders.shown.first().toLocalFile()).canonicalPath(), QDir(dir.path()).canonicalPath());
        QCOMPARE(js(QStringLiteral("sessionStorage.getItem('clog_file_handle')")).toString(), QStringLiteral("-1"));
        const int before = fileLines(log).size();
        QVERIFY(stackViewLoaded());
        QVERIFY(waitUntil([&] { return refreshes.size() > 0 && !refreshes.last().contains(QStringLiteral("v 08 ")); }));
        QVERIFY(commandSeen(executed, QStringLiteral("v 42 00 0100\r\n"), 2));
        QCOMPARE(fileLines(log).size(), before);
        liveStore = js(QStringLiteral("sessionStorage.getItem('i2c')")).toString();
    }

    // ---- with the controlled bridge -----------------------------------------------------------------

    // The store outlives page loads, and each module keeps its own: a
    // module shown after another shows none of the other's values, and the
    // first, shown again, shows its store before, and without, any reply.
    void storeSurvivesPageChanges()
    {
        // The live module's store with its stack view's pages and the far board's main page.
        QVERIFY(liveShown());
        QVERIFY(goTo(MotherboardPage + QStringLiteral("remote")));
        QVERIFY(waitJs(QStringLiteral("window.kmx_page_loaded === true")));
        QVERIFY(liveStackView());
        fixture->retire(live);
        const QString liveSession = js(QStringLiteral("JSON.stringify(sessionStorage)")).toString();
        QVERIFY(load([&] { widget->setModule(controlled); }, StackView));
        QVERIFY(waitJs(QStringLiteral("sessionStorage.getItem('i2c') === null || "
                                      "JSON.parse(sessionStorage.getItem('i2c')).local[0][0x38] === null")));
        QVERIFY(text(QStringLiteral("local_slot1_card1_type")) != QStringLiteral("MS1 - NP"));

        refreshes.clear();
        QSignalSpy replies(comms(), &HtmlComms::replyrecvd);
        QVERIFY(load([&] { widget->setModule(live); }, StackView));
        QVERIFY(stackViewLoaded(5000)); // from the cache alone
        QCOMPARE(text(QStringLiteral("local_slot1_card1_type")), QStringLiteral("MS1 - NP"));
        QCOMPARE(text(QStringLiteral("outbound_link1_loss")), QStringLiteral("+5.25"));
        // The page started on the board status it had stored, then has the module's own (its port is gone).
        QVERIFY(live->boardState() != EBoardStatus::Connected);
        QVERIFY(waitJs(QStringLiteral("sessionStorage.getItem('board_status') === '%1'").arg(int(live->boardState()))));
        refreshes.clear();
        QVERIFY(goTo(MotherboardPage + QStringLiteral("remote")));
        QVERIFY(waitJs(QStringLiteral("window.kmx_page_loaded === true"), 5000));
        QCOMPARE(text(QStringLiteral("remote_serial_number")), QStringLiteral("KMX2104-0018"));
        QCOMPARE(replies.size(), 0);
        QVERIFY(refreshes.isEmpty()); // no board: no refresh asked for

        // The tests below drive the controlled module's pages on the live
        // module's store.
        QVERIFY(load([&] { widget->setModule(controlled); }, StackView));
        js(QStringLiteral("(function () { var s = %1; for (var k in s) sessionStorage.setItem(k, s[k]); return true; })()")
               .arg(liveSession));
        QVERIFY(goTo(StackView));
    }

    void soundFlagReachesThePage()
    {
        // The state is pushed a poll or two after the page is ready.
        QVERIFY(waitJs(QStringLiteral("window.sound_enabled === true")));
        host->settings->setSoundEnabled(false);
        QVERIFY(load([&] { widget->view()->reload(); }, StackView));
        QVERIFY(waitJs(QStringLiteral("window.sound_enabled === false")));
        host->settings->setSoundEnabled(true);
        QVERIFY(load([&] { widget->view()->reload(); }, StackView));
        QVERIFY(waitJs(QStringLiteral("window.sound_enabled === true")));
    }

    void debugCommsLine_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("message");
        QTest::newRow("single write") << QStringLiteral("w 43 01 00 07") << QStringLiteral("w 43 01 00 07");
        QTest::newRow("block write") << QStringLiteral("x 4A 02 10 34,12.") << QStringLiteral("x 4A 02 10 34,12");
        QTest::newRow("read") << QStringLiteral("v 12 80 0004") << QStringLiteral("v 12 80 0004");
    }

    void debugCommsLine()
    {
        QFETCH(QString, command);
        QFETCH(QString, message);
        js(QStringLiteral("set_show_debug_comms(true); true"));
        const QString before = js(QStringLiteral("sessionStorage.getItem('i2c')")).toString();
        inject(replyText(command, command.startsWith(QLatin1Char('v')) ? QStringLiteral("01 02 03 04 ") : QString()));
        QVERIFY(waitUntil([&] { return text(QStringLiteral("serial_data")) == message; }));
        QCOMPARE(classOf(QStringLiteral("serial_data")), QString());
        QTRY_COMPARE_WITH_TIMEOUT(classOf(QStringLiteral("serial_data")), QStringLiteral("fade-out"), 6000);
        const QString after = js(QStringLiteral("sessionStorage.getItem('i2c')")).toString();
        if (command.startsWith(QLatin1Char('v'))) {
            // A read lands in its registers and leaves the rest of the page alone.
            QCOMPARE(js(QStringLiteral("window.i2c.local[0][0x12].slice(0x7F, 0x85).join(',')")).toString(),
                     QStringLiteral(",01,02,03,04,"));
        } else {
            QCOMPARE(after, before); // writes change nothing in the store
        }
    }

    // A page's console lines and the lines it hands to qdebug go to the
    // page category at debug level (off unless turned on, see initTestCase).
    void pageLinesGoToThePageCategory()
    {
        categorisedLog.clear();
        js(QStringLiteral("console.log('a console line'); qdebugLog('a bridge line'); true"));
        const QList<QPair<QString, QString>> expected{{QStringLiteral("varen.page"), QStringLiteral("a console line")},
                                                      {QStringLiteral("varen.page"), QStringLiteral("a bridge line")}};
        QVERIFY(waitUntil([&] {
            return std::all_of(expected.begin(), expected.end(), [](const auto& line) { return categorisedLog.contains(line); });
        }));
    }

    void oneShotSequence()
    {
        QVERIFY(controlledOnTheLiveStore());
        QSignalSpy sent(comms(), &HtmlComms::execcmd);
        QSignalSpy flushed(comms(), &HtmlComms::flushcmd);
        QSignalSpy stopped(comms(), &HtmlComms::stopDataRefresh);
        refreshes.clear();
        debugLog.clear();
        js(QStringLiteral("set_show_debug_comms(true); window.specs.dataset.oneshot.local[0] = [0x40, 0x41];"
                          " startDataRefresh(); true"));
        QTRY_COMPARE(sent.size(), 1);
        QElapsedTimer sinceSent;
        sinceSent.start();
        QCOMPARE(sent.at(0).at(0).toString(), QStringLiteral("v 40 00 0100\r\n"));
        QCOMPARE(stopped.size(), 1);

        // A reply for another page is not the answer.
        inject(replyText(QStringLiteral("v 42 00 0100"), pageData(0)));
        QVERIFY(waitUntil([] { return debugLog.contains(QStringLiteral("Oneshot cb discarding unwanted result: i2c=0x42")); }));
        QCOMPARE(sent.size(), 1);

        // Silence: after 5 s the same command again, after the notice and a flush.
        QVERIFY(waitUntil([&] { return sent.size() == 2; }, 9000));
        QVERIFY2(sinceSent.elapsed() >= 4500, qPrintable(QString::number(sinceSent.elapsed())));
        QCOMPARE(sent.at(1).at(0).toString(), QStringLiteral("v 40 00 0100\r\n"));
        QCOMPARE(flushed.size(), 1);
        QCOMPARE(text(QStringLiteral("serial_data")), QStringLiteral("COMMAND TIMED OUT"));

        // Answers move it on; the last one hands over to the refresh.
        inject(replyText(QStringLiteral("v 40 00 0100"), pageData(0x40)));
        QTRY_COMPARE(sent.size(), 3);
        QCOMPARE(sent.at(2).at(0).toString(), QStringLiteral("v 41 00 0100\r\n"));
        QVERIFY(refreshes.isEmpty());
        inject(replyText(QStringLiteral("v 41 00 0100"), pageData(0x41)));
        QTRY_COMPARE(refreshes.size(), 1);
        QVERIFY(refreshes.first().startsWith(QStringLiteral("v 38 00 0100\r\n|v 39 00 0100\r\n")));
        QVERIFY(js(QStringLiteral("window.data_received_cb === data_received_common")).toBool());
        // No further resend once answered: a page timer of the one-shot
        // time-out started now falls due after the answered command's, and
        // its call to the application comes after any resend.
        js(QStringLiteral("setTimeout(function () { qtobj.alert_dialog('QUIET', 'one-shot time-out past'); }, ONESHOT_TIMEOUT_MS); true"));
        const auto past = [&] {
            for (const auto& call : dialogs->calls)
                if (call.caption == QStringLiteral("QUIET"))
                    return true;
            return false;
        };
        QVERIFY2(waitUntil(past, 30000), "the page's timer after the one-shot time-out never fired");
        QCOMPARE(sent.size(), 3);
        dialogs->calls.erase(std::remove_if(dialogs->calls.begin(), dialogs->calls.end(),
                                            [](const ScriptedPageDialogs::Call& call) { return call.caption == QStringLiteral("QUIET"); }),
                             dialogs->calls.end());
        js(QStringLiteral("set_show_debug_comms(false); true"));
    }

    void portStatusAlerts_data()
    {
        QTest::addColumn<int>("previous");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("alert");
        const auto s = [](EPortStatus status) { return static_cast<int>(status); };
        QTest::newRow("open, closed") << s(EPortStatus::Open) << s(EPortStatus::Closed) << QStringLiteral("COM3")
                                      << QStringLiteral("ERROR: COM port 'COM3' has been lost");
        QTest::newRow("open, invalid") << s(EPortStatus::Open) << s(EPortStatus::Invalid) << QStringLiteral("COM3")
                                       << QStringLiteral("ERROR: COM port 'COM3' has been lost");
        QTest::newRow("updating, invalid") << s(EPortStatus::Updating) << s(EPortStatus::Invalid) << QStringLiteral("COM3")
                                           << QStringLiteral("ERROR: COM port 'COM3' is not available");
        QTest::newRow("unknown, closed") << s(EPortStatus::Unknown) << s(EPortStatus::Closed) << QStringLiteral("COM3")
                                         << QStringLiteral("ERROR: COM port 'COM3' is not available");
        QTest::newRow("closed, invalid") << s(EPortStatus::Closed) << s(EPortStatus::Invalid) << QStringLiteral("COM3") << QString();
        QTest::newRow("invalid, invalid") << s(EPortStatus::Invalid) << s(EPortStatus::Invalid) << QStringLiteral("COM3") << QString();
        QTest::newRow("another port") << s(EPortStatus::Open) << s(EPortStatus::Closed) << QStringLiteral("COM4") << QString();
    }

    void portStatusAlerts()
    {
        // The controlled module: no console line of its own sends a status.
        QVERIFY(controlledOnTheLiveStore());
        QFETCH(int, previous);
        QFETCH(int, status);
        QFETCH(QString, port);
        QFETCH(QString, alert);
        emit comms()->ports_updated(HtmlComms::portsJson(controlled->portList(), QStringLiteral("COM3"), 115200));
        // The previous status, set through a port the page has not selected.
        emit comms()->port_status(previous, QStringLiteral("COM9"), QString());
        syncWithPage();
        dialogs->calls.clear();
        emit comms()->port_status(status, port, QString());
        syncWithPage();
        QCOMPARE(alertTexts(), alert.isEmpty() ? QStringList() : QStringList{alert});
        QCOMPARE(js(QStringLiteral("sessionStorage.getItem('port_status')")).toString(), QString::number(status));
    }

    // The log's records through the page runtime, with replies placed one by one.
    void continuousLogRecords()
    {
        QVERIFY(controlledOnTheLiveStore());
        const QString log = dir.filePath(QStringLiteral("placed.log"));
        dialogs->files.push_back(log);
        QVERIFY(load([&] { clickHeader(QStringLiteral("record-link")); }, StackView));
        QVERIFY(waitUntil([&] { return fileLines(log).size() == 1; }));
        const QJsonObject header = QJsonDocument::fromJson(fileLines(log).first().toUtf8()).object();
        QCOMPARE(header.keys(), (QStringList{"datetime", "description", "state"}));
        QCOMPARE(header.value(QStringLiteral("description")).toString(), QStringLiteral("header"));
        const QJsonArray state = header.value(QStringLiteral("state")).toArray();
        QCOMPARE(state.size(), 40);
        QCOMPARE(state.at(0).toObject().value(QStringLiteral("page")).toString(), QStringLiteral("0x8"));
        QCOMPARE(state.at(39).toObject().value(QStringLiteral("memoryspace")).toInt(), 2);
        QVERIFY(state.at(39).toObject().value(QStringLiteral("reg")).isNull());
        for (const QJsonValue& entry : state)
            if (entry.toObject().value(QStringLiteral("page")).toString() == QStringLiteral("0x42"))
                QCOMPARE(entry.toObject().value(QStringLiteral("reg")).toArray().size(), 256); // read before

        inject(replyText(QStringLiteral("v 42 00 0100"), pageData(0x10)));
        QVERIFY(waitUntil([&] { return fileLines(log).size() == 2; }));
        const QJsonObject delta = QJsonDocument::fromJson(fileLines(log).at(1).toUtf8()).object();
        QCOMPARE(delta.value(QStringLiteral("description")).toString(), QStringLiteral("delta"));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                    .match(delta.value(QStringLiteral("datetime")).toString())
                    .hasMatch());
        const QJsonArray entries = delta.value(QStringLiteral("state")).toArray();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.at(0).toObject().value(QStringLiteral("page")).toString(), QStringLiteral("0x42"));
        QCOMPARE(entries.at(0).toObject().value(QStringLiteral("reg")).toArray().at(1).toString(), QStringLiteral("11"));

        // A page outside the set adds nothing: the next line is the next 0x42 reading.
        inject(replyText(QStringLiteral("v 3A 00 0100"), pageData(0x20)));
        inject(replyText(QStringLiteral("v 42 00 0100"), pageData(0x30)));
        QVERIFY(waitUntil([&] { return fileLines(log).size() == 3; }));
        syncWithPage(); // every line the two replies write is in
        const QStringList lines = fileLines(log);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(2).contains(QStringLiteral("\"page\":\"0x42\"")));

        // Every page carries the log on: each reading still adds its line.
        int expected = 3;
        const QString kmx = QStringLiteral("qrc:/html/372-KMX/");
        const QStringList everyPage{kmx + QStringLiteral("optical.html"),
                                    MotherboardPage + QStringLiteral("local"),
                                    kmx + QStringLiteral("TL-status.html?module=local&slot=2&card=1"),
                                    kmx + QStringLiteral("NP-status.html?module=local&slot=1&card=1"),
                                    kmx + QStringLiteral("WTL-status.html?module=remote&slot=1&card=2"),
                                    kmx + QStringLiteral("advanced.html"),
                                    kmx + QStringLiteral("eng.html"),
                                    kmx + QStringLiteral("settings/motherboard-settings.html?module=local"),
                                    kmx + QStringLiteral("settings/TL-settings.html?module=local&slot=2&card=1"),
                                    kmx + QStringLiteral("settings/NP-settings.html?module=local&slot=1&card=1"),
                                    kmx + QStringLiteral("settings/WTL-settings.html?module=local&slot=1&card=2"),
                                    kmx + QStringLiteral("settings/eng-settings.html"),
                                    QStringLiteral("qrc:/html/372-WQN2/main-view.html"),
                                    QStringLiteral("qrc:/html/372-WQN2/advanced.html"),
                                    QStringLiteral("qrc:/html/372-MCX/MCX-main-view.html"),
                                    StackView};
        for (const QString& address : everyPage) {
            QVERIFY(goTo(address));
            QVERIFY2(js(QStringLiteral("clogRecordingActive()")).toBool(), qPrintable(address));
            inject(replyText(QStringLiteral("v 42 00 0100"), pageData(0x30)));
            QVERIFY2(waitUntil([&] { return fileLines(log).size() == expected + 1; }), qPrintable(address));
            ++expected;
        }

        QVERIFY(load([&] { clickHeader(QStringLiteral("record-link")); }, StackView)); // stop
        inject(replyText(QStringLiteral("v 42 00 0100"), pageData(0x40)));
        syncWithPage();
        QCOMPARE(fileLines(log).size(), expected);
        QCOMPARE(js(QStringLiteral("window.i2c.local[0][0x42][0]")).toString(), QStringLiteral("40"));
    }

    // Recording onto a full disk: no record is written, the header's button
    // shows the recording paused and a notice on the page says why and how
    // many records are lost since when; with room again the recording goes
    // on by itself, with the header record first, and the notice says so.
    void recordingOnAFullDiskPausesAndResumes()
    {
        SmallDisk disk(dir.filePath(QStringLiteral("small")), 256 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(QStringLiteral("no small disk to fill: ") + disk.problem()));
        const QString filler = disk.fill(QStringLiteral("filler"));
        const QString log = QDir(disk.folder()).filePath(QStringLiteral("full.log"));
        dialogs->files.push_back(log);
        debugLog.clear();
        QVERIFY(load([&] { clickHeader(QStringLiteral("record-link")); }, StackView));

        const QString noticeScript = QStringLiteral("(function () { var e = document.getElementById('clog-notice');"
                                                    " return e ? e.className + '|' + e.textContent : ''; })()");
        const QString buttonScript = QStringLiteral("(function () { var d = document.getElementById('headerKMX').contentDocument;"
                                                    " return d.getElementById('record-link').className + '|' + d.getElementById('record-text').textContent; })()");
        const QRegularExpression paused(QStringLiteral("^clog-notice paused\\|Disk full: recording paused, (\\d+) records? lost since (\\d\\d:\\d\\d:\\d\\d)$"));
        const auto pausedWith = [&](const QString& lost) {
            const auto match = paused.match(js(noticeScript).toString());
            return match.hasMatch() && match.captured(1) == lost ? match.captured(2) : QString();
        };
        QVERIFY(waitUntil([&] { return !pausedWith(QStringLiteral("1")).isEmpty(); })); // the header record
        const QString since = pausedWith(QStringLiteral("1"));
        QVERIFY(waitUntil([&] { return js(buttonScript).toString() == QStringLiteral("ribbon-link record-link paused|Paused"); }));
        inject(replyText(QStringLiteral("v 42 00 0100"), pageData(0x50)));
        QVERIFY(waitUntil([&] { return pausedWith(QStringLiteral("2")) == since; }));
        QCOMPARE(QFileInfo(log).size(), qint64(0));
        QVERIFY(std::any_of(debugLog.cbegin(), debugLog.cend(), [](const QString& line) {
            return line.contains(QStringLiteral("record lost: No space left on device"));
        }));

        // For people to look at: the notice in a window of 1024 x 768.
        const QSize size = host->size();
        host->resize(1024, 768);
        QVERIFY(waitUntil([&] { return js(QStringLiteral("window.innerWidth")).toInt() == widget->view()->width(); }));
        syncWithPage();
        QDir().mkpath(QStringLiteral(VAREN_TEST_ARTIFACTS));
        QVERIFY(host->grab().save(QStringLiteral(VAREN_TEST_ARTIFACTS "/recording-disk-full-1024x768.png")));
        host->resize(size);

        // Room again: the header record first (it holds the page read), then the deltas.
        QVERIFY(QFile::remove(filler));
        inject(replyText(QStringLiteral("v 42 00 0100"), pageData(0x60)));
        const QString resumed = QStringLiteral("^clog-notice resumed\\|Recording resumed at \\d\\d:\\d\\d:\\d\\d: 2 records lost from %1 \\(Disk full\\)$").arg(since);
        QVERIFY(waitUntil([&] { return QRegularExpression(resumed).match(js(noticeScript).toString()).hasMatch(); }));
        QVERIFY(waitUntil([&] { return js(buttonScript).toString() == QStringLiteral("ribbon-link record-link recording|Stop"); }));
        inject(replyText(QStringLiteral("v 42 00 0100"), pageData(0x70)));
        QVERIFY(waitUntil([&] { return fileLines(log).size() == 2; }));
        const QStringList lines = fileLines(log);
        const QJsonObject header = QJsonDocument::fromJson(lines.at(0).toUtf8()).object();
        QCOMPARE(header.value(QStringLiteral("description")).toString(), QStringLiteral("header"));
        for (const QJsonValue& entry : header.value(QStringLiteral("state")).toArray())
            if (entry.toObject().value(QStringLiteral("page")).toString() == QStringLiteral("0x42"))
                QCOMPARE(entry.toObject().value(QStringLiteral("reg")).toArray().at(0).toString(), QStringLiteral("60"));
        const QJsonObject delta = QJsonDocument::fromJson(lines.at(1).toUtf8()).object();
        QCOMPARE(delta.value(QStringLiteral("description")).toString(), QStringLiteral("delta"));
        QCOMPARE(delta.value(QStringLiteral("state")).toArray().at(0).toObject().value(QStringLiteral("reg")).toArray().at(0).toString(),
                 QStringLiteral("70"));

        QVERIFY(load([&] { clickHeader(QStringLiteral("record-link")); }, StackView)); // stop
        QCOMPARE(js(noticeScript).toString(), QString());
        QVERIFY(waitUntil([&] { return js(buttonScript).toString() == QStringLiteral("ribbon-link record-link|Record"); }));
    }

    // Offline, the page shows the cached store and asks for nothing, whatever the board does.
    void offlineModeRunsNoRefresh()
    {
        QVERIFY(controlledOnTheLiveStore());
        QVERIFY(!liveStore.isEmpty());
        js(QStringLiteral("sessionStorage.setItem('i2c', %1); true")
               .arg(QString::fromUtf8(QJsonDocument(QJsonArray{liveStore}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)));
        QVERIFY(load([&] { js(QStringLiteral("setOfflineMode(true); true")); }, StackView));
        QSignalSpy sent(comms(), &HtmlComms::execcmd);
        QSignalSpy stopped(comms(), &HtmlComms::stopDataRefresh);
        refreshes.clear();
        dialogs->calls.clear();
        QVERIFY(stackViewLoaded(5000));
        QCOMPARE(text(QStringLiteral("local_slot1_card1_type")), QStringLiteral("MS1 - NP"));
        QVERIFY(waitJs(QStringLiteral("!document.getElementById('headerKMX').contentDocument"
                                      ".getElementById('exit-offline-link').classList.contains('hidden')")));

        emit comms()->ports_updated(HtmlComms::portsJson(controlled->portList(), QStringLiteral("COM3"), 115200));
        emit comms()->board_status(static_cast<int>(EBoardStatus::Connected));
        emit comms()->port_status(static_cast<int>(EPortStatus::Open), QStringLiteral("COM3"), QString());
        emit comms()->port_status(static_cast<int>(EPortStatus::Closed), QStringLiteral("COM3"), QString());
        js(QStringLiteral("window.on_board_enabled(true); true")); // as a page start with a connected board
        syncWithPage();
        QCOMPARE(sent.size(), 0);
        QCOMPARE(stopped.size(), 0);
        QVERIFY(refreshes.isEmpty());
        QVERIFY(alertTexts().isEmpty());
        QCOMPARE(js(QStringLiteral("sessionStorage.getItem('board_status')")).toString(), QStringLiteral("2"));

        // Back to live data: the snapshot's store goes.
        QVERIFY(load([&] { js(QStringLiteral("setOfflineMode(false); true")); }, StackView));
        QVERIFY(js(QStringLiteral("window.i2c.local[0].every(function (p) { return p === null; })")).toBool());
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    KmxPagesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "kmxpages_webtest.moc"
