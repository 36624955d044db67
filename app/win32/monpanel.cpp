#include "monpanel.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "core/alert_preferences.h"
#include "core/panel_rules.h"
#include "core/settings_location.h"
#include "dialogs.h"
#include "pictures.h"
#include "resource.h"
#include "ui_support.h"

namespace corvmon::win32 {

namespace {

constexpr const char *kWindowClass = "Monpanel";
constexpr const char *kDesignCaption = "Hardware Monitoring";

// The client area: 9510 x 5340 twips, 634 x 356 pixels at 96 DPI (the
// status bar inside it, along the bottom edge).
constexpr int kClientWidth = 634;
constexpr int kClientHeight = 356;
constexpr UINT_PTR kTimer1 = 1;
constexpr UINT kTimerInterval = 1000;
constexpr UINT_PTR kAlertTimer = 2;

// The frames: two processor frames side by side, the system frame below.
enum Frame { kCpu1, kCpu2, kSystem };
struct FramePlace {
    const char *caption;
    int x, y, width, height;
};
constexpr int kFrameWidth = 316;
constexpr int kCpuFrameHeight = 100;
constexpr FramePlace kFrames[3] = {
    {"CPU1 Status", 1, 2, kFrameWidth, kCpuFrameHeight},
    {"CPU2 Status", kClientWidth - 1 - kFrameWidth, 2, kFrameWidth, kCpuFrameHeight},
    {"System Status", 1, 2 + kCpuFrameHeight + 2, kClientWidth - 2, 226},
};

// Every row of the window in reading order (frame by frame, top to
// bottom): the keyboard's Tab moves through the limit controls in this
// order. The last three are the design's hidden rows: never shown, never
// sampled. `id` is the panel model's row.
struct RowPlace {
    int id;
    Frame frame;
    int y;
    const char *caption;
    bool hidden;
};
constexpr int VoltageRowId(int channel) { return channel; }
constexpr int TemperatureRowId(int row) { return kVoltageRows + row; }
constexpr int FanRowId(int row) { return kVoltageRows + kTemperatureRows + row; }
constexpr RowPlace kRowTable[] = {
    {VoltageRowId(0), kCpu1, 33, "VCore", false},
    {TemperatureRowId(0), kCpu1, 55, "Temperature", false},
    {FanRowId(0), kCpu1, 77, "FanSpeed", false},
    {VoltageRowId(1), kCpu2, 33, "VCore", false},
    {TemperatureRowId(1), kCpu2, 55, "Temperature", false},
    {FanRowId(1), kCpu2, 77, "FanSpeed", false},
    {VoltageRowId(2), kSystem, 33, "+3.3V", false},
    {VoltageRowId(3), kSystem, 57, "+5V", false},
    {VoltageRowId(4), kSystem, 81, "+12V", false},
    {VoltageRowId(5), kSystem, 105, "-12V", false},
    {VoltageRowId(6), kSystem, 129, "1.5V", false},
    {TemperatureRowId(2), kSystem, 163, "Temperature", true},
    {FanRowId(2), kSystem, 183, "Chassis1", true},
    {FanRowId(3), kSystem, 203, "Chassis2", true},
};

// Columns of a row inside its frame (x and width, design pixels): every
// row of every frame uses the same ones, so the limit and status columns
// line up down the window, and a text keeps a few pixels from its
// neighbour.
namespace col {
constexpr int kNameX = 3, kNameWidth = 31;
constexpr int kLowSpinX = 34, kSpinWidth = 26;
constexpr int kLowLimitX = 62, kLimitWidth = 32;
constexpr int kLowBoundX = 95, kBoundWidth = 28;
constexpr int kSliderX = 125, kSliderWidth = 40;
constexpr int kHighBoundX = 167;
constexpr int kHighLimitX = 196;
constexpr int kHighSpinX = 230;
constexpr int kStatusX = 258, kStatusWidth = 32;
constexpr int kUnitX = 291, kUnitWidth = 23;
constexpr int kRowHeight = 18;
// Up-down controls: the fan's against its limit label, the temperature's
// in the middle of the spin column.
constexpr int kUpDownWidth = 16;
constexpr int kLowUpDownX = kLowLimitX - 1 - kUpDownWidth;
constexpr int kHighUpDownX = kHighSpinX + (kSpinWidth - kUpDownWidth) / 2;
constexpr int kHeadingY = 19, kHeadingHeight = 13, kHiddenHeadingY = 150;
}  // namespace col

// The keys of a limit control that has the focus: the arrow keys move it
// one step (Right and Up raise it, Left and Down lower it), PageUp and
// PageDown ten; 0 for any other key.
int LimitKeySteps(WPARAM key) {
    switch (key) {
    case VK_RIGHT:
    case VK_UP: return 1;
    case VK_LEFT:
    case VK_DOWN: return -1;
    case VK_PRIOR: return 10;
    case VK_NEXT: return -10;
    default: return 0;
    }
}

void SetTextIfChanged(HWND control, const std::string &text) {
    if (WindowText(control) != text) SetWindowTextA(control, text.c_str());
}

RECT InFrame(Frame frame, int x, int y, int width, int height) {
    return ScaleRect(kFrames[frame].x + x, kFrames[frame].y + y, width, height);
}

// The main window, for the report of a library function that cannot be
// bound (which may come from the device thread).
HWND gMainWindow = nullptr;

}  // namespace

// ---------------------------------------------------------------------------
// Construction

Monpanel::Monpanel(HINSTANCE instance, ProgramContext &program)
    : instance_(instance),
      program_(program),
      panel_(program.settings, program.warnings),
      alerts_(panel_, program.settings, platform::SystemClock(), *this) {
    // The number patterns show the user's decimal separator; the settings
    // file keeps ".".
    panel_.SetDecimalPoint(UserDecimalSeparator());
    // The alerts' defaults: a balloon for each warning told, no shutdown.
    alerts_.SetPreferences(AlertPreferences{});

    windowFont_ = MakeFont("Times New Roman", 9);
    frameFont_ = MakeFont("Times New Roman", 10.5, true, true);
    rowFont_ = MakeFont("Times New Roman", 7.5);
    listFont_ = MakeFont("MS Sans Serif", 9.75, false, false, FF_SWISS);
    bigIcon_ = MakeIcon(GetSystemMetrics(SM_CXICON), false);
    smallIcon_ = MakeIcon(GetSystemMetrics(SM_CXSMICON), false);
    warningIcon_ = MakeIcon(GetSystemMetrics(SM_CXSMICON), true);
    for (int k = 0; k < 2; ++k) lamps_[k] = MakeLamp(Scale(20), k == 1);
    redBrush_ = CreateSolidBrush(kRed);
    greenBrush_ = CreateSolidBrush(kGreen);
    blackBrush_ = CreateSolidBrush(GetSysColor(COLOR_WINDOWTEXT));
    menuTextBrush_ = CreateSolidBrush(GetSysColor(COLOR_MENUTEXT));
    statusRed_.fill(false);

    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Monpanel::WindowProc;
    windowClass.hInstance = instance_;
    windowClass.hIcon = bigIcon_;
    windowClass.hIconSm = smallIcon_;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExA(&windowClass);
    accelerators_ = LoadAcceleratorsA(instance_, MAKEINTRESOURCEA(IDR_ACCELERATORS));
    taskbarCreated_ = RegisterWindowMessageA("TaskbarCreated");

    // A sizable tool window: thin title bar with only a close box, no
    // task-bar button; the icon in the notification area is the way back.
    // Not clipping its children: the frames paint only their edge and
    // caption, the window's background shows through them.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
    const DWORD exStyle = WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;
    RECT frame = {0, 0, Scale(kClientWidth), Scale(kClientHeight)};
    AdjustWindowRectEx(&frame, style, TRUE, exStyle);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    // First position: centred on the screen (the window has no owner).
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const int x = work.left + std::max(0L, (work.right - work.left - width) / 2);
    const int y = work.top + std::max(0L, (work.bottom - work.top - height) / 2);
    window_ = CreateWindowExA(exStyle, kWindowClass, kDesignCaption, style, x, y, width, height, nullptr,
                              LoadMenuA(instance_, MAKEINTRESOURCEA(IDR_MONPANEL)), instance_, this);
    gMainWindow = window_;
    iconMenu_ = LoadMenuA(instance_, MAKEINTRESOURCEA(IDR_ICONMENU));

    BuildWindow();
    tray_ = std::make_unique<TrayIcon>(window_, smallIcon_, warningIcon_);
    device_ = std::make_unique<DeviceThread>(program_.library, window_, kTickCollectedMessage);

    panel_.AddObserver(&alerts_);
    panel_.AddObserver(this);
    program_.warnings.SetView(warningArea_.get());
    built_ = true;
}

Monpanel::~Monpanel() {
    program_.warnings.SetView(nullptr);
    panel_.RemoveObserver(this);
    panel_.RemoveObserver(&alerts_);
    if (window_ != nullptr) KillTimer(window_, kTimer1);
    // The device thread finishes the job in hand before it stops.
    device_.reset();
    tray_.reset();
    if (tempUnit_ != nullptr) DestroyWindow(tempUnit_);
    if (about_ != nullptr) DestroyWindow(about_);
    if (window_ != nullptr) DestroyWindow(window_);
    if (iconMenu_ != nullptr) DestroyMenu(iconMenu_);
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(windowFont_), static_cast<HGDIOBJ>(frameFont_),
                           static_cast<HGDIOBJ>(rowFont_), static_cast<HGDIOBJ>(listFont_),
                           static_cast<HGDIOBJ>(lamps_[0]), static_cast<HGDIOBJ>(lamps_[1]),
                           static_cast<HGDIOBJ>(redBrush_), static_cast<HGDIOBJ>(greenBrush_),
                           static_cast<HGDIOBJ>(blackBrush_), static_cast<HGDIOBJ>(menuTextBrush_)})
        if (object != nullptr) DeleteObject(object);
    for (HICON icon : {bigIcon_, smallIcon_, warningIcon_})
        if (icon != nullptr) DestroyIcon(icon);
}

