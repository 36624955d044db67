#include "monpanel.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdlib>

#include "band_slider.h"
#include "core/evaluation.h"
#include "core/panel_rules.h"
#include "device_thread.h"
#include "frm_about.h"
#include "frm_temp_unit.h"
#include "pictures.h"
#include "source_description.h"
#include "up_down.h"

namespace corvmon::ui {
namespace {

// The client area below the menu bar: 9510 x 5340 twips at 15 twips per pixel.
constexpr int kClientWidth = 634;
constexpr int kClientHeight = 356;
constexpr int kTimerInterval = 1000;

// Columns of a row inside its frame, left to right.
constexpr int kColName = 4, kWidthName = 44;
constexpr int kColLowSpin = 48, kWidthSpin = 28;
constexpr int kColLowLimit = 78, kWidthLimit = 30;
constexpr int kColLowBound = 109, kWidthBound = 28;
constexpr int kColSlider = 137, kWidthSlider = 40;
constexpr int kColHighBound = 178;
constexpr int kColHighLimit = 207;
constexpr int kColHighSpin = 238;
constexpr int kColStatus = 268, kWidthStatus = 30;
constexpr int kColUnit = 299, kWidthUnit = 16;
constexpr int kRowHeight = 18;
constexpr int kUpDownWidth = 16;

const QColor kRed(255, 0, 0);    // &H000000FF
const QColor kGreen(0, 255, 0);  // &H0000FF00

QString Q(const std::string &text) { return QString::fromLocal8Bit(text.c_str()); }

QFont TimesFont(double points, bool bold = false, bool underline = false) {
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

QFont RowFont() { return TimesFont(7.5); }

QLabel *MakeLabel(QWidget *parent, const QString &name, const QString &text, const QRect &geometry,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(RowFont());
    label->setAlignment(alignment);
    label->setGeometry(geometry);
    return label;
}

void SetBackground(QLabel *label, const QColor &colour) {
    if (label->autoFillBackground() && label->palette().color(QPalette::Window) == colour) return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, colour);
    label->setPalette(palette);
    label->setAutoFillBackground(true);
}

// A limit label: centred, single-line border, on the tool-tip background.
QLabel *MakeLimitLabel(QWidget *parent, const QString &name, const QRect &geometry) {
    QLabel *label = MakeLabel(parent, name, QString(), geometry, Qt::AlignCenter);
    label->setFrameShape(QFrame::Box);
    label->setLineWidth(1);
    SetBackground(label, label->palette().color(QPalette::ToolTipBase));
    return label;
}

// A status label: centred, bordered, green in the design.
QLabel *MakeStatusLabel(QWidget *parent, const QString &name, const QRect &geometry) {
    QLabel *label = MakeLabel(parent, name, QString(), geometry, Qt::AlignCenter);
    label->setFrameShape(QFrame::Box);
    label->setLineWidth(1);
    SetBackground(label, kGreen);
    return label;
}

// A horizontal scroll bar used as spin buttons: only its two arrows show.
QScrollBar *MakeSpin(QWidget *parent, const QString &name, int x, int y) {
    auto *bar = new QScrollBar(Qt::Horizontal, parent);
    bar->setObjectName(name);
    bar->setGeometry(x, y + 2, kWidthSpin, kRowHeight - 4);
    bar->setSingleStep(1);
    bar->setPageStep(1);
    bar->setFocusPolicy(Qt::NoFocus);
    return bar;
}

UpDown *MakeUpDown(QWidget *parent, const QString &name, int x, int y) {
    auto *upDown = new UpDown(parent);
    upDown->setObjectName(name);
    upDown->setGeometry(x, y, kUpDownWidth, kRowHeight);
    return upDown;
}

QString Indexed(const QString &name, int index) { return name + QLatin1Char('_') + QString::number(index); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction

Monpanel::Monpanel(ProgramContext &program, TrayMode mode) : program_(program), trayMode_(mode) {
    setObjectName(QStringLiteral("Monpanel"));
    device_ = new DeviceThread(program_.library, this);
    connect(device_, &DeviceThread::tickCollected, this, &Monpanel::OnTickCollected);

    if (trayMode_ == TrayMode::Auto)
        trayMode_ = QSystemTrayIcon::isSystemTrayAvailable() ? TrayMode::Tray : TrayMode::NoTray;
    if (trayMode_ == TrayMode::Tray) {
        // A tool window: thin title bar with only a close box, no task-bar
        // button. The tray icon is the way back to it.
        setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
    } else {
        // No notification area: a normal window with a task-bar entry, so the
        // program stays reachable; its close box minimises it.
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    }
    setWindowTitle(QStringLiteral("Hardware Monitoring"));
    setWindowIcon(WindowIcon());
    setFont(TimesFont(9));

    BuildMenus();
    BuildWindow();
    ConnectHandlers();

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setInterval(kTimerInterval);
    connect(timer_, &QTimer::timeout, this, &Monpanel::Timer1_Timer);

    if (trayMode_ == TrayMode::Tray) {
        trayIcon_ = new QSystemTrayIcon(windowIcon(), this);
        trayIcon_->setObjectName(QStringLiteral("NotifyIcon"));
        trayIcon_->setToolTip(QStringLiteral("Zenthor"));
        connect(trayIcon_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { OnTrayActivated(reason); });
    }

    program_.warnings.SetView(this);
}

Monpanel::~Monpanel() {
    program_.warnings.SetView(nullptr);
    timer_->stop();
    if (trayIcon_) trayIcon_->hide();
    if (tempUnit_) delete tempUnit_.data();
    if (about_) delete about_.data();
    // The device thread finishes the job in hand before it stops.
    delete device_;
    device_ = nullptr;
}

void Monpanel::BuildMenus() {
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));

