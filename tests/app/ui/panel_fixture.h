// Helpers shared by the window tests: a program directory with the
// delivered settings file, widget look-up by control name, and the colour
// of a status label.
#pragma once

#include <QColor>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <string>

#include "core/settings.h"
#include "core/startup.h"

namespace paneltest {

inline const QColor kRed(255, 0, 0);
inline const QColor kGreen(0, 255, 0);

// A temporary program directory holding a copy of the delivered limtab.dat.
class ProgramDir {
public:
    ProgramDir() {
        QVERIFY2(dir_.isValid(), "temporary directory");
        QVERIFY(QFile::copy(QStringLiteral(LIMTAB_DAT), path(corvmon::kSettingsFileName)));
        QFile::setPermissions(path(corvmon::kSettingsFileName),
                              QFile::ReadOwner | QFile::WriteOwner);
    }
    QString path(const char *name) const { return dir_.filePath(QLatin1String(name)); }
    std::string dir() const { return dir_.path().toStdString(); }

private:
    QTemporaryDir dir_;
};

template <typename T = QWidget>
T *Find(QWidget *root, const QString &name) {
    T *widget = root->findChild<T *>(name);
    if (!widget) qWarning("no widget named %s", qPrintable(name));
    return widget;
}

inline QColor Colour(QLabel *label) { return label->palette().color(QPalette::Window); }

// Writes a board profile as a whole (a new file renamed over the old one),
// so the running board never reads half of it.
inline void ReplaceBoard(const QString &profile, const QByteArray &text) {
    const QString temp = profile + ".new";
    QFile file(temp);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    QFile::remove(profile);
    QVERIFY(QFile::rename(temp, profile));
}

// Runs a helper program (xdotool, import) and returns what it printed,
// empty when it did not end within ten seconds.
inline QString Run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

inline QString Text(QWidget *root, const QString &name) {
    QLabel *label = Find<QLabel>(root, name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

}  // namespace paneltest
