// The warning list: each case a sequence of raises (+slot) and clears
// (-slot), then the whole state the window shows.
#include <QtTest>

#include <sstream>

#include "warning_list.h"

using corvmon::WarningListModel;

namespace {

std::array<std::string, corvmon::kWarnSlots> Texts() {
    std::array<std::string, corvmon::kWarnSlots> texts{};
    for (int slot : corvmon::kFileWarnSlots) texts[slot] = "text " + std::to_string(slot);
    return texts;
}

const auto kTexts = Texts();
const std::string kAlarm = corvmon::kWarningStatusText;

void Run(WarningListModel &list, const std::string &ops) {
    std::istringstream in(ops);
    std::string op;
    while (in >> op) {
        const auto slot = static_cast<std::int16_t>(std::stoi(op.substr(1)));
        if (op[0] == '+')
            list.ShowWarning(slot);
        else
            list.CloseWarning(slot);
    }
}

QStringList Items(const WarningListModel &list) {
    QStringList items;
    for (const auto &item : list.Items()) items << QString::fromStdString(item);
    return items;
}

// The header, then the text of each slot named.
QStringList Expected(std::initializer_list<int> active) {
    QStringList items{corvmon::kWarningListHeader};
    for (int slot : active) items << QString::fromStdString(kTexts[slot]);
    return items;
}

// Records every change the list reports, in order.
class RecordingView : public corvmon::WarningListView {
public:
    QStringList log;
    void SetTopIndex(int i) override { log << QString("top %1").arg(i); }
    void SetEnabled(bool e) override { log << QString("enabled %1").arg(e); }
    void SetSelection(int i) override { log << QString("select %1").arg(i); }
    void AddItem(int p, const std::string &t) override {
        log << QString("add %1 %2").arg(p).arg(QString::fromStdString(t));
    }
    void RemoveItem(int p) override { log << QString("remove %1").arg(p); }
    void ClearItems() override { log << "clear"; }
    void SetLamps(bool g, bool r) override { log << QString("lamps %1 %2").arg(g).arg(r); }
    void SetStatusText(const std::string &t) override {
        log << "status [" + QString::fromStdString(t) + "]";
    }
    void SetWarnLine(const std::string &t) override { log << "warnline " + QString::fromStdString(t); }
    void Repaint() override { log << "repaint"; }
};

}  // namespace

class WarningListTest : public QObject {
    Q_OBJECT

private slots:
    void initialState() {
        WarningListModel list(kTexts);
        QCOMPARE(Items(list), Expected({}));
        QCOMPARE(list.WarnCount(), std::int16_t{0});
        for (auto s : list.WarnSlot()) QCOMPARE(s, std::int16_t{-1});
        QVERIFY(list.Enabled());
        QCOMPARE(list.Selection(), -1);
        QVERIFY(!list.GreenLampVisible());
        QVERIFY(!list.RedLampVisible());
        QCOMPARE(list.StatusText(), std::string());
    }