HWND Monpanel::MakeControl(const char *className, const char *text, DWORD style, int id, const RECT &box,
                           HFONT font, DWORD exStyle) {
    HWND control = CreateWindowExA(exStyle, className, text, WS_CHILD | style, box.left, box.top,
                                   box.right - box.left, box.bottom - box.top, window_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    if (font != nullptr) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

void Monpanel::BuildWindow() {
    // The frames first, so each row's controls lie above its frame.
    for (int f = 0; f < 3; ++f) {
        const FramePlace &place = kFrames[f];
        MakeControl("BUTTON", place.caption, WS_VISIBLE | BS_GROUPBOX | WS_GROUP, kFrameIds[f],
                    ScaleRect(place.x, place.y, place.width, place.height), frameFont_);
    }
    // The column headings below each frame's caption; the design's second
    // set in the system frame stays hidden.
    const struct {
        const char *text;
        int x, width;
    } headings[3] = {
        {"Low Limit", col::kLowSpinX, col::kLowBoundX - 1 - col::kLowSpinX},
        {"High Limit", col::kHighLimitX, col::kStatusX - 2 - col::kHighLimitX},
        {"Status", col::kStatusX, col::kStatusWidth},
    };
    for (int set = 0; set < 4; ++set) {
        const Frame frame = set < 3 ? static_cast<Frame>(set) : kSystem;
        const int y = set < 3 ? col::kHeadingY : col::kHiddenHeadingY;
        for (int k = 0; k < 3; ++k)
            MakeControl("STATIC", headings[k].text, (set < 3 ? WS_VISIBLE : 0) | SS_CENTER | SS_NOPREFIX,
                        HeadingId(set, k), InFrame(frame, headings[k].x, y, headings[k].width, col::kHeadingHeight),
                        rowFont_);
    }
    BuildRows();
    BuildWarningArea();
}

void Monpanel::BuildRows() {
    using namespace col;
    for (const RowPlace &place : kRowTable) {
        const PanelRow &row = panel_.Rows()[static_cast<std::size_t>(place.id)];
        auto &controls = rows_[static_cast<std::size_t>(place.id)];
        const Frame f = place.frame;
        const int y = place.y;
        const DWORD shown = place.hidden ? 0 : WS_VISIBLE;
        const auto id = [&](Column column) { return RowControlId(place.id, column); };
        const auto label = [&](Column column, const char *text, int x, int width, DWORD align) {
            controls[static_cast<std::size_t>(column)] =
                MakeControl("STATIC", text, shown | align | SS_CENTERIMAGE | SS_NOPREFIX, id(column),
                            InFrame(f, x, y, width, kRowHeight), rowFont_);
        };
        // Limit and status labels: centred, with a single-line border.
        const auto boxed = [&](Column column, int x, int width) {
            controls[static_cast<std::size_t>(column)] =
                MakeControl("STATIC", "", shown | SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX | WS_BORDER, id(column),
                            InFrame(f, x, y + 1, width, kRowHeight - 2), rowFont_);
        };
        const auto spin = [&](Column column, int x) {
            controls[static_cast<std::size_t>(column)] =
                MakeControl("SCROLLBAR", "", shown | SBS_HORZ | WS_TABSTOP, id(column),
                            InFrame(f, x, y + 2, kSpinWidth, kRowHeight - 4), nullptr);
        };
        const auto upDown = [&](Column column, int x) {
            controls[static_cast<std::size_t>(column)] =
                MakeControl(UPDOWN_CLASSA, "", shown | UDS_ARROWKEYS | WS_TABSTOP, id(column),
                            InFrame(f, x, y, kUpDownWidth, kRowHeight), nullptr);
        };
        const auto slider = [&](int x, int width) {
            // Display only: disabled, the limit band as its selection range.
            HWND s = MakeControl(TRACKBAR_CLASSA, "", shown | WS_DISABLED | TBS_HORZ | TBS_NOTICKS |
                                                          TBS_ENABLESELRANGE | TBS_FIXEDLENGTH,
                                 id(Column::Slider), InFrame(f, x, y, width, kRowHeight), nullptr);
            SendMessageA(s, TBM_SETTHUMBLENGTH, static_cast<WPARAM>(Scale(kRowHeight - 4)), 0);
            controls[static_cast<std::size_t>(Column::Slider)] = s;
        };

        switch (row.kind) {
        case RowKind::Voltage:
            label(Column::Name, place.caption, kNameX, kNameWidth, SS_LEFT);
            spin(Column::LowSpin, kLowSpinX);
            boxed(Column::LowLimit, kLowLimitX, kLimitWidth);
            label(Column::LowBound, "", kLowBoundX, kBoundWidth, SS_RIGHT);
            slider(kSliderX, kSliderWidth);
            label(Column::HighBound, "", kHighBoundX, kBoundWidth, SS_LEFT);
            boxed(Column::HighLimit, kHighLimitX, kLimitWidth);
            spin(Column::HighSpin, kHighSpinX);
            boxed(Column::Status, kStatusX, kStatusWidth);
            label(Column::Unit, "V", kUnitX, kUnitWidth, SS_CENTER);
            break;
        case RowKind::Temperature:
            // The caption is longer than a voltage row's; this row has no
            // low-limit control to keep clear of.
            label(Column::Name, place.caption, kNameX, kLowBoundX - kNameX - 2, SS_LEFT);
            label(Column::LowBound, "", kLowBoundX, kBoundWidth, SS_RIGHT);
            slider(kSliderX, kSliderWidth);
            label(Column::HighBound, "", kHighBoundX, kBoundWidth, SS_LEFT);
            boxed(Column::HighLimit, kHighLimitX, kLimitWidth);
            upDown(Column::HighSpin, kHighUpDownX);
            boxed(Column::Status, kStatusX, kStatusWidth);
            label(Column::Unit, "", kUnitX, kUnitWidth, SS_CENTER);
            break;
        case RowKind::Fan: {
            // The caption reaches up to the up-down left of the limit label.
            label(Column::Name, place.caption, kNameX, kLowUpDownX - kNameX, SS_LEFT);
            upDown(Column::LowSpin, kLowUpDownX);
            boxed(Column::LowLimit, kLowLimitX, kLimitWidth);
            HWND bar = MakeControl(PROGRESS_CLASSA, "", shown, id(Column::Slider),
                                   InFrame(f, kLowBoundX, y + 3, kHighBoundX + kBoundWidth - kLowBoundX, kRowHeight - 6),
                                   nullptr);
            SendMessageA(bar, PBM_SETRANGE32, 0, kFanStepMax);
            controls[static_cast<std::size_t>(Column::Slider)] = bar;
            boxed(Column::Status, kStatusX, kStatusWidth);
            label(Column::Unit, "RPM", kUnitX, kUnitWidth, SS_CENTER);
            SendMessageA(controls[static_cast<std::size_t>(Column::LowSpin)], UDM_SETRANGE32, 0, kFanStepMax);
            break;
        }
        }
        // The limit controls take the keyboard: arrows and PageUp/PageDown,
        // a highlight frame while they have the focus.
        for (Column column : {Column::LowSpin, Column::HighSpin})
            if (HWND control = controls[static_cast<std::size_t>(column)])
                SetWindowSubclass(control, &Monpanel::LimitControlProc, 1, reinterpret_cast<DWORD_PTR>(this));
        ShowRow(row);
    }
}

void Monpanel::BuildWarningArea() {
    const FramePlace &system = kFrames[kSystem];
    // The list on the right half of the system frame, below its caption,
    // level with the column headings. Yellow on the window-text colour.
    list_ = MakeControl("LISTBOX", "", WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY,
                        kWarningListId, InFrame(kSystem, 322, 20, 300, 168), listFont_, WS_EX_CLIENTEDGE);
    // The two lamps at the same place in the frame's lower right corner,
    // hidden in the design; the list shows one of them. WarnCmd_Click does
    // nothing. They carry the tip "Please click to show the detail".
    HWND lamps[2];
    for (int k = 0; k < 2; ++k) {
        lamps[k] = MakeControl("BUTTON", "", BS_BITMAP | BS_PUSHBUTTON, kLampIds[k],
                               InFrame(kSystem, system.width - 34, system.height - 32, 26, 26), nullptr);
        SendMessageA(lamps[k], BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(lamps_[k]));
    }
    HWND tips = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_, nullptr);
    for (HWND lamp : lamps) {
        TOOLINFOA tool{};
        tool.cbSize = TTTOOLINFOA_V1_SIZE;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = window_;
        tool.uId = reinterpret_cast<UINT_PTR>(lamp);
        tool.lpszText = const_cast<char *>("Please click to show the detail");
        SendMessageA(tips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    }
    // "Warning Bar": hidden in the design and never shown; WarnLine still
    // receives the newest warning's text.
    warningBar_ = MakeControl("BUTTON", "Warning Bar", BS_GROUPBOX, kWarningBarId, InFrame(kSystem, 322, 190, 260, 32),
                              windowFont_);
    warnLine_ = MakeControl("EDIT", "", ES_AUTOHSCROLL | ES_READONLY, kWarnLineId,
                            InFrame(kSystem, 322 + 4, 190 + 12, 252, 18), windowFont_);
    // The status bar: one simple text along the bottom edge.
    statusBar_ = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | CCS_BOTTOM, 0, 0, 0, 0, window_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMessageBarId)), instance_, nullptr);
    SendMessageA(statusBar_, WM_SETFONT, reinterpret_cast<WPARAM>(windowFont_), FALSE);
    int parts[1] = {-1};
    SendMessageA(statusBar_, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(parts));
    SizeStatusBar();
    warningArea_ = std::make_unique<WarningArea>(list_, lamps[0], lamps[1], warnLine_, statusBar_);
}