    QMenu *file = bar->addMenu(QStringLiteral("&Setting"));
    file->setObjectName(QStringLiteral("mFile"));
    mLoadDefault_ = file->addAction(QStringLiteral("&Loading Default"));
    mLoadDefault_->setObjectName(QStringLiteral("mLoadDefault"));
    mLoadDefault_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    mSaveSetting_ = file->addAction(QStringLiteral("&Save Setting"));
    mSaveSetting_->setObjectName(QStringLiteral("mSaveSetting"));
    mSaveSetting_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    mTemp_ = file->addAction(QStringLiteral("&Temperature unit"));
    mTemp_->setObjectName(QStringLiteral("mTemp"));
    mTemp_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    mExit_ = file->addAction(QStringLiteral("&Exit"));
    mExit_->setObjectName(QStringLiteral("mExit"));
    mExit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mHelp"));
    mContents_ = help->addAction(QStringLiteral("&Contents"));
    mContents_->setObjectName(QStringLiteral("mContents"));
    mContents_->setVisible(false);  // defined, not shown
    mAbout_ = help->addAction(QStringLiteral("&About"));
    mAbout_->setObjectName(QStringLiteral("mAbout"));

    // The icon's pop-up menu: never in the menu bar.
    iconMenu_ = new QMenu(QStringLiteral("Test"), this);
    iconMenu_->setObjectName(QStringLiteral("iconMenu"));
    QAction *restore = iconMenu_->addAction(QStringLiteral("&Restore"));
    restore->setObjectName(QStringLiteral("IconMenuRestore"));
    QAction *exit = iconMenu_->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("IconMenuExit"));

    connect(mLoadDefault_, &QAction::triggered, this, &Monpanel::LoadDefaultCommand);
    connect(mSaveSetting_, &QAction::triggered, this, &Monpanel::SaveSettingCommand);
    connect(mTemp_, &QAction::triggered, this, &Monpanel::ShowTempUnit);
    connect(mExit_, &QAction::triggered, this, &Monpanel::ExitCommand);
    connect(mContents_, &QAction::triggered, this, &Monpanel::ShowHelp);
    connect(mAbout_, &QAction::triggered, this, &Monpanel::ShowAbout);
    connect(restore, &QAction::triggered, this, &Monpanel::Restore);
    connect(exit, &QAction::triggered, this, &Monpanel::IconExitCommand);
}

QGroupBox *Monpanel::BuildFrame(const QString &name, const QString &caption, const QRect &geometry) {
    auto *frame = new QGroupBox(caption, centralWidget());
    frame->setObjectName(name);
    frame->setFont(TimesFont(10.5, true, true));
    frame->setGeometry(geometry);
    return frame;
}

void Monpanel::BuildHeadings(QWidget *frame, int y, const QString &suffix, bool hidden) {
    const struct {
        const char *name;
        const char *text;
        int x, width;
    } headings[] = {
        {"lblLowLimitHead", "Low Limit", kColLowSpin, kColLowBound - kColLowSpin},
        {"lblHighLimitHead", "High Limit", kColHighLimit, kColStatus - kColHighLimit},
        {"lblStatusHead", "Status", kColStatus, kWidthStatus},
    };
    for (const auto &h : headings) {
        QLabel *label = MakeLabel(frame, QLatin1String(h.name) + suffix, QLatin1String(h.text),
                                  QRect(h.x, y, h.width, 14), Qt::AlignCenter);
        label->setVisible(!hidden);
    }
}

