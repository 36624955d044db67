#include "warning_area.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "pictures.h"
#include "row_widgets.h"

namespace corvmon::ui {

WarningArea::WarningArea(QWidget *frame, QLabel *statusText) : statusText_(statusText) {
    list_ = new QListWidget(frame);
    list_->setObjectName(QStringLiteral("WarningList"));
    QFont listFont(QStringLiteral("MS Sans Serif"));
    listFont.setPointSizeF(9.75);
    // Not the frame caption's bold underline.
    listFont.setBold(false);
    listFont.setUnderline(false);
    list_->setFont(listFont);
    {
        // Yellow text on the window-text colour (black on a light desktop).
        // On a dark desktop the window-text colour is light: the list then
        // takes the window's own dark colour, so the yellow still reads.
        QPalette palette = list_->palette();
        const QColor text = palette.color(QPalette::WindowText), window = palette.color(QPalette::Window);
        const QColor back = text.lightnessF() <= window.lightnessF() ? text : window;
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Base, back);
            palette.setColor(group, QPalette::Text,
                             group == QPalette::Disabled ? QColor(128, 128, 0) : QColor(255, 255, 0));
        }
        list_->setPalette(palette);
    }
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Below the frame's caption, level with the column headings.
    list_->setGeometry(322, 20, 300, 168);

    // The two lamps at the same place in the frame's lower right corner,
    // hidden in the design; the list shows one of them. WarnCmd_Click does
    // nothing.
    const QString tip = QStringLiteral("Please click to show the detail");
    for (int k = 0; k < 2; ++k) {
        auto *button = new QPushButton(frame);
        button->setObjectName(Indexed(QStringLiteral("WarnCmd"), k));
        button->setIcon(QIcon(LampPicture(k == 1)));
        button->setIconSize(QSize(20, 20));
        button->setGeometry(frame->width() - 34, frame->height() - 32, 26, 26);
        button->setToolTip(tip);
        button->setFocusPolicy(Qt::NoFocus);
        button->hide();
        lamps_[static_cast<std::size_t>(k)] = button;
    }

    // "Warning Bar": hidden in the design and never shown; WarnLine still
    // receives the newest warning's text.
    auto *warningBar = new QGroupBox(QStringLiteral("Warning Bar"), frame);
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
        palette.setColor(QPalette::Text, QColor(255, 255, 128));  // &H0080FFFF
        // The menu-text colour, or the button's where that is the darker.
        const QColor menuText = palette.color(QPalette::ButtonText), button = palette.color(QPalette::Button);
        palette.setColor(QPalette::Base, menuText.lightnessF() <= button.lightnessF() ? menuText : button);
        warnLine_->setPalette(palette);
    }
    warnLine_->setGeometry(4, 12, 252, 18);
    warningBar->hide();
}

void WarningArea::ShowState(const WarningListModel &model) {
    list_->clear();
    for (const std::string &item : model.Items()) list_->addItem(Q(item));
    list_->setEnabled(model.Enabled());
    if (model.Selection() >= 0) list_->setCurrentRow(model.Selection());
    if (QListWidgetItem *item = list_->item(model.TopIndex()))
        list_->scrollToItem(item, QAbstractItemView::PositionAtTop);
    lamps_[0]->setVisible(model.GreenLampVisible());
    lamps_[1]->setVisible(model.RedLampVisible());
    statusText_->setText(Q(model.StatusText()));
    warnLine_->setText(Q(model.WarnLine()));
    mirror_.Shown();
}

void WarningArea::SetLive(bool live, const WarningListModel &model) {
    if (mirror_.SetLive(live)) ShowState(model);
}

void WarningArea::SetTopIndex(int index) {
    if (!mirror_.Mirror()) return;
    if (QListWidgetItem *item = list_->item(index)) list_->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

void WarningArea::SetEnabled(bool enabled) {
    if (mirror_.Mirror()) list_->setEnabled(enabled);
}

void WarningArea::SetSelection(int item) {
    if (!mirror_.Mirror()) return;
    if (item < 0) {
        list_->clearSelection();
        list_->setCurrentRow(-1);
    } else {
        list_->setCurrentRow(item);
    }
}

void WarningArea::AddItem(int position, const std::string &text) {
    if (mirror_.Mirror()) list_->insertItem(position, Q(text));
}

void WarningArea::RemoveItem(int position) {
    if (mirror_.Mirror()) delete list_->takeItem(position);
}

void WarningArea::ClearItems() {
    if (mirror_.Mirror()) list_->clear();
}

void WarningArea::SetLamps(bool greenVisible, bool redVisible) {
    if (!mirror_.Mirror()) return;
    lamps_[0]->setVisible(greenVisible);
    lamps_[1]->setVisible(redVisible);
}

void WarningArea::SetStatusText(const std::string &text) {
    if (mirror_.Mirror()) statusText_->setText(Q(text));
}

void WarningArea::SetWarnLine(const std::string &text) {
    if (mirror_.Mirror()) warnLine_->setText(Q(text));
}

void WarningArea::Repaint() {
    if (mirror_.Mirror()) list_->update();
}

}  // namespace corvmon::ui
