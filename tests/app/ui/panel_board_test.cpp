// The main window on the simulated board, through the real libsensgate.so,
// libchipmod.so and GenPort.sys: a healthy board, an empty second socket, a
// fan that does not turn at set-up and then turns, and readings at and one
// step beyond a limit. The board's profile is a file that the test rewrites;
// the driver image reads it again when it changes.
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "core/evaluation.h"
#include "board_program.h"
#include "ui/monpanel.h"

using corvmon::ui::Monpanel;
using namespace paneltest;

class PanelBoardTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir boardDir_;
    QString profilePath_;
    std::unique_ptr<corvmon::DynamicSensorLibrary> library_;
    int version_ = 0;

    // Writes a new profile (a new file renamed over the old one) and waits
    // until the board answers with it.
    void SetBoard(const QByteArray &profile, const std::function<bool()> &ready) {
        const QString temp = boardDir_.filePath(QString("next-%1.profile").arg(++version_));
        QFile file(temp);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# test board\n" + profile);
        file.close();
        QFile::remove(profilePath_);
        QVERIFY(QFile::rename(temp, profilePath_));
        QTRY_VERIFY_WITH_TIMEOUT(ready(), 10000);
    }
    std::int32_t Fan(int index) { return corvmon::FanQuery(*library_, static_cast<std::int16_t>(index)); }
    float Volts(int index) { return corvmon::VoltQuery(*library_, static_cast<std::int16_t>(index)); }

    using Program = BoardProgram;

private slots:
    void initTestCase() {
        QVERIFY(boardDir_.isValid());
        profilePath_ = boardDir_.filePath("board.profile");
        QFile file(profilePath_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# the healthy board without jitter\n");
        file.close();
        qputenv("CORVANE_BOARD", profilePath_.toLocal8Bit());
        library_ = std::make_unique<corvmon::DynamicSensorLibrary>(SENSGATE_LIB);
        OpenAndIdentify(*library_);
    }

    void cleanupTestCase() {
        if (library_) library_->CloseDevFile();
    }

    void healthyBoardAllGreen() {
        SetBoard("", [&] { return Fan(0) == 4500; });
        Program p(*library_);
        p.panel.SampleNow();
        const QStringList statuses = {"lblVStatus_0",  "lblVStatus_1",  "lblMVStatus_0", "lblMVStatus_1",
                                      "lblMVStatus_2", "lblMVStatus_3", "lblMVStatus_4", "lblTStatus_0",
                                      "lblTStatus_1",  "lblFStatus_0",  "lblFStatus_1"};
        for (const QString &name : statuses)
            QVERIFY2(Colour(Find<QLabel>(p.w(), name)) == kGreen, qPrintable(name + " " + Text(p.w(), name)));
        QCOMPARE(Text(p.w(), "lblVStatus_0"), QString("2.00"));
        QCOMPARE(Text(p.w(), "lblMVStatus_0"), QString("3.30"));
        QCOMPARE(Text(p.w(), "lblFStatus_0"), QString("4500"));
        QCOMPARE(int(p.context.warnings.WarnCount()), 0);
        QVERIFY(Find(p.w(), "WarnCmd_0")->isVisibleTo(p.w()));
    }

    void emptySecondSocket() {
        SetBoard("cpu1.vcore = 0\nfan.cha = 0\n", [&] { return Volts(1) < 0.8f && Fan(1) <= 0; });
        Program p(*library_);
        QVERIFY(p.context.warnings.IsActive(43));  // that fan was not turning at set-up
        for (int tick = 0; tick < 2; ++tick) {
            p.panel.SampleNow();
            for (const char *name : {"lblVStatus_1", "lblFStatus_1", "lblTStatus_1"}) {
                QCOMPARE(Text(p.w(), name), QString("N/A"));
                QCOMPARE(Colour(Find<QLabel>(p.w(), name)), kRed);
            }
        }
        QCOMPARE(Text(p.w(), "lblVStatus_0"), QString("2.00"));
        QVERIFY(!p.context.warnings.IsActive(1));
        QVERIFY(!p.context.warnings.IsActive(31));
        QVERIFY(p.context.warnings.IsActive(43));
        QCOMPARE(int(p.context.warnings.WarnCount()), 1);
    }

    void fanNotTurningAtSetUpThenTurning() {
        SetBoard("fan.cpu = 0\n", [&] { return Fan(0) <= 0; });
        Program p(*library_);
        auto *upDown = Find<QSpinBox>(p.w(), "updFLoLimit_0");
        QVERIFY(!upDown->isEnabled());
        QCOMPARE(Text(p.w(), "lblFStatus_0"), QString("Off"));
        QCOMPARE(Text(p.w(), "lblFLoLimit_0"), QString("0"));
        QVERIFY(p.context.warnings.IsActive(41));
        p.panel.SampleNow();
        QVERIFY(!upDown->isEnabled());

        SetBoard("fan.cpu = 3200\n", [&] { return Fan(0) > 0; });
        p.panel.SampleNow();
        QVERIFY(upDown->isEnabled());
        QVERIFY(!p.context.warnings.IsActive(41));
        QCOMPARE(Colour(Find<QLabel>(p.w(), "lblFStatus_0")), kGreen);
        QCOMPARE(Text(p.w(), "lblFStatus_0"), QString::number(Fan(0)));
    }

    // The +5V input reads 4.99968 V on this board: position 500.
    void readingAtAndOneStepBeyondALimit() {
        SetBoard("", [&] { return Fan(0) == 4500; });
        Program p(*library_);
        auto *low = Find<QScrollBar>(p.w(), "updMVLoLimit_1");
        auto *high = Find<QScrollBar>(p.w(), "updMVHiLimit_1");
        const struct {
            int low, high;
            bool red;
        } cases[] = {{500, 525, false}, {501, 525, true}, {475, 500, false}, {475, 499, true}};
        for (const auto &c : cases) {
            high->setValue(high->maximum());
            low->setValue(c.low);
            high->setValue(c.high);
            p.panel.SampleNow();
            QCOMPARE(Text(p.w(), "lblMVStatus_1"), QString("5.00"));
            QCOMPARE(Colour(Find<QLabel>(p.w(), "lblMVStatus_1")), c.red ? kRed : kGreen);
            QCOMPARE(p.context.warnings.IsActive(3), c.red);
        }
    }
};

QTEST_MAIN(PanelBoardTest)
#include "panel_board_test.moc"