Monpanel::VoltageRow Monpanel::BuildVoltageRow(QWidget *frame, int y, const QString &prefix, int index,
                                               const QString &caption, int channel) {
    VoltageRow row;
    row.channel = channel;
    const QString p = QStringLiteral("lbl") + prefix;
    row.name = MakeLabel(frame, Indexed(p + QStringLiteral("VoltageName"), index), caption,
                         QRect(kColName, y, kWidthName, kRowHeight));
    row.lowSpin = MakeSpin(frame, Indexed(QStringLiteral("upd") + prefix + QStringLiteral("VLoLimit"), index),
                           kColLowSpin, y);
    row.lowLimit = MakeLimitLabel(frame, Indexed(p + QStringLiteral("VLoLimit"), index),
                                  QRect(kColLowLimit, y + 1, kWidthLimit, kRowHeight - 2));
    row.lowBound = MakeLabel(frame, Indexed(p + QStringLiteral("VLoBound"), index), QString(),
                             QRect(kColLowBound, y, kWidthBound, kRowHeight), Qt::AlignRight | Qt::AlignVCenter);
    row.slider = new BandSlider(frame);
    row.slider->setObjectName(Indexed(QStringLiteral("Sld") + prefix + QStringLiteral("Voltage"), index));
    row.slider->setGeometry(kColSlider, y, kWidthSlider, kRowHeight);
    row.highBound = MakeLabel(frame, Indexed(p + QStringLiteral("VHiBound"), index), QString(),
                              QRect(kColHighBound, y, kWidthBound, kRowHeight));
    row.highLimit = MakeLimitLabel(frame, Indexed(p + QStringLiteral("VHiLimit"), index),
                                   QRect(kColHighLimit, y + 1, kWidthLimit, kRowHeight - 2));
    row.highSpin = MakeSpin(frame, Indexed(QStringLiteral("upd") + prefix + QStringLiteral("VHiLimit"), index),
                            kColHighSpin, y);
    row.status = MakeStatusLabel(frame, Indexed(p + QStringLiteral("VStatus"), index),
                                 QRect(kColStatus, y + 1, kWidthStatus, kRowHeight - 2));
    row.unit = MakeLabel(frame, Indexed(prefix.isEmpty() ? QStringLiteral("lblv") : QStringLiteral("lblmv"), index),
                         QStringLiteral("V"), QRect(kColUnit, y, kWidthUnit, kRowHeight), Qt::AlignCenter);
    return row;
}

Monpanel::TemperatureRow Monpanel::BuildTemperatureRow(QWidget *frame, int y, int index) {
    TemperatureRow row;
    row.name = MakeLabel(frame, Indexed(QStringLiteral("lblTempName"), index), QStringLiteral("Temperature"),
                         QRect(kColName, y, kWidthName + 16, kRowHeight));
    row.lowBound = MakeLabel(frame, Indexed(QStringLiteral("lblTLoBound"), index), QString(),
                             QRect(kColLowBound, y, kWidthBound, kRowHeight),
                             Qt::AlignRight | Qt::AlignVCenter);
    row.slider = new BandSlider(frame);
    row.slider->setObjectName(Indexed(QStringLiteral("sldTemperature"), index));
    row.slider->setGeometry(kColSlider, y, kWidthSlider, kRowHeight);
    row.highBound = MakeLabel(frame, Indexed(QStringLiteral("lblTHiBound"), index), QString(),
                              QRect(kColHighBound, y, kWidthBound, kRowHeight));
    row.highLimit = MakeLimitLabel(frame, Indexed(QStringLiteral("lblTHiLimit"), index),
                                   QRect(kColHighLimit, y + 1, kWidthLimit, kRowHeight - 2));
    row.limit = MakeUpDown(frame, Indexed(QStringLiteral("updTHiLimit"), index), kColHighSpin + 6, y);
    row.status = MakeStatusLabel(frame, Indexed(QStringLiteral("lblTStatus"), index),
                                 QRect(kColStatus, y + 1, kWidthStatus, kRowHeight - 2));
    row.unit = MakeLabel(frame, Indexed(QStringLiteral("lblTem"), index), QString(),
                         QRect(kColUnit, y, kWidthUnit, kRowHeight), Qt::AlignCenter);
    return row;
}

Monpanel::FanRow Monpanel::BuildFanRow(QWidget *frame, int y, int index, const QString &caption) {
    FanRow row;
    row.name = MakeLabel(frame, Indexed(QStringLiteral("lblFanName"), index), caption,
                         QRect(kColName, y, kWidthName, kRowHeight));
    row.limit = MakeUpDown(frame, Indexed(QStringLiteral("updFLoLimit"), index), kColLowSpin + 6, y);
    row.limit->setRange(0, kFanStepMax);
    row.lowLimit = MakeLimitLabel(frame, Indexed(QStringLiteral("lblFLoLimit"), index),
                                  QRect(kColLowLimit, y + 1, kWidthLimit, kRowHeight - 2));
    row.bar = new QProgressBar(frame);
    row.bar->setObjectName(Indexed(QStringLiteral("prbFanSpeed"), index));
    row.bar->setRange(0, kFanStepMax);
    row.bar->setValue(0);
    row.bar->setTextVisible(false);
    row.bar->setGeometry(kColLowBound, y + 3, kColHighBound + kWidthBound - kColLowBound, kRowHeight - 6);
    row.status = MakeStatusLabel(frame, Indexed(QStringLiteral("lblFStatus"), index),
                                 QRect(kColStatus, y + 1, kWidthStatus, kRowHeight - 2));
    row.unit = MakeLabel(frame, Indexed(QStringLiteral("lblrpm"), index), QStringLiteral("RPM"),
                         QRect(kColUnit - 3, y, kWidthUnit + 2, kRowHeight), Qt::AlignCenter);
    return row;
}