void Monpanel::SizeStatusBar() {
    // Only the status bar follows a resize: it stays docked to the bottom.
    SendMessageA(statusBar_, WM_SIZE, 0, 0);
}

// ---------------------------------------------------------------------------
// The rows

HWND Monpanel::Control(int rowId, Column column) const {
    return rows_[static_cast<std::size_t>(rowId)][static_cast<std::size_t>(column)];
}

const PanelRow *Monpanel::RowOfControl(HWND control, Column *column) const {
    const int id = GetDlgCtrlID(control);
    const int offset = id - kRowControlBase;
    if (offset < 0 || offset >= kPanelRows * kRowStride || offset % kRowStride >= kColumns) return nullptr;
    const int rowId = offset / kRowStride;
    if (Control(rowId, static_cast<Column>(offset % kRowStride)) != control) return nullptr;
    *column = static_cast<Column>(offset % kRowStride);
    return &panel_.Rows()[static_cast<std::size_t>(rowId)];
}

void Monpanel::ShowStatus(const PanelRow &row) {
    HWND status = Control(row.id, Column::Status);
    SetTextIfChanged(status, row.statusText);
    bool &red = statusRed_[static_cast<std::size_t>(row.id)];
    if (red != row.red) {
        red = row.red;
        InvalidateRect(status, nullptr, TRUE);
    }
}