    void sequences_data() {
        QTest::addColumn<QString>("ops");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QList<int>>("active");  // WarnSlot 0..WarnCount-1
        QTest::addColumn<int>("selection");
        QTest::addColumn<int>("topIndex");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("green");
        QTest::addColumn<bool>("red");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("warnLine");

        const QString alarm = QString::fromStdString(kAlarm);
        QTest::newRow("same slot on every tick: one line")
            << "+2 +2 +2" << Expected({2}) << QList<int>{2} << 1 << 1 << true << false << true << alarm
            << "text 2";
        QTest::newRow("A, B, B cleared: A stays selected, still alarm")
            << "+0 +30 -30" << Expected({0}) << QList<int>{0} << 1 << 1 << true << false << true
            << alarm << "text 30";
        QTest::newRow("A, B, A cleared: B remains selected")
            << "+0 +30 -0" << Expected({30}) << QList<int>{30} << 1 << 1 << true << false << true
            << alarm << "text 30";
        QTest::newRow("middle one cleared keeps the order")
            << "+0 +1 +2 -1" << Expected({0, 2}) << QList<int>{0, 2} << 2 << 2 << true << false
            << true << alarm << "text 2";
        QTest::newRow("only warning cleared: quiet, disabled, WarnLine kept")
            << "+4 -4" << Expected({}) << QList<int>{} << -1 << 0 << false << true << false << " "
            << "text 4";
        QTest::newRow("a new warning after quiet")
            << "+4 -4 +5" << Expected({5}) << QList<int>{5} << 1 << 0 << true << false << true
            << alarm << "text 5";
        QTest::newRow("clear on an empty list shows the green lamp")
            << "-41" << Expected({}) << QList<int>{} << -1 << 0 << true << true << false << ""
            << "";
        QTest::newRow("clear of a slot not active changes nothing")
            << "+1 -2" << Expected({1}) << QList<int>{1} << 1 << 0 << true << false << true << alarm
            << "text 1";
        QTest::newRow("raising an active one only sets the top index")
            << "+40 +42 +40" << Expected({40, 42}) << QList<int>{40, 42} << 2 << 2 << true << false
            << true << alarm << "text 42";
        QTest::newRow("all 13 at once, in raising order")
            << "+0 +1 +2 +3 +4 +5 +6 +30 +31 +40 +41 +42 +43"
            << Expected({0, 1, 2, 3, 4, 5, 6, 30, 31, 40, 41, 42, 43})
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 30, 31, 40, 41, 42, 43} << 13 << 12 << true << false
            << true << alarm << "text 43";
        QTest::newRow("a slot without text adds an empty line")
            << "+100" << (QStringList{corvmon::kWarningListHeader} << "") << QList<int>{100} << 1 << 0
            << true << false << true << alarm << "";
        QTest::newRow("active outside 0..200 are ignored")
            << "+201 +-1 --300" << Expected({}) << QList<int>{} << -1 << 0 << true << false
            << false << "" << "";
    }
    void sequences() {
        QFETCH(QString, ops);
        QFETCH(QStringList, items);
        QFETCH(QList<int>, active);
        QFETCH(int, selection);
        QFETCH(int, topIndex);
        QFETCH(bool, enabled);
        QFETCH(bool, green);
        QFETCH(bool, red);
        QFETCH(QString, status);
        QFETCH(QString, warnLine);

        WarningListModel list(kTexts);
        Run(list, ops.toStdString());
        QCOMPARE(Items(list), items);
        QCOMPARE(int{list.WarnCount()}, int(active.size()));
        for (int k = 0; k < corvmon::kWarnSlots; ++k)
            QCOMPARE(int{list.WarnSlot()[k]}, k < active.size() ? active[k] : -1);
        QCOMPARE(list.Selection(), selection);
        QCOMPARE(list.TopIndex(), topIndex);
        QCOMPARE(list.Enabled(), enabled);
        QCOMPARE(list.GreenLampVisible(), green);
        QCOMPARE(list.RedLampVisible(), red);
        QCOMPARE(QString::fromStdString(list.StatusText()), status);
        QCOMPARE(QString::fromStdString(list.WarnLine()), warnLine);
    }

    // After the list went quiet, a new warning enables it, selects the
    // header for a moment and then the new line.
    void changesReachTheViewInOrder() {
        WarningListModel list(kTexts);
        RecordingView view;
        Run(list, "+4");
        list.SetView(&view);
        Run(list, "-4");
        QCOMPARE(view.log, (QStringList{"top 0", "enabled 0", "select -1", "remove 1", "lamps 1 0",
                                        "status [ ]", "repaint"}));
        view.log.clear();
        Run(list, "+5");
        QCOMPARE(view.log, (QStringList{"top 0", "enabled 1", "select 0", "lamps 0 1", "add 1 text 5",
                                        "select 1", "repaint", "warnline text 5",
                                        "status [" + QString::fromStdString(kAlarm) + "]"}));
        view.log.clear();
        Run(list, "+6 -5");
        QCOMPARE(view.log.mid(view.log.indexOf("clear")),
                 (QStringList{"clear", "add 0 The Warning Message List", "add 1 text 6", "select 1",
                              "repaint"}));
    }
};

QTEST_APPLESS_MAIN(WarningListTest)
#include "warning_list_test.moc"
