#include "frm_about.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "pictures.h"

namespace corvmon::ui {
namespace {
QFont Times(double points) {
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSizeF(points);
    return font;
}
}  // namespace

frmAbout::frmAbout(const SettingsModel &settings, const QString &source) : QDialog(nullptr) {
    setObjectName(QStringLiteral("frmAbout"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Fixed single frame, no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    setWindowTitle(QStringLiteral("About "));
    setWindowIcon(WindowIcon());
    // 6270 x 3030 twips.
    setFixedSize(418, 202);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("ProductFrame"));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setGeometry(12, 10, 394, 92);
    auto *product = new QLabel(QStringLiteral("Hardware Monitoring Utility"), frame);
    product->setObjectName(QStringLiteral("ProductString"));
    product->setFont(Times(13.5));
    product->setAlignment(Qt::AlignCenter);
    product->setWordWrap(true);
    product->setGeometry(6, 6, 382, 80);

    auto *notice = new QLabel(this);
    notice->setObjectName(QStringLiteral("CopyrightString"));
    notice->setFont(Times(9));
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignCenter);
    QPalette palette = notice->palette();
    // Navy (&H00800000), or a light blue where the desktop's window is dark.
    const bool dark = palette.color(QPalette::Window).lightnessF() < 0.5;
    palette.setColor(QPalette::WindowText, dark ? QColor(150, 170, 255) : QColor(0, 0, 128));
    notice->setPalette(palette);
    notice->setGeometry(12, 108, 394, 44);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOk"));
    ok->setFont(Times(9));
    ok->setGeometry((418 - 80) / 2, 162, 80, 28);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::close);

    if (!source.isEmpty()) {  // one more line above the button
        auto *sourceText = new QLabel(source, this);
        sourceText->setObjectName(QStringLiteral("SourceString"));
        sourceText->setFont(Times(9));
        sourceText->setAlignment(Qt::AlignCenter);
        sourceText->setGeometry(12, 158, 394, 20);
        setFixedSize(418, 226);
        ok->move(ok->x(), 186);
    }

    // Load: both texts from the settings file.
    product->setText(QString::fromLocal8Bit(settings.ProductTitle.c_str()));
    notice->setText(QString::fromLocal8Bit(settings.NoticeText.c_str()));

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

}  // namespace corvmon::ui