namespace {
// A slider's scale, its limit band (the selection range) and the reading,
// which the slider pins to the nearer end when it lies beyond the scale
// (its picture is drawn from the row, NM_CUSTOMDRAW).
void ShowSlider(HWND slider, const PanelRow &row) {
    SendMessageA(slider, TBM_SETRANGEMIN, FALSE, row.scaleMin);
    SendMessageA(slider, TBM_SETRANGEMAX, FALSE, row.scaleMax);
    SendMessageA(slider, TBM_SETSELSTART, FALSE, row.bandStart);
    SendMessageA(slider, TBM_SETSELEND, FALSE, static_cast<LPARAM>(row.BandEnd()));
    SendMessageA(slider, TBM_SETPOS, FALSE, row.position);
    InvalidateRect(slider, nullptr, FALSE);
}
}  // namespace

void Monpanel::ShowRow(const PanelRow &row) {
    const auto c = [&](Column column) { return Control(row.id, column); };
    switch (row.kind) {
    case RowKind::Voltage: {
        ShowSlider(c(Column::Slider), row);
        // Each limit runs between its bound and the other limit: they may
        // meet but never cross.
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_POS | SIF_DISABLENOSCROLL;
        info.nMin = row.scaleMin;
        info.nMax = row.highLimit;
        info.nPos = row.lowLimit;
        SetScrollInfo(c(Column::LowSpin), SB_CTL, &info, TRUE);
        info.nMin = row.lowLimit;
        info.nMax = row.scaleMax;
        info.nPos = row.highLimit;
        SetScrollInfo(c(Column::HighSpin), SB_CTL, &info, TRUE);
        SetTextIfChanged(c(Column::LowBound), row.lowBoundText);
        SetTextIfChanged(c(Column::HighBound), row.highBoundText);
        SetTextIfChanged(c(Column::LowLimit), row.lowLimitText);
        SetTextIfChanged(c(Column::HighLimit), row.highLimitText);
        break;
    }
    case RowKind::Temperature: {
        ShowSlider(c(Column::Slider), row);
        SendMessageA(c(Column::HighSpin), UDM_SETRANGE32, static_cast<WPARAM>(row.scaleMin), row.scaleMax);
        SendMessageA(c(Column::HighSpin), UDM_SETPOS32, 0, row.highLimit);
        SetTextIfChanged(c(Column::LowBound), row.lowBoundText);
        SetTextIfChanged(c(Column::HighBound), row.highBoundText);
        SetTextIfChanged(c(Column::HighLimit), row.highLimitText);
        SetTextIfChanged(c(Column::Unit), row.unitText);
        break;
    }
    case RowKind::Fan: {
        HWND limit = c(Column::LowSpin);
        SendMessageA(limit, UDM_SETPOS32, 0, row.lowLimit);
        if ((IsWindowEnabled(limit) != FALSE) != row.limitEnabled) EnableWindow(limit, row.limitEnabled ? TRUE : FALSE);
        SetTextIfChanged(c(Column::LowLimit), row.lowLimitText);
        SendMessageA(c(Column::Slider), PBM_SETPOS, static_cast<WPARAM>(std::clamp(row.position, 0, kFanStepMax)), 0);
        break;
    }
    }
    ShowStatus(row);
}

