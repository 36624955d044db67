#include "preferences_file.h"

#include <QFileInfo>
#include <QSettings>

#include "core/user_config.h"
#include "platform/directory.h"
#include "platform/file.h"

namespace corvmon::ui {

namespace {

// Why the file at `path` cannot be read within kMaxPreferencesBytes,
// completing "the file ..."; empty when it can, or when there is none.
QString UnreadableReason(const QString &path) {
    if (!QFileInfo::exists(path)) return {};
    std::string bytes, why;
    if (platform::ReadSmallFile(path.toStdString(), kMaxPreferencesBytes, &bytes, &why)) return {};
    return QString::fromStdString(why);
}

}  // namespace

PreferenceValues LoadPreferences(const QString &path, QString *problem) {
    PreferenceValues values;
    if (path.isEmpty()) return values;
    // Looked at first: QSettings would read a file of any length into memory.
    if (const QString why = UnreadableReason(path); !why.isEmpty()) {
        if (problem)
            *problem = QStringLiteral("The preferences in %1 were not read: the file %2. The defaults are used; "
                                      "the file is left as it is.")
                           .arg(path, why);
        return values;
    }
    if (!QFileInfo(path).isFile()) return values;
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
    // QSettings would read the old file in full to keep its other keys; one
    // it cannot read would be replaced by ours alone.
    if (const QString why = UnreadableReason(path); !why.isEmpty())
        return fail(QStringLiteral("The preferences could not be saved to %1: the file %2; it is left as it is.")
                        .arg(path, why));
    QSettings file(path, QSettings::IniFormat);
    file.setAtomicSyncRequired(true);
    for (const auto &[key, value] : values.All()) file.setValue(QString::fromStdString(key), QString::fromStdString(value));
    file.sync();
    if (file.status() != QSettings::NoError)
        return fail(QStringLiteral("The preferences could not be saved to %1: the file cannot be written there.").arg(path));
    return true;
}

}  // namespace corvmon::ui