void Monpanel::BuildWindow() {
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("Client"));
    setCentralWidget(central);

    QStatusBar *status = statusBar();
    status->setObjectName(QStringLiteral("MessageBar"));
    status->setSizeGripEnabled(false);
    messageText_ = new QLabel(status);
    messageText_->setObjectName(QStringLiteral("MessageBarText"));
    status->addWidget(messageText_, 1);
    // What the driver image reads: the simulated board or the kernel's sensors.
    if (const auto source = genport::DescribeLoadedImage(program_.programDir)) {
        sourceText_ = new QLabel(Q(genport::SourceBrief(*source)), status);
        sourceText_->setObjectName(QStringLiteral("SourceText"));
        sourceText_->setToolTip(Q(genport::SourceSummary(*source)));
        status->addPermanentWidget(sourceText_);
    }

    // Two processor frames side by side, the system frame below.
    constexpr int frameWidth = 316;
    constexpr int cpuHeight = 100;
    QGroupBox *cpu[2] = {
        BuildFrame(QStringLiteral("FrameCPU1"), QStringLiteral("CPU1 Status"), QRect(1, 2, frameWidth, cpuHeight)),
        BuildFrame(QStringLiteral("FrameCPU2"), QStringLiteral("CPU2 Status"),
                   QRect(kClientWidth - 1 - frameWidth, 2, frameWidth, cpuHeight)),
    };
    const int systemTop = 2 + cpuHeight + 2;
    const int systemHeight = 226;
    QGroupBox *system = BuildFrame(QStringLiteral("FrameSystem"), QStringLiteral("System Status"),
                                   QRect(1, systemTop, kClientWidth - 2, systemHeight));

    for (int i = 0; i < 2; ++i) {
        BuildHeadings(cpu[i], 18, QStringLiteral("_") + QString::number(i), false);
        cpuVoltage_[static_cast<std::size_t>(i)] =
            BuildVoltageRow(cpu[i], 33, QString(), i, QStringLiteral("VCore"), i);
        temperature_[static_cast<std::size_t>(i)] = BuildTemperatureRow(cpu[i], 55, i);
        fan_[static_cast<std::size_t>(i)] = BuildFanRow(cpu[i], 77, i, QStringLiteral("FanSpeed"));
    }

    BuildHeadings(system, 18, QStringLiteral("_2"), false);
    const char *systemNames[5] = {"+3.3V", "+5V", "+12V", "-12V", "1.5V"};
    for (int i = 0; i < 5; ++i) {
        systemVoltage_[static_cast<std::size_t>(i)] =
            BuildVoltageRow(system, 33 + 24 * i, QStringLiteral("M"), i, QLatin1String(systemNames[i]), i + 2);
    }
    // The design's hidden rows: a third temperature row, the two chassis fan
    // rows and a second set of headings. Never shown, never sampled.
    BuildHeadings(system, 150, QStringLiteral("_3"), true);
    temperature_[2] = BuildTemperatureRow(system, 163, 2);
    fan_[2] = BuildFanRow(system, 183, 2, QStringLiteral("Chassis1"));
    fan_[3] = BuildFanRow(system, 203, 3, QStringLiteral("Chassis2"));
    for (QLabel *label : {temperature_[2].name, temperature_[2].lowBound, temperature_[2].highBound,
                          temperature_[2].highLimit, temperature_[2].status, temperature_[2].unit})
        label->hide();
    temperature_[2].slider->hide();
    temperature_[2].limit->hide();
    for (std::size_t i = 2; i < 4; ++i) {
        for (QWidget *w : std::initializer_list<QWidget *>{fan_[i].name, fan_[i].limit, fan_[i].lowLimit,
                                                           fan_[i].bar, fan_[i].status, fan_[i].unit})
            w->hide();
    }

    // The warning area on the right half of the system frame.
    warningList_ = new QListWidget(system);
    warningList_->setObjectName(QStringLiteral("WarningList"));
    QFont listFont(QStringLiteral("MS Sans Serif"));
    listFont.setPointSizeF(9.75);
    listFont.setBold(false);
    listFont.setUnderline(false);
    warningList_->setFont(listFont);
    {
        QPalette palette = warningList_->palette();
        const QColor back = palette.color(QPalette::WindowText);  // the window-text colour
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Base, back);
            palette.setColor(group, QPalette::Text, group == QPalette::Disabled ? QColor(128, 128, 0)
                                                                                 : QColor(255, 255, 0));
        }
        warningList_->setPalette(palette);
    }
    warningList_->setSelectionMode(QAbstractItemView::SingleSelection);
    warningList_->setGeometry(322, 18, 300, 170);

    const QString tip = QStringLiteral("Please click to show the detail");
    for (int k = 0; k < 2; ++k) {
        auto *button = new QPushButton(system);
        button->setObjectName(Indexed(QStringLiteral("WarnCmd"), k));
        button->setIcon(QIcon(LampPicture(k == 1)));
        button->setIconSize(QSize(20, 20));
        button->setGeometry(system->width() - 34, systemHeight - 32, 26, 26);
        button->setToolTip(tip);
        button->setFocusPolicy(Qt::NoFocus);
        button->hide();  // hidden in the design; the list shows one of them
        // WarnCmd_Click does nothing.
        warnCmd_[static_cast<std::size_t>(k)] = button;
    }

    // "Warning Bar": hidden in the design and never shown; WarnLine still
    // receives the newest warning's text.
    auto *warningBar = new QGroupBox(QStringLiteral("Warning Bar"), system);
    warningBar->setObjectName(QStringLiteral("Frame1"));
    warningBar->setFont(TimesFont(9));
    {
        QPalette palette = warningBar->palette();
        palette.setColor(QPalette::WindowText, kRed);
        warningBar->setPalette(palette);
    }
    warningBar->setGeometry(322, 190, 260, 32);
    warnLine_ = new QLineEdit(warningBar);
    warnLine_->setObjectName(QStringLiteral("WarnLine"));
    {
        QPalette palette = warnLine_->palette();
        palette.setColor(QPalette::Text, QColor(255, 255, 128));                     // &H0080FFFF
        palette.setColor(QPalette::Base, palette.color(QPalette::ButtonText));       // menu-text colour
        warnLine_->setPalette(palette);
    }
    warnLine_->setGeometry(4, 12, 252, 18);
    warningBar->hide();

    // Only the status bar follows a resize: the frames keep their places.
    setMinimumSize(200, 100);
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    // First position: centred on the screen (the window has no owner).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void Monpanel::ConnectHandlers() {
    for (auto *rows : {&cpuVoltage_[0], &cpuVoltage_[1], &systemVoltage_[0], &systemVoltage_[1],
                       &systemVoltage_[2], &systemVoltage_[3], &systemVoltage_[4]}) {
        VoltageRow *row = rows;
        connect(row->highSpin, &QScrollBar::valueChanged, this, [this, row] { updVHiLimit_Change(*row); });
        connect(row->lowSpin, &QScrollBar::valueChanged, this, [this, row] { updVLoLimit_Change(*row); });
    }
    for (int i = 0; i < 4; ++i) {
        connect(fan_[static_cast<std::size_t>(i)].limit, &QSpinBox::valueChanged, this,
                [this, i] { updFLoLimit_Change(i); });
    }
    for (int i = 0; i < 3; ++i) {
        connect(temperature_[static_cast<std::size_t>(i)].limit, &QSpinBox::valueChanged, this,
                [this, i] { updTHiLimit_Change(i); });
    }
}