void Monpanel::RowChanged(const PanelRow &row, RowChange /*change*/) {
    if (behindIcon_) {
        rowsStale_ = true;
        return;
    }
    ShowRow(row);
}

void Monpanel::LimitChanged(int rowId, Column column, std::int32_t value) {
    const PanelRow &row = panel_.Rows()[static_cast<std::size_t>(rowId)];
    switch (row.kind) {
    case RowKind::Voltage:  // updVLoLimit_Change ... updMVHiLimit_Change
        if (column == Column::LowSpin) panel_.VoltageLowLimitChanged(row.channel, value);
        else panel_.VoltageHighLimitChanged(row.channel, value);
        break;
    case RowKind::Temperature:  // updTHiLimit_Change
        panel_.TemperatureLimitChanged(row.index, value);
        break;
    case RowKind::Fan:  // updFLoLimit_Change
        panel_.FanLimitChanged(row.index, value);
        break;
    }
}

void Monpanel::StepLimit(HWND control, int steps) {
    Column column{};
    const PanelRow *row = RowOfControl(control, &column);
    if (row == nullptr || steps == 0 || IsWindowEnabled(control) == FALSE) return;
    std::int32_t value = 0, low = 0, high = 0;
    if (row->kind == RowKind::Voltage) {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_POS;
        GetScrollInfo(control, SB_CTL, &info);
        value = info.nPos;
        low = info.nMin;
        high = info.nMax;
    } else {
        value = static_cast<std::int32_t>(SendMessageA(control, UDM_GETPOS32, 0, 0));
        int lo = 0, hi = 0;
        SendMessageA(control, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
        low = std::min(lo, hi);
        high = std::max(lo, hi);
    }
    const std::int32_t next = std::clamp(value + steps, low, high);
    if (next == value) return;
    LimitChanged(row->id, column, next);
}

LRESULT Monpanel::DrawSlider(NMCUSTOMDRAW &draw) {
    Column column{};
    const PanelRow *row = RowOfControl(draw.hdr.hwndFrom, &column);
    if (row == nullptr || column != Column::Slider || row->kind == RowKind::Fan) return CDRF_DODEFAULT;
    if (draw.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (draw.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
    // Everything is drawn with the channel; the thumb and ticks are not.
    if (draw.dwItemSpec != TBCD_CHANNEL) return CDRF_SKIPDEFAULT;
    HWND slider = draw.hdr.hwndFrom;
    RECT box{};
    GetClientRect(slider, &box);
    FillRect(draw.hdc, &box, GetSysColorBrush(COLOR_BTNFACE));
    const int minimum = static_cast<int>(SendMessageA(slider, TBM_GETRANGEMIN, 0, 0));
    const int maximum = static_cast<int>(SendMessageA(slider, TBM_GETRANGEMAX, 0, 0));
    const int margin = Scale(3);
    const int left = box.left + margin, right = box.right - margin;
    // The pixel of value `v`, a value beyond the scale at the nearer end.
    const auto x = [&](std::int64_t v) {
        if (maximum <= minimum) return left;
        const std::int64_t clamped = std::clamp<std::int64_t>(v, minimum, maximum);
        return left + static_cast<int>((clamped - minimum) * (right - left) / (maximum - minimum));
    };
    const int middle = (box.top + box.bottom) / 2;
    // The groove.
    RECT groove{left, middle - 1, right, middle + 1};
    FillRect(draw.hdc, &groove, GetSysColorBrush(COLOR_BTNSHADOW));
    // The limit band below it, in the highlight colour.
    RECT band{x(row->bandStart), middle + 2, std::max(x(row->bandStart) + 1, x(row->BandEnd())), middle + Scale(5)};
    FillRect(draw.hdc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
    // The reading above it: a thin marker (none before the first reading).
    if (row->state == RowState::Reading || row->state == RowState::Design) {
        const int at = x(row->position);
        RECT marker{at - Scale(1), box.top + Scale(2), at + Scale(1) + 1, middle + 1};
        FillRect(draw.hdc, &marker, GetSysColorBrush(COLOR_WINDOWTEXT));
    }
    return CDRF_SKIPDEFAULT;
}

LRESULT CALLBACK Monpanel::LimitControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                            DWORD_PTR self) {
    auto *panel = reinterpret_cast<Monpanel *>(self);
    switch (message) {
    case WM_GETDLGCODE:
        return DefSubclassProc(control, message, wParam, lParam) | DLGC_WANTARROWS;
    case WM_KEYDOWN:
        if (const int steps = LimitKeySteps(wParam)) {
            panel->StepLimit(control, steps);
            return 0;
        }
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(control, nullptr, TRUE);
        break;
    case WM_PAINT: {
        const LRESULT result = DefSubclassProc(control, message, wParam, lParam);
        if (GetFocus() == control) {
            // The keyboard focus: a frame in the highlight colour around the
            // whole control, two pixels wide.
            HDC dc = GetDC(control);
            RECT box{};
            GetClientRect(control, &box);
            HBRUSH highlight = GetSysColorBrush(COLOR_HIGHLIGHT);
            for (int k = 0; k < 2; ++k) {
                FrameRect(dc, &box, highlight);
                InflateRect(&box, -1, -1);
            }
            ReleaseDC(control, dc);
        }
        return result;
    }
    default:
        break;
    }
    return DefSubclassProc(control, message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Load and the window's life

void Monpanel::Load() {
    // The list starts with its header alone (the model's state after
    // InitTables), enabled, nothing selected, both lamps hidden.
    warningArea_->ShowState(program_.warnings);
    panel_.SetPanelReady(false);
    KillTimer(window_, kTimer1);
    SetupPanel();
    SetTimer(window_, kTimer1, kTimerInterval, nullptr);
    timerRunning_ = true;
    SetWindowTextA(window_, program_.settings.ProductTitle.c_str());
    panel_.SetPanelReady(true);
}

void Monpanel::ShowAndHide() {
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    // When the shell takes no icon the window stays shown, so the program
    // stays reachable.
    HideBehindIcon();
}

void Monpanel::HideBehindIcon() {
    if (!tray_->Add()) {
        ShowWindow(window_, SW_SHOW);
        return;
    }
    ShowWindow(window_, SW_HIDE);
    SetBehindIcon(true);
}

void Monpanel::SetBehindIcon(bool behind) {
    behindIcon_ = behind;
    warningArea_->SetLive(!behind, program_.warnings);
    if (behind || !rowsStale_) return;
    // Back from behind the icon: the rows show the model's latest state.
    for (const PanelRow &row : panel_.Rows()) ShowRow(row);
    rowsStale_ = false;
}

void Monpanel::Restore() {
    // The icon's menu closes; the window comes back as it was.
    if (iconMenuOpen_) EndMenu();
    SetBehindIcon(false);
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    tray_->Remove();
}

void Monpanel::IconMessage(UINT mouseMessage) {
    switch (mouseMessage) {
    case WM_LBUTTONDBLCLK:  // 515: restore
    case NIN_BALLOONUSERCLICK:  // the balloon of a warning: the window shows it
        Restore();
        break;
    case WM_RBUTTONUP:  // 517: the pop-up menu while the window is hidden
        if (IsWindowVisible(window_) == FALSE) PopUpIconMenu();
        break;
    default:  // a single click and everything else: nothing
        break;
    }
}

void Monpanel::PopUpIconMenu() {
    POINT at{};
    GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only if the window is
    // in the foreground while it is open.
    SetForegroundWindow(window_);
    iconMenuOpen_ = true;
    const int chosen = static_cast<int>(TrackPopupMenu(GetSubMenu(iconMenu_, 0),
                                                       TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x,
                                                       at.y, 0, window_, nullptr));
    iconMenuOpen_ = false;
    PostMessageA(window_, WM_NULL, 0, 0);
    if (chosen != 0) Command(chosen);
}

// ---------------------------------------------------------------------------
// Panel set-up and sampling

void Monpanel::SetupPanel() {
    panel_.SetupVoltageRows();
    SetupFanRows();
    panel_.SetupTemperatureRows();
    UpdateAlerts();
}

void Monpanel::SetupFanRows() { panel_.SetupFanRows(device_->ProbeFansBlocking()); }

void Monpanel::Timer1_Timer() {
    if (tickRunning_) {
        // The previous tick's calls are still running (the chip's pacing
        // under a coarse clock, or another reader held it): this one
        // starts when they end; one held tick at most, so ticks never
        // overlap or pile up.
        if (!tickHeld_) {
            tickHeld_ = true;
            device_->KeepTurn();
        }
        return;
    }
    StartTick();
}

void Monpanel::StartTick() {
    tickRunning_ = true;
    device_->CollectTick(ticket_, panel_.FanRowsIdle());
}

void Monpanel::OnTickCollected(std::uint64_t ticket, const TickReadings &readings) {
    tickRunning_ = false;
    // Readings taken before the panel was rebuilt belong to the old panel.
    if (ticket == ticket_) EvaluateTick(readings);
    if (tickHeld_) {
        tickHeld_ = false;
        StartTick();
    }
}

void Monpanel::EvaluateTick(const TickReadings &readings) {
    panel_.ProcessVoltage(readings);
    panel_.ProcessFan(readings);
    panel_.ProcessTemperature(readings);
    UpdateAlerts();
    if (!readings.failure.empty()) std::fprintf(stderr, "corvmon: readings failed: %s\n", readings.failure.c_str());
}

void Monpanel::UpdateAlerts() {
    alerts_.Update();
    // The icon shows the warning picture while any warning is listed, and
    // the tip says how many and the newest one.
    tray_->SetState(program_.warnings.WarnCount() > 0, TrayTip(program_.warnings, AnsiFromUtf8("\u2014")));
    const std::optional<std::uint64_t> due = alerts_.NextDue();
    if (!due) {
        KillTimer(window_, kAlertTimer);
        return;
    }
    const std::uint64_t now = platform::SystemClock().NowMilliseconds();
    const std::uint64_t wait = *due > now ? *due - now : 0;
    SetTimer(window_, kAlertTimer, static_cast<UINT>(std::min<std::uint64_t>(std::max<std::uint64_t>(wait, 10), 3600000)),
             nullptr);
}

void Monpanel::AlertRaised(const AlertEvent &event) {
    // A warning told while the window is hidden: a balloon at the icon.
    // The core's reading and limit texts carry UTF-8 symbols (the degree).
    const std::string text = event.text + "\r\nReading: " + AnsiFromUtf8(event.shownReading) +
                             ", limit: " + AnsiFromUtf8(event.shownLimit);
    tray_->ShowBalloon(kTrayTip, text);
}

void Monpanel::StopTimerAndWait() {
    KillTimer(window_, kTimer1);
    timerRunning_ = false;
    if (tickHeld_) {
        tickHeld_ = false;
        device_->LetTurnGo();
    }
    // Readings of a tick still on its way belong to the panel as it was.
    ++ticket_;
    device_->RunBlocking([] {});
}

// ---------------------------------------------------------------------------
// Commands

void Monpanel::Command(int id) {
    switch (id) {
    case IDM_LOADDEFAULT: LoadDefaultCommand(); break;
    case IDM_SAVESETTING: SaveSettingCommand(); break;
    case IDM_TEMP: ShowTempUnit(); break;
    case IDM_EXIT: CloseDeviceAndEnd(); break;
    case IDM_CONTENTS: ShowHelp(); break;
    case IDM_ABOUT: ShowAbout(); break;
    case IDM_ICONRESTORE: Restore(); break;
    case IDM_ICONEXIT:
        tray_->Remove();
        CloseDeviceAndEnd();
        break;
    default: break;
    }
}

void Monpanel::LoadDefaultCommand() {
    panel_.SetPanelReady(false);
    StopTimerAndWait();
    LoadDefaults(program_.settings);
    SetupPanel();
    SetTimer(window_, kTimer1, kTimerInterval, nullptr);
    timerRunning_ = true;
    panel_.SetPanelReady(true);
}

void Monpanel::SaveSettingCommand() {
    const corvane::Result<void> saved = SaveSettings(program_.settingsPath, program_.settings, program_.settingsOrigin);
    if (!saved) MessageBoxA(window_, saved.error().c_str(), kMessageCaption, MB_OK | MB_ICONWARNING);
}

void Monpanel::ShowTempUnit() {
    if (tempUnit_ != nullptr) {
        // Brought to the front as it is, its choice kept.
        ShowWindow(tempUnit_, SW_SHOW);
        SetForegroundWindow(tempUnit_);
        return;
    }
    tempUnit_ = OpenTempUnitDialog(instance_, program_.settings, panel_, &tempUnit_);
}

void Monpanel::ShowAbout() {
    if (about_ != nullptr) {
        ShowWindow(about_, SW_SHOW);
        SetForegroundWindow(about_);
        return;
    }
    about_ = OpenAboutBox(instance_, program_.settings, bigIcon_, smallIcon_, &about_);
}

void Monpanel::ShowHelp() {
    // Posted to the device thread like every library call; the result is
    // not used.
    const std::string file = program_.helpFile;
    const std::string directory = program_.helpDir;
    SensorLibrary &library = program_.library;
    device_->Post([&library, file, directory] { library.ViewHTMLFile(file.c_str(), directory.c_str()); });
}

void Monpanel::CloseDeviceAndEnd() {
    KillTimer(window_, kTimer1);
    // The device connection is closed on the device thread, after whatever
    // it is doing; then the program ends at once, saving nothing.
    device_->RunBlocking([this] { corvmon::CloseDevice(program_.library); });
    ExitProcess(0);
}

// ---------------------------------------------------------------------------
// The window procedure

bool Monpanel::TranslateKeys(MSG &message) {
    if (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST && accelerators_ != nullptr &&
        (message.hwnd == window_ || IsChild(window_, message.hwnd)) &&
        TranslateAcceleratorA(window_, accelerators_, &message) != 0)
        return true;
    for (HWND dialog : {tempUnit_, about_})
        if (dialog != nullptr && IsDialogMessageA(dialog, &message) != FALSE) return true;
    // Tab and the arrows among the panel's controls.
    return (message.hwnd == window_ || IsChild(window_, message.hwnd)) && IsDialogMessageA(window_, &message) != FALSE;
}

LRESULT CALLBACK Monpanel::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto *self = static_cast<Monpanel *>(reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto *self = reinterpret_cast<Monpanel *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // The window's own handling begins once every control is made.
    if (self == nullptr || !self->built_) return DefWindowProcA(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

LRESULT Monpanel::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_MOUSEMOVE:
        // The icon's callback: the window's own mouse-move message, with
        // the icon's number and its mouse message. The icon exists only
        // while the window is hidden, when no real mouse move can come.
        if (behindIcon_ && wParam == kIconId) {
            IconMessage(static_cast<UINT>(lParam));
            return 0;
        }
        break;
    case WM_COMMAND:
        if (lParam == 0 && HIWORD(wParam) <= 1) Command(LOWORD(wParam));  // a menu item or a shortcut
        return 0;
    case WM_HSCROLL: {
        // A voltage limit's scroll bar: one unit per arrow click, ten per
        // page.
        HWND control = reinterpret_cast<HWND>(lParam);
        switch (LOWORD(wParam)) {
        case SB_LINELEFT: StepLimit(control, -1); break;
        case SB_LINERIGHT: StepLimit(control, 1); break;
        case SB_PAGELEFT: StepLimit(control, -10); break;
        case SB_PAGERIGHT: StepLimit(control, 10); break;
        default: break;
        }
        return 0;
    }
    case WM_NOTIFY: {
        // An up-down's arrow: the model takes the change and the row shows
        // it; the control itself is not moved here.
        const auto *header = reinterpret_cast<const NMHDR *>(lParam);
        if (header->code == UDN_DELTAPOS) {
            const auto *change = reinterpret_cast<const NMUPDOWN *>(lParam);
            StepLimit(header->hwndFrom, change->iDelta);
            return TRUE;
        }
        // A slider draws itself as a thin groove, the limit band and a
        // marker at the reading.
        if (header->code == NM_CUSTOMDRAW) return DrawSlider(*reinterpret_cast<NMCUSTOMDRAW *>(lParam));
        return 0;
    }
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        HWND control = reinterpret_cast<HWND>(lParam);
        Column column{};
        if (const PanelRow *row = RowOfControl(control, &column)) {
            if (column == Column::Status) {
                const bool red = statusRed_[static_cast<std::size_t>(row->id)];
                SetBkColor(dc, red ? kRed : kGreen);
                SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
                return reinterpret_cast<LRESULT>(red ? redBrush_ : greenBrush_);
            }
            if (column == Column::LowLimit || column == Column::HighLimit) {
                // The tool-tip background.
                SetBkColor(dc, GetSysColor(COLOR_INFOBK));
                SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK));
            }
        }
        if (control == warningBar_) SetTextColor(dc, kRed);
        if (control == warnLine_) {
            SetTextColor(dc, RGB(255, 255, 128));  // &H0080FFFF on the menu-text colour
            SetBkColor(dc, GetSysColor(COLOR_MENUTEXT));
            return reinterpret_cast<LRESULT>(menuTextBrush_);
        }
        break;
    }
    case WM_CTLCOLORLISTBOX:
        if (reinterpret_cast<HWND>(lParam) == list_) {
            // Yellow text on the window-text colour.
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, IsWindowEnabled(list_) != FALSE ? kYellow : RGB(128, 128, 0));
            SetBkColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(blackBrush_);
        }
        break;
    case WM_TIMER:
        if (wParam == kTimer1) Timer1_Timer();
        if (wParam == kAlertTimer) {
            KillTimer(window_, kAlertTimer);
            UpdateAlerts();
        }
        return 0;
    case kTickCollectedMessage: {
        std::unique_ptr<TickReadings> readings(reinterpret_cast<TickReadings *>(lParam));
        OnTickCollected(static_cast<std::uint64_t>(wParam), *readings);
        return 0;
    }
    case kEndProgramMessage:
        PostQuitMessage(static_cast<int>(wParam));
        return 0;
    case WM_SIZE:
        SizeStatusBar();
        break;
    case WM_GETMINMAXINFO: {
        auto *limits = reinterpret_cast<MINMAXINFO *>(lParam);
        limits->ptMinTrackSize = POINT{Scale(200), Scale(100)};
        return 0;
    }
    case WM_CLOSE:
        // The user's close box, system menu or Alt+F4: the window hides
        // behind its icon and sampling goes on.
        HideBehindIcon();
        return 0;
    case WM_QUERYENDSESSION:
        // The session ends: the close goes ahead, nothing is saved.
        return TRUE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        if (message == taskbarCreated_ && taskbarCreated_ != 0 && behindIcon_) {
            // The shell's task bar was made anew (it restarted): the icon
            // goes back into it.
            tray_->Add();
            return 0;
        }
        break;
    }
    return DefWindowProcA(window_, message, wParam, lParam);
}

// The handler start-up installs: a library function that cannot be bound
// (on any thread) is told once in a box, then the program ends through its
// message loop with status 1.
void ReportUnboundFunction(const std::string &text) {
    static std::atomic<bool> told{false};
    if (told.exchange(true)) return;
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    MessageBoxA(nullptr, text.c_str(), kMessageCaption, MB_OK);
    if (gMainWindow != nullptr) PostMessageA(gMainWindow, kEndProgramMessage, 1, 0);
    else PostQuitMessage(1);
}

}  // namespace corvmon::win32
