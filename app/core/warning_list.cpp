// The warning list: ShowWarning and CloseWarning over WarnSlot/WarnCount,
// keeping the list box, lamps, status bar and WarnLine state in step.
#include "warning_list.h"

#include <algorithm>

namespace corvmon {

namespace {
bool ValidSlot(std::int16_t slot) { return slot >= 0 && slot < kWarnSlots; }
}  // namespace

WarningListModel::WarningListModel(const std::array<std::string, kWarnSlots> &warnText)
    : warnText_(warnText) {
    Reset();
}

void WarningListModel::Reset() {
    warnSlot_.fill(-1);
    warnCount_ = 0;
    items_.assign(1, kWarningListHeader);
    topIndex_ = 0;
    selection_ = -1;
    enabled_ = true;
    greenLamp_ = false;
    redLamp_ = false;
    statusText_.clear();
    warnLine_.clear();
}

bool WarningListModel::IsActive(std::int16_t slot) const {
    const auto end = warnSlot_.begin() + warnCount_;
    return std::find(warnSlot_.begin(), end, slot) != end;
}

void WarningListModel::SetTopIndex(int index) {
    topIndex_ = index;
    if (view_) view_->SetTopIndex(index);
}

void WarningListModel::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (view_) view_->SetEnabled(enabled);
}

void WarningListModel::SetSelection(int item) {
    selection_ = item;
    if (view_) view_->SetSelection(item);
}

void WarningListModel::SetLamps(bool green, bool red) {
    greenLamp_ = green;
    redLamp_ = red;
    if (view_) view_->SetLamps(green, red);
}

void WarningListModel::SetStatusText(const std::string &text) {
    statusText_ = text;
    if (view_) view_->SetStatusText(text);
}

void WarningListModel::ShowWarning(std::int16_t slot) {
    if (!ValidSlot(slot)) return;
    SetTopIndex(warnCount_);
    if (warnCount_ != 0) {
        if (IsActive(slot)) return;
    } else {
        SetEnabled(true);
        SetSelection(0);
    }
    SetLamps(false, true);

    warnSlot_[static_cast<std::size_t>(warnCount_)] = slot;
    ++warnCount_;

    const std::string &text = warnText_[static_cast<std::size_t>(slot)];
    // Item WarnCount follows the header and the earlier warnings.
    const auto position = std::min<std::size_t>(static_cast<std::size_t>(warnCount_), items_.size());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), text);
    if (view_) view_->AddItem(static_cast<int>(position), text);
    SetSelection(static_cast<int>(position));
    if (view_) view_->Repaint();

    warnLine_ = text;
    if (view_) view_->SetWarnLine(text);
    SetStatusText(kWarningStatusText);
}

void WarningListModel::CloseWarning(std::int16_t slot) {
    if (!ValidSlot(slot)) return;
    if (warnCount_ == 0) {
        SetLamps(true, false);
        return;
    }
    const auto end = warnSlot_.begin() + warnCount_;
    const auto found = std::find(warnSlot_.begin(), end, slot);
    if (found == end) return;

    std::move(found + 1, end, found);
    warnSlot_[static_cast<std::size_t>(warnCount_ - 1)] = -1;
    --warnCount_;

    SetTopIndex(warnCount_);
    if (warnCount_ == 0) {
        SetEnabled(false);
        SetSelection(-1);
        if (items_.size() > 1) {
            items_.erase(items_.begin() + 1);
            if (view_) view_->RemoveItem(1);
        }
        SetLamps(true, false);
        SetStatusText(kQuietStatusText);
    } else {
        items_.clear();
        if (view_) view_->ClearItems();
        items_.push_back(kWarningListHeader);
        if (view_) view_->AddItem(0, kWarningListHeader);
        for (int k = 0; k < warnCount_; ++k) {
            const std::string &text = warnText_[static_cast<std::size_t>(warnSlot_[static_cast<std::size_t>(k)])];
            items_.push_back(text);
            if (view_) view_->AddItem(k + 1, text);
        }
        SetSelection(warnCount_);
    }
    if (view_) view_->Repaint();
}

}  // namespace corvmon
