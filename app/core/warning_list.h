// The warning list of corvmon's main window, without the window.
//
// Offers: WarningListModel with ShowWarning(slot) and CloseWarning(slot)
// over WarnSlot/WarnCount, holding every piece of state the window shows:
// the list items (item 0 the header), the top index, the selection, the
// enabled state, which lamp button is visible, the status-bar text and
// WarnLine. The window renders that state after each call; a view that
// needs the exact order of the changes (a selection that is set for a
// moment and then moved on) implements WarningListView and is told each
// change as it happens.
//
// Plain C++ standard library only: no window toolkit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "settings.h"

namespace corvmon {

inline constexpr const char *kWarningListHeader = "The Warning Message List";
inline constexpr const char *kWarningStatusText =
    "Corvane strongly recommends you to exit your system and check your hardware devices!";
inline constexpr const char *kQuietStatusText = " ";

// Slot numbers the program raises.
inline constexpr std::int16_t VoltSlot(int channel) { return static_cast<std::int16_t>(channel); }
inline constexpr std::int16_t TempSlot(int channel) { return static_cast<std::int16_t>(30 + channel); }
inline constexpr std::int16_t FanLowSlot(int fan) { return static_cast<std::int16_t>(40 + 2 * fan); }
inline constexpr std::int16_t FanOffSlot(int fan) { return static_cast<std::int16_t>(41 + 2 * fan); }

// Receives each change to the list as it happens, in order. Every method
// has an empty default, so a view overrides only what it mirrors.
class WarningListView {
public:
    virtual ~WarningListView() = default;
    virtual void SetTopIndex(int /*index*/) {}
    virtual void SetEnabled(bool /*enabled*/) {}
    virtual void SetSelection(int /*item: -1 for none*/) {}
    virtual void AddItem(int /*position*/, const std::string & /*text*/) {}
    virtual void RemoveItem(int /*position*/) {}
    virtual void ClearItems() {}
    virtual void SetLamps(bool /*greenVisible*/, bool /*redVisible*/) {}
    virtual void SetStatusText(const std::string & /*text*/) {}
    virtual void SetWarnLine(const std::string & /*text*/) {}
    virtual void Repaint() {}
};

// Whether a view mirrors each change now. A window hidden behind its icon
// only notes that something changed; shown again, it shows the model's
// whole state once, if anything changed meanwhile.
class LiveMirror {
public:
    // Shown (true) or hidden (false); true when the view must now show the
    // model's whole state.
    bool SetLive(bool live) {
        live_ = live;
        return live_ && stale_;
    }
    // Whether to mirror a change now; while hidden, the change is noted.
    bool Mirror() {
        if (!live_) stale_ = true;
        return live_;
    }
    // The view showed the model's whole state.
    void Shown() { stale_ = false; }

private:
    bool live_ = true;
    bool stale_ = false;
};

class WarningListModel {
public:
    // `warnText` is the settings model's WarnText; it must outlive the model.
    explicit WarningListModel(const std::array<std::string, kWarnSlots> &warnText);

    // The state right after InitTables and the window's Load handler put
    // the header in: every WarnSlot -1, WarnCount 0, the header alone,
    // enabled, no selection, both lamps hidden, status bar empty.
    void Reset();

    // Raises the warning of `slot` unless it is active already (then only
    // the top index is set again). Slots outside 0..200 are ignored.
    void ShowWarning(std::int16_t slot);
    // Clears the warning of `slot` if it is active; on an empty list shows
    // the green lamp. Slots outside 0..200 are ignored.
    void CloseWarning(std::int16_t slot);

    // Optional observer (not owned); nullptr for none.
    void SetView(WarningListView *view) { view_ = view; }

    // ---- state ----
    const std::array<std::int16_t, kWarnSlots> &WarnSlot() const { return warnSlot_; }
    std::int16_t WarnCount() const { return warnCount_; }
    bool IsActive(std::int16_t slot) const;
    const std::vector<std::string> &Items() const { return items_; }
    int TopIndex() const { return topIndex_; }
    int Selection() const { return selection_; }  // -1: nothing selected
    bool Enabled() const { return enabled_; }
    bool GreenLampVisible() const { return greenLamp_; }  // WarnCmd(0)
    bool RedLampVisible() const { return redLamp_; }      // WarnCmd(1)
    const std::string &StatusText() const { return statusText_; }  // MessageBar
    const std::string &WarnLine() const { return warnLine_; }

private:
    void SetTopIndex(int index);
    void SetEnabled(bool enabled);
    void SetSelection(int item);
    void SetLamps(bool green, bool red);
    void SetStatusText(const std::string &text);

    const std::array<std::string, kWarnSlots> &warnText_;
    WarningListView *view_ = nullptr;

    std::array<std::int16_t, kWarnSlots> warnSlot_{};
    std::int16_t warnCount_ = 0;
    std::vector<std::string> items_;
    int topIndex_ = 0;
    int selection_ = -1;
    bool enabled_ = true;
    bool greenLamp_ = false;
    bool redLamp_ = false;
    std::string statusText_;
    std::string warnLine_;
};

}  // namespace corvmon
