// End to end in a real X server with a notification area (run by
// run_in_xvfb.sh): the program starts through the real start-up sequence on
// the simulated board and hides behind its tray icon; an xdotool
// double-click on the icon shows the window; a board whose processor fan
// stops shows "Off" within two ticks and lists the fan's warning, and
// reloading the defaults (Ctrl+L, typed with xdotool) lists the
// not-turning warning too; the window's close box hides it behind the icon
// again, and "E&xit" from the icon's menu ends it. (Screenshots come from
// window_e2e, which runs the program itself.)
#include <xcb/xcb.h>

#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include "core/startup.h"
#include "panel_fixture.h"
#include "startup_host.h"
#include "ui/monpanel.h"
#include "ui/tray_icon.h"

using corvmon::ui::Monpanel;
using namespace paneltest;

namespace {

// What the window manager sends for the close box: WM_DELETE_WINDOW.
void SendCloseBox(QWidget *window) {
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    QVERIFY(x11);
    xcb_connection_t *connection = x11->connection();
    const auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t result = XCB_ATOM_NONE;
        if (reply) result = reply->atom;
        std::free(reply);
        return result;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
}

}  // namespace

class TrayEndToEnd : public QObject {
    Q_OBJECT
private:
    QTemporaryDir boardDir_;
    QString profile_;

