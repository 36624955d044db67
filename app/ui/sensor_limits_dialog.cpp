#include "sensor_limits_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/evaluation.h"
#include "core/sensor_presentation.h"
#include "row_widgets.h"
#include "sensor_hub.h"

namespace corvmon::ui {

using corvane::sensors::Sensor;

SensorLimitsDialog::SensorLimitsDialog(SensorHub &hub, std::string key, QWidget *parent)
    : QDialog(parent), hub_(hub), key_(std::move(key)) {
    setObjectName(QStringLiteral("frmSensorLimits"));
    setAttribute(Qt::WA_DeleteOnClose);
    const Sensor *sensor = hub_.set().Find(key_);
    if (sensor == nullptr) return;
    const TemperatureUnit unit = hub_.Unit();
    const std::string &point = hub_.DecimalPoint();
    const QString unitText = Q(SensorUnit(sensor->kind, unit));
    setWindowTitle(QStringLiteral("Limits of %1").arg(Q(sensor->name)));

    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(QStringLiteral("%1 on %2").arg(Q(sensor->name), Q(hub_.HeadingOf(sensor->chipKey))), this);
    heading->setObjectName(QStringLiteral("lblSensor"));
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto *keyText = new QLabel(Q(sensor->key), this);
    keyText->setObjectName(QStringLiteral("lblSensorKey"));
    keyText->setTextFormat(Qt::PlainText);
    keyText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(keyText);

    const TypedSettings typed = TypedFromSettings(sensor->kind, sensor->user, unit, point);
    // What the sensor would be judged by with no settings of the user's.
    const corvane::sensors::Thresholds kernel =
        corvane::sensors::ThresholdsFor(sensor->kind, sensor->kernel, corvane::sensors::UserSettings{});
    const auto shown = [&](const std::optional<double> &v) {
        return v ? Q(SensorNumber(sensor->kind, *v, unit, point)) : QString();
    };
    const QString margin = Q(FormatFixed(MarginToShown(sensor->kind, kernel.hysteresis, unit), SensorDecimals(sensor->kind), point));

    const QString hold = Q(FormatFixed(double(corvane::sensors::kDefaultHoldMs) / 1000.0, 0, point));
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Yours"), this), 0, 1);
    auto *kernelHead = new QLabel(QStringLiteral("The kernel's / default"), this);
    kernelHead->setObjectName(QStringLiteral("lblKernelHead"));
    grid->addWidget(kernelHead, 0, 3);
    const struct {
        const char *caption, *name;
        QLineEdit **edit;
        const std::string &text;
        QString unit, placeholder, kernelText;
    } rows[] = {
        {"&Low limit:", "txtLow", &low_, typed.low, unitText, kernel.low ? shown(kernel.low) : QStringLiteral("none"),
         kernel.low ? shown(kernel.low) + " " + unitText : QStringLiteral("none")},
        {"&High limit:", "txtHigh", &high_, typed.high, unitText, kernel.high ? shown(kernel.high) : QStringLiteral("none"),
         kernel.high ? shown(kernel.high) + " " + unitText : QStringLiteral("none")},
        {"Hold &time:", "txtHold", &hold_, typed.hold, QStringLiteral("s"), hold, hold + QStringLiteral(" s")},
        {"H&ysteresis:", "txtHysteresis", &hysteresis_, typed.hysteresis, unitText, margin, margin + " " + unitText},
    };
    int r = 1;
    for (const auto &row : rows) {
        auto *edit = new QLineEdit(Q(row.text), this);
        edit->setObjectName(QLatin1String(row.name));
        edit->setPlaceholderText(row.placeholder);
        auto *caption = new QLabel(QString::fromUtf8(row.caption), this);
        caption->setBuddy(edit);
        grid->addWidget(caption, r, 0);
        grid->addWidget(edit, r, 1);
        grid->addWidget(new QLabel(row.unit, this), r, 2);
        auto *kernelText = new QLabel(row.kernelText, this);
        kernelText->setObjectName(QLatin1String(row.name) + QStringLiteral("Kernel"));
        grid->addWidget(kernelText, r, 3);
        *row.edit = edit;
        ++r;
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto *reported = new QLabel(QStringLiteral("The kernel reports: ") +
                                    Q(KernelLimitsText(sensor->kind, sensor->kernel, unit, point)),
                                this);
    reported->setObjectName(QStringLiteral("lblKernelLimits"));
    reported->setWordWrap(true);
    layout->addWidget(reported);
    const corvane::sensors::Range range = corvane::sensors::PossibleRange(sensor->kind);
    auto *possible = new QLabel(QStringLiteral("A %1 sensor reads %2 to %3 %4; empty fields take the kernel's limits "
                                               "and the defaults.")
                                    .arg(Q(std::string(corvane::sensors::KindName(sensor->kind))),
                                         Q(FormatFixed(ToShown(sensor->kind, range.low, unit), 0, point)),
                                         Q(FormatFixed(ToShown(sensor->kind, range.high, unit), 0, point)), unitText),
                                this);
    possible->setObjectName(QStringLiteral("lblPossible"));
    possible->setWordWrap(true);
    layout->addWidget(possible);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("lblProblem"));
    problem_->setWordWrap(true);
    problem_->setTextFormat(Qt::PlainText);
    problem_->hide();
    layout->addWidget(problem_);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("SensorLimitsButtons"));
    QPushButton *kernelButton = buttons->addButton(QStringLiteral("Use the &kernel's"), QDialogButtonBox::ResetRole);
    kernelButton->setObjectName(QStringLiteral("cmdKernelLimits"));
    connect(kernelButton, &QPushButton::clicked, this, [this] {
        for (QLineEdit *edit : {low_, high_, hold_, hysteresis_}) edit->clear();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &SensorLimitsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SensorLimitsDialog::reject);
    layout->addWidget(buttons);
}

void SensorLimitsDialog::accept() {
    const Sensor *sensor = hub_.set().Find(key_);
    if (sensor == nullptr) return QDialog::reject();
    const TypedSettings typed{low_->text().toStdString(), high_->text().toStdString(), hold_->text().toStdString(),
                              hysteresis_->text().toStdString()};
    const auto settings = SettingsFromTyped(sensor->kind, typed, sensor->user, hub_.Unit(), hub_.DecimalPoint());
    std::string problem;
    if (!settings) {
        problem = settings.error();
    } else if (const corvane::Result<void> saved = hub_.SetUserSettings(key_, *settings); !saved) {
        problem = saved.error();
    }
    if (!problem.empty()) {
        problem_->setText(Q(problem));
        problem_->show();
        return;
    }
    QDialog::accept();
}

}  // namespace corvmon::ui