std::string Monpanel::DecimalPoint() const { return QLocale().decimalPoint().toStdString(); }

// ---------------------------------------------------------------------------
// Load and the window's life

void Monpanel::Load() {
    // The list starts with its header alone (the model's state after
    // InitTables), enabled, nothing selected, both lamps hidden.
    warningList_->clear();
    for (const std::string &item : program_.warnings.Items()) warningList_->addItem(Q(item));
    warningList_->setEnabled(program_.warnings.Enabled());
    panelReady_ = false;
    timer_->stop();
    SetupPanel();
    timer_->start();
    setWindowTitle(Q(program_.settings.ProductTitle));
    panelReady_ = true;
}

void Monpanel::ShowAndHide() {
    show();
    if (trayIcon_) {
        AddIcon();
        hide();
    }
    // Without a notification area the window stays shown (see TrayMode).
}

void Monpanel::AddIcon() {
    if (!trayIcon_) return;
    trayIcon_->setIcon(windowIcon());
    trayIcon_->setToolTip(QStringLiteral("Zenthor"));
    trayIcon_->show();
}

void Monpanel::DeleteIcon() {
    if (trayIcon_) trayIcon_->hide();
}

void Monpanel::OnTrayActivated(int reason) {
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:  // left button double-clicked
        Restore();
        break;
    case QSystemTrayIcon::Context:  // right button released
        if (!isVisible()) iconMenu_->popup(QCursor::pos());
        break;
    default:  // a single click and everything else: nothing
        break;
    }
}

void Monpanel::Restore() {
    iconMenu_->hide();
    show();
    raise();
    activateWindow();
    DeleteIcon();
}

void Monpanel::closeEvent(QCloseEvent *event) {
    // The user's close box, system menu or Alt+F4 arrive from the window
    // system; any other close (the session ending) goes ahead.
    if (!event->spontaneous()) {
        event->accept();
        return;
    }
    event->ignore();
    if (trayIcon_) {
        AddIcon();
        hide();
    } else {
        showMinimized();
    }
}

