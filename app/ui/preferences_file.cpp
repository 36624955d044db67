#include "preferences_file.h"

#include <QFileInfo>
#include <QSettings>

#include "core/user_config.h"
#include "platform/directory.h"

namespace corvmon::ui {

PreferenceValues LoadPreferences(const QString &path) {
    PreferenceValues values;
    if (path.isEmpty() || !QFileInfo(path).isFile()) return values;
    const QSettings file(path, QSettings::IniFormat);
    for (const QString &key : file.allKeys()) {
        const QVariant value = file.value(key);
        // A value with commas that was not written quoted reads as a list.
        const QString text = value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(','))
                                                                       : value.toString();
        values.Set(key.toStdString(), text.toStdString());
    }
    return values;
}

bool SavePreferences(const QString &path, const PreferenceValues &values, QString *error) {
    const auto fail = [&](const QString &why) {
        if (error) *error = why;
        return false;
    };
    if (path.isEmpty()) return fail(QStringLiteral("There is nowhere to keep the preferences: %1.").arg(QString::fromLatin1(kNoConfigHome)));
    std::string made;
    if (!platform::CreatePrivateDirectories(QFileInfo(path).path().toStdString(), &made))
        return fail(QStringLiteral("The preferences could not be saved to %1: %2.").arg(path, QString::fromStdString(made)));
    if (QFileInfo(path).isDir())
        return fail(QStringLiteral("The preferences could not be saved to %1: it is a directory.").arg(path));
    QSettings file(path, QSettings::IniFormat);
    file.setAtomicSyncRequired(true);
    for (const auto &[key, value] : values.All()) file.setValue(QString::fromStdString(key), QString::fromStdString(value));
    file.sync();
    if (file.status() != QSettings::NoError)
        return fail(QStringLiteral("The preferences could not be saved to %1: the file cannot be written there.").arg(path));
    return true;
}

}  // namespace corvmon::ui
