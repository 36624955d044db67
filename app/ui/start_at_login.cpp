#include "start_at_login.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QSignalBlocker>

#include "core/autostart.h"
#include "common/startup_messages.h"
#include "platform/module.h"
#include "row_widgets.h"

namespace corvmon::ui {

QAction *AddStartAtLogin(QMenu *menu, const std::string &configHome, QWidget *boxParent) {
    const std::string *home = &configHome;
    QAction *item = menu->addAction(QStringLiteral("Start at log-in"));
    item->setObjectName(QStringLiteral("mStartAtLogin"));
    item->setCheckable(true);
    item->setChecked(AutostartEnabled(configHome));
    QObject::connect(menu, &QMenu::aboutToShow, item, [item, home] {
        const QSignalBlocker quiet(item);
        item->setChecked(AutostartEnabled(*home));
    });
    QObject::connect(item, &QAction::toggled, item, [item, home, boxParent](bool on) {
        const corvane::Result<void> changed = SetAutostart(*home, on, platform::ProgramPath());
        if (changed) return;
        {
            const QSignalBlocker quiet(item);
            item->setChecked(!on);
        }
        QMessageBox::warning(boxParent, QString::fromLatin1(kMessageCaption),
                             QStringLiteral("Start at log-in could not be changed: ") + Q(changed.error()));
    });
    return item;
}

}  // namespace corvmon::ui