void Monpanel::ExitCommand() { CloseDeviceAndEnd(); }

void Monpanel::IconExitCommand() {
    DeleteIcon();
    CloseDeviceAndEnd();
}

void Monpanel::CloseDeviceAndEnd() {
    timer_->stop();
    // The device connection is closed on the device thread, after whatever
    // it is doing; by default CloseDevice then ends the process at once.
    if (!endProgram_) {
        device_->RunBlocking([this] { corvmon::CloseDevice(program_.library); });
        std::_Exit(0);  // not reached: CloseDevice ends the program
    }
    device_->RunBlocking([this] { corvmon::CloseDevice(program_.library, [] {}); });
    endProgram_();
}

// ---------------------------------------------------------------------------
// Panel set-up

void Monpanel::SetupPanel() {
    SetupVoltageRows();
    SetupFanRows();
    SetupTemperatureRows();
}

void Monpanel::SetupVoltageRows() {
    voltScale_ = kVoltScale;
    for (VoltageRow &row : cpuVoltage_) SetupVoltageRow(row);
    for (VoltageRow &row : systemVoltage_) SetupVoltageRow(row);
}

void Monpanel::SetupVoltageRow(VoltageRow &row) {
    const VoltageRowPlan plan = PlanVoltageRow(program_.settings, row.channel, DecimalPoint());
    row.slider->setRange(plan.sliderMin, plan.sliderMax);
    row.lowSpin->setRange(plan.lowBarMin, plan.lowBarMax);
    row.highSpin->setRange(plan.highBarMin, plan.highBarMax);
    row.lowSpin->setValue(plan.lowValue);
    row.highSpin->setValue(plan.highValue);
    row.slider->setSelectionStart(plan.lowValue);
    row.slider->setSelectionLength(plan.highValue - plan.lowValue);
    row.slider->setValue(row.slider->selectionStart());
    row.lowBound->setText(Q(plan.lowBoundText));
    row.highBound->setText(Q(plan.highBoundText));
    row.lowLimit->setText(Q(plan.lowLimitText));
    row.highLimit->setText(Q(plan.highLimitText));
    row.slider->setEnabled(false);
}

void Monpanel::SetupFanRows() { SetupFanRows(device_->ProbeFansBlocking()); }

void Monpanel::SetupFanRows(const FanProbe &probe) {
    for (int i = 0; i < 2; ++i) {
        FanRow &row = fan_[static_cast<std::size_t>(i)];
        const std::int32_t s = probe.speed[static_cast<std::size_t>(i)];
        if (s <= 0) {
            // Not turning: the limit control is parked at 1 and disabled;
            // the stored limit is kept for when the fan turns again.
            fanReady_ = false;
            row.limit->setValue(1);
            fanReady_ = true;
            row.lowLimit->setText(QStringLiteral("0"));
            row.status->setText(QLatin1String(kFanOffText));
            row.limit->setEnabled(false);
            program_.warnings.ShowWarning(FanOffSlot(i));
        } else {
            row.limit->setEnabled(true);
            float &limit = program_.settings.FanLoLimit[static_cast<std::size_t>(i)];
            fanReady_ = false;
            const std::int32_t step = FanLimitStep(limit);
            row.limit->setValue(step);
            limit = static_cast<float>(step * kFanStepRpm);
            fanReady_ = true;
            row.lowLimit->setText(Q(NumberText(limit)));
            row.status->setText(Q(NumberText(s)));
            program_.warnings.CloseWarning(FanOffSlot(i));
        }
    }
}

void Monpanel::SetupTemperatureRows() {
    for (int i = 0; i < 2; ++i) SetupTemperatureRow(i, false);
}

void Monpanel::SetupTemperatureRow(int index, bool boundsFromLabels) {
    TemperatureRow &row = temperature_[static_cast<std::size_t>(index)];
    const TemperatureRowPlan plan =
        PlanTemperatureRow(program_.settings, index, DecimalPoint(), boundsFromLabels);
    row.highBound->setText(Q(plan.highBoundText));
    row.slider->setRange(plan.sliderMin, plan.sliderMax);
    row.limit->setRange(row.slider->minimum(), row.slider->maximum());
    row.limit->setValue(plan.limitValue);
    row.slider->setSelectionStart(plan.selectionStart);
    row.slider->setSelectionLength(plan.selectionLength);
    row.slider->setValue(row.slider->selectionStart());
    row.lowBound->setText(Q(plan.lowBoundText));
    row.highLimit->setText(Q(plan.highLimitText));
    row.unit->setText(Q(plan.unitText));
    row.slider->setEnabled(false);
}