    void WriteBoard(const QByteArray &text) { ReplaceBoard(profile_, text); }

private slots:
    void startHiddenRestoreStoppedFanCloseBox() {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        profile_ = boardDir_.filePath("board.profile");
        WriteBoard("# healthy, no jitter\n");
        qputenv("CORVANE_BOARD", profile_.toLocal8Bit());

        ProgramDir dir;
        corvmon::DynamicSensorLibrary library(SENSGATE_LIB);
        corvmon::ProgramContext program(library, dir.dir());
        corvmon::SingleInstanceLock lock(boardDir_.path().toStdString());
        StartupWindowHost host;
        const corvmon::StartupOutcome outcome = corvmon::RunStartup(program, host, lock, {});
        QCOMPARE(int(outcome.kind), int(corvmon::StartupOutcome::Run));
        QVERIFY(host.messages.isEmpty());
        Monpanel &panel = *host.panel;
        int ended = 0;
        panel.SetEndProgram([&] { ++ended; });

        // Started: no window, the icon with its tip, the timer running.
        QVERIFY(panel.tray().hasIcon());
        QVERIFY(!panel.isVisible());
        QVERIFY(panel.tray().icon()->isVisible());
        QCOMPARE(panel.tray().icon()->toolTip(), QString("Zenthor"));
        QVERIFY(panel.timer()->isActive());

        // Find the icon's window in the tray and double-click it.
        QString icon;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(icon = Run("xdotool", {"search", "--onlyvisible", "--class", QCoreApplication::applicationName()})
                         .section('\n', 0, 0))
                 .isEmpty(),
            10000);
        const QString geometry = Run("xdotool", {"getwindowgeometry", "--shell", icon});
        QMap<QString, int> g;
        for (const QString &line : geometry.split('\n')) g[line.section('=', 0, 0)] = line.section('=', 1).toInt();
        QVERIFY2(g.value("WIDTH") > 0, qPrintable(geometry));
        qInfo("tray icon window %s at %s", qPrintable(icon), qPrintable(QString(geometry).replace('\n', ' ')));
        const QString x = QString::number(g["X"] + g["WIDTH"] / 2);
        const QString y = QString::number(g["Y"] + g["HEIGHT"] / 2);
        // The tray may still be settling the icon in: try the double-click
        // again if the first one did not arrive.
        for (int attempt = 0; attempt < 3 && !panel.isVisible(); ++attempt) {
            Run("xdotool", {"mousemove", x, y});
            Run("xdotool", {"click", "--repeat", "2", "--delay", "100", "1"});
            if (QTest::qWaitFor([&] { return panel.isVisible(); }, 3000)) break;
        }
        QVERIFY(panel.isVisible());
        QTRY_VERIFY(!panel.tray().icon()->isVisible());
        QCOMPARE(panel.windowTitle(), QString::fromStdString(program.settings.ProductTitle));
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        // A healthy tick.
        QSignalSpy ticks(&panel, &Monpanel::tickEvaluated);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 1, 5000);
        QCOMPARE(Text(&panel, "lblFStatus_0"), QString("4500"));

        // The processor fan stops: "Off" on red within two ticks, and the
        // fan's warning (below its limit) listed with the red lamp.
        ticks.clear();
        WriteBoard("fan.cpu = 0\n");
        QTRY_VERIFY_WITH_TIMEOUT(Text(&panel, "lblFStatus_0") == "Off" || ticks.count() >= 2, 10000);
        QCOMPARE(Text(&panel, "lblFStatus_0"), QString("Off"));
        QVERIFY(ticks.count() <= 2);
        QCOMPARE(Colour(Find<QLabel>(&panel, "lblFStatus_0")), kRed);
        QVERIFY(program.warnings.IsActive(40));
        auto *list = Find<QListWidget>(&panel, "WarningList");
        QCOMPARE(list->item(list->count() - 1)->text(), QString::fromStdString(program.settings.WarnText[40]));
        QVERIFY(Find(&panel, "WarnCmd_1")->isVisible());
        // The row's next set-up parks it as not turning: Ctrl+L (reload the
        // defaults) typed into the window.
        QVERIFY(!program.warnings.IsActive(41));
        Run("xdotool", {"windowfocus", QString::number(panel.winId())});
        Run("xdotool", {"key", "--window", QString::number(panel.winId()), "ctrl+l"});
        QTRY_VERIFY_WITH_TIMEOUT(program.warnings.IsActive(41), 5000);
        QCOMPARE(list->item(list->count() - 1)->text(), QString::fromStdString(program.settings.WarnText[41]));
        QVERIFY(!Find<QSpinBox>(&panel, "updFLoLimit_0")->isEnabled());

        // The close box hides the window behind the icon; sampling goes on.
        SendCloseBox(&panel);
        QTRY_VERIFY_WITH_TIMEOUT(!panel.isVisible(), 5000);
        QVERIFY(panel.tray().icon()->isVisible());
        ticks.clear();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 1, 5000);
        QCOMPARE(ended, 0);

        // A right click on the icon pops the "Test" menu up at the mouse;
        // its "E&xit" ends the program: icon removed, device closed.
        QTRY_VERIFY_WITH_TIMEOUT(
            !(icon = Run("xdotool", {"search", "--onlyvisible", "--class", QCoreApplication::applicationName()})
                         .section('\n', 0, 0))
                 .isEmpty(),
            10000);
        for (int attempt = 0; attempt < 3 && !panel.tray().menu()->isVisible(); ++attempt) {
            const QString at = Run("xdotool", {"getwindowgeometry", "--shell", icon});
            QMap<QString, int> h;
            for (const QString &line : at.split('\n')) h[line.section('=', 0, 0)] = line.section('=', 1).toInt();
            Run("xdotool", {"mousemove", QString::number(h["X"] + h["WIDTH"] / 2),
                            QString::number(h["Y"] + h["HEIGHT"] / 2)});
            Run("xdotool", {"click", "3"});
            if (QTest::qWaitFor([&] { return panel.tray().menu()->isVisible(); }, 3000)) break;
        }
        QVERIFY(panel.tray().menu()->isVisible());
        QVERIFY(!panel.isVisible());
        panel.findChild<QAction *>("IconMenuExit")->trigger();
        QCOMPARE(ended, 1);
        QVERIFY(!panel.tray().icon()->isVisible());
    }
};

QTEST_MAIN(TrayEndToEnd)
#include "tray_e2e.moc"