void Monpanel::RebuildTemperatureRows() {
    panelReady_ = false;
    for (int i = 0; i < 3; ++i) {
        TemperatureRow &row = temperature_[static_cast<std::size_t>(i)];
        row.slider->setEnabled(true);
        row.lowBound->setText(Q(NumberText(program_.settings.TLoBound[static_cast<std::size_t>(i)])));
        SetupTemperatureRow(i, true);
    }
    panelReady_ = true;
}

// ---------------------------------------------------------------------------
// Change handlers

void Monpanel::updVHiLimit_Change(VoltageRow &row) {
    if (!panelReady_) return;
    const int high = row.highSpin->value();
    const int low = row.lowSpin->value();
    row.slider->setSelectionLength(std::abs(high - low));
    row.lowSpin->setMaximum(high);
    const double volts = static_cast<double>(high) / voltScale_;
    row.highLimit->setText(Q(FormatFixed(volts, 2, DecimalPoint())));
    program_.settings.VHiLimit[static_cast<std::size_t>(row.channel)] = static_cast<float>(volts);
}

void Monpanel::updVLoLimit_Change(VoltageRow &row) {
    if (!panelReady_) return;
    const int low = row.lowSpin->value();
    row.slider->setSelectionStart(low);
    row.slider->setSelectionLength(std::abs(row.highSpin->value() - low));
    row.highSpin->setMinimum(low);
    const double volts = static_cast<double>(low) / voltScale_;
    row.lowLimit->setText(Q(FormatFixed(volts, 2, DecimalPoint())));
    program_.settings.VLoLimit[static_cast<std::size_t>(row.channel)] = static_cast<float>(volts);
}

void Monpanel::updFLoLimit_Change(int index) {
    if (!fanReady_) return;
    const auto i = static_cast<std::size_t>(index);
    program_.settings.FanLoLimit[i] = static_cast<float>(fan_[i].limit->value() * kFanStepRpm);
    fan_[i].lowLimit->setText(Q(NumberText(program_.settings.FanLoLimit[i])));
}

void Monpanel::updTHiLimit_Change(int index) {
    if (!panelReady_) return;
    const auto i = static_cast<std::size_t>(index);
    TemperatureRow &row = temperature_[i];
    const std::int16_t v = ClampInt16(row.limit->value());
    const std::int16_t lo = RoundHalfEvenInt16(static_cast<double>(program_.settings.TLoBound[i]));
    row.slider->setSelectionStart(lo);
    row.slider->setSelectionLength(v - lo);
    row.highLimit->setText(Q(FormatFixed(v, 1, DecimalPoint())));
    program_.settings.THiLimit[i] = v;
}

// ---------------------------------------------------------------------------
// Sampling

void Monpanel::Timer1_Timer() {
    if (tickRunning_) {
        // The previous tick's calls are still running: this one is skipped,
        // so ticks never overlap.
        ++ticksSkipped_;
        return;
    }
    tickRunning_ = true;
    device_->CollectTick(ticket_, {!fan_[0].limit->isEnabled(), !fan_[1].limit->isEnabled()});
}

void Monpanel::OnTickCollected(quint64 ticket, const TickReadings &readings) {
    tickRunning_ = false;
    // Readings taken before the panel was rebuilt belong to the old panel.
    if (ticket != ticket_) return;
    EvaluateTick(readings);
}

void Monpanel::SampleNow() {
    TickReadings readings;
    const std::array<bool, 2> idle{!fan_[0].limit->isEnabled(), !fan_[1].limit->isEnabled()};
    device_->RunBlocking([this, &readings, idle] { readings = CollectTick(program_.library, idle); });
    EvaluateTick(readings);
}

void Monpanel::EvaluateTick(const TickReadings &readings) {
    ProcessVoltage(readings);
    ProcessFan(readings);
    ProcessTemperature(readings);
    emit tickEvaluated();
}

void Monpanel::ApplyVerdict(QLabel *status, const RowVerdict &verdict, std::int16_t slot) {
    status->setText(Q(verdict.text));
    if (verdict.warning == WarningAction::Raise) program_.warnings.ShowWarning(slot);
    if (verdict.warning == WarningAction::Clear) program_.warnings.CloseWarning(slot);
    SetBackground(status, verdict.red ? kRed : kGreen);
}

void Monpanel::ProcessVoltage(const TickReadings &readings) {
    const std::string point = DecimalPoint();
    const auto evaluate = [&](VoltageRow &row, bool processorRow) {
        const VoltageVerdict verdict =
            EvaluateVoltage(readings.volts[static_cast<std::size_t>(row.channel)], processorRow,
                            row.slider->selectionStart(), row.slider->selectionLength(), point);
        // An absent processor's slider keeps its last position; a reading
        // beyond the scale pins the slider to the nearer end.
        if (!verdict.absent) row.slider->setValue(verdict.position);
        ApplyVerdict(row.status, verdict, VoltSlot(row.channel));
    };
    for (VoltageRow &row : cpuVoltage_) evaluate(row, true);
    for (VoltageRow &row : systemVoltage_) evaluate(row, false);
}

void Monpanel::ProcessFan(const TickReadings &readings) {
    for (int i = 0; i < 2; ++i) {
        const auto r = static_cast<std::size_t>(i);
        FanRow &row = fan_[r];
        if (cpuVoltage_[r].status->text() == QLatin1String(kNotAvailableText)) {
            ApplyVerdict(row.status, RowVerdict{kNotAvailableText, true, WarningAction::Leave}, FanLowSlot(i));
            continue;
        }
        if (!readings.fan[r]) continue;  // not read this tick: leave the row
        if (!row.limit->isEnabled()) {
            // Not turning at its last set-up: both fans were re-probed.
            if (readings.probe[r]) SetupFanRows(*readings.probe[r]);
            if (!row.limit->isEnabled()) continue;
        }
        const FanVerdict verdict = EvaluateFan(*readings.fan[r], program_.settings.FanLoLimit[r]);
        row.bar->setValue(verdict.bar);
        ApplyVerdict(row.status, verdict, FanLowSlot(i));
    }
}

void Monpanel::ProcessTemperature(const TickReadings &readings) {
    const std::string point = DecimalPoint();
    for (int i = 0; i < 2; ++i) {
        const auto r = static_cast<std::size_t>(i);
        TemperatureRow &row = temperature_[r];
        if (cpuVoltage_[r].status->text() == QLatin1String(kNotAvailableText)) {
            ApplyVerdict(row.status, RowVerdict{kNotAvailableText, true, WarningAction::Leave}, TempSlot(i));
            continue;
        }
        if (!readings.temperature[r]) continue;
        const TemperatureVerdict verdict = EvaluateTemperature(
            readings.temperature[r]->celsius, readings.temperature[r]->fahrenheit, program_.settings.TempUnit,
            row.slider->selectionStart(), row.slider->selectionLength(), point);
        row.slider->setValue(verdict.value);
        ApplyVerdict(row.status, verdict, TempSlot(i));
    }
}

// ---------------------------------------------------------------------------
// Menu commands

void Monpanel::StopTimerAndWait() {
    timer_->stop();
    // Readings of a tick still on its way belong to the panel as it was.
    ++ticket_;
    device_->RunBlocking([] {});
}

void Monpanel::LoadDefaultCommand() {
    panelReady_ = false;
    StopTimerAndWait();
    LoadDefaults(program_.settings);
    SetupPanel();
    timer_->start();
    panelReady_ = true;
}

void Monpanel::SaveSettingCommand() {
    const SettingsResult result = SaveSettings(program_.settingsPath, program_.settings);
    if (!result) {
        QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kMessageCaption), Q(result.message),
                        QMessageBox::Ok, this);
        box.exec();
    }
}

void Monpanel::ShowTempUnit() {
    if (!tempUnit_) {
        tempUnit_ = new frmTempUnit(*this);
        tempUnit_->show();
    } else {
        tempUnit_->show();
        tempUnit_->raise();
        tempUnit_->activateWindow();
    }
}

void Monpanel::ShowAbout() {
    if (!about_) {
        about_ = new frmAbout(program_.settings, sourceText_ ? sourceText_->toolTip() : QString());
        about_->show();
    } else {
        about_->show();
        about_->raise();
        about_->activateWindow();
    }
}

void Monpanel::ShowHelp() {
    // Opened on the device thread like every library call; the result is
    // not used.
    const std::string file = program_.helpFile;
    const std::string directory = program_.helpDir;
    SensorLibrary &library = program_.library;
    device_->Post([&library, file, directory] { library.ViewHTMLFile(file.c_str(), directory.c_str()); });
}

// ---------------------------------------------------------------------------
// WarningListView

void Monpanel::SetTopIndex(int index) {
    if (QListWidgetItem *item = warningList_->item(index))
        warningList_->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

void Monpanel::SetEnabled(bool enabled) { warningList_->setEnabled(enabled); }

void Monpanel::SetSelection(int item) {
    if (item < 0) {
        warningList_->clearSelection();
        warningList_->setCurrentRow(-1);
    } else {
        warningList_->setCurrentRow(item);
    }
}

void Monpanel::AddItem(int position, const std::string &text) { warningList_->insertItem(position, Q(text)); }

void Monpanel::RemoveItem(int position) { delete warningList_->takeItem(position); }

void Monpanel::ClearItems() { warningList_->clear(); }

void Monpanel::SetLamps(bool greenVisible, bool redVisible) {
    warnCmd_[0]->setVisible(greenVisible);
    warnCmd_[1]->setVisible(redVisible);
}

void Monpanel::SetStatusText(const std::string &text) { messageText_->setText(Q(text)); }

void Monpanel::SetWarnLine(const std::string &text) { warnLine_->setText(Q(text)); }

void Monpanel::Repaint() { warningList_->update(); }

}  // namespace corvmon::ui
