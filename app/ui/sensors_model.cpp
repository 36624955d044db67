#include "sensors_model.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <algorithm>
#include <map>

#include "core/sensor_presentation.h"
#include "row_widgets.h"
#include "sensor_hub.h"

namespace corvmon::ui {

using corvane::sensors::Sensor;

namespace {

constexpr quintptr kGroupId = 0;

// The state mark's dot: the panel's red and green, amber for a fault,
// blue for a latch set before the start (known, not a warning), the
// palette's disabled text for hidden and gone lines.
QIcon MarkIcon(SensorMark mark) {
    static std::map<SensorMark, QIcon> icons;
    auto found = icons.find(mark);
    if (found != icons.end()) return found->second;
    QColor colour;
    switch (mark) {
    case SensorMark::Normal: colour = kGreen; break;
    case SensorMark::Warning: colour = kRed; break;
    case SensorMark::Fault: colour = QColor(255, 170, 0); break;
    case SensorMark::Latched: colour = QColor(60, 130, 220); break;
    case SensorMark::Hidden:
    case SensorMark::Gone: colour = QApplication::palette().color(QPalette::Disabled, QPalette::Text); break;
    }
    QPixmap picture(12, 12);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // A dark rim, so the dot stands out on light and dark backgrounds.
    painter.setPen(QPen(QColor(0, 0, 0, 160), 1));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    painter.end();
    return icons.emplace(mark, QIcon(picture)).first->second;
}

QString ValueOrDash(const std::string &text) { return text.empty() ? QStringLiteral("\u2014") : Q(text); }

}  // namespace

SensorsModel::SensorsModel(SensorHub &hub, QObject *parent) : QAbstractItemModel(parent), hub_(hub) {
    groups_ = Arrange();
    connect(&hub_, &SensorHub::read, this, &SensorsModel::Refresh);
}

void SensorsModel::SetLive(bool live) {
    live_ = live;
    if (live_ && stale_) Refresh();
}

std::vector<SensorsModel::Group> SensorsModel::Arrange() const {
    const auto &sensors = hub_.sensors();
    std::vector<Group> groups;
    Group hidden;
    for (const auto &chip : hub_.set().chips()) {
        Group group{chip.info.key, {}};
        for (std::size_t i = 0; i < sensors.size(); ++i) {
            if (sensors[i].chipKey == chip.info.key && !sensors[i].hidden) group.sensors.push_back(i);
        }
        if (!group.sensors.empty()) groups.push_back(std::move(group));
    }
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        if (sensors[i].hidden) hidden.sensors.push_back(i);
    }
    if (!hidden.sensors.empty()) groups.push_back(std::move(hidden));
    return groups;
}

void SensorsModel::Refresh() {
    if (!live_) {
        stale_ = true;
        return;
    }
    stale_ = false;
    std::vector<Group> arranged = Arrange();
    const auto &sensors = hub_.sensors();
    if (arranged == groups_) {
        if (groups_.empty()) return;
        // A heading changes when its chip goes or comes back.
        QStringList headings;
        for (int g = 0; g < static_cast<int>(groups_.size()); ++g) headings << data(index(g, kName)).toString();
        if (headings != headings_) {
            headings_ = headings;
            emit dataChanged(index(0, kName), index(static_cast<int>(groups_.size()) - 1, kName));
        }
        shown_.resize(sensors.size());
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            const QModelIndex parent = index(static_cast<int>(g), 0);
            const auto &lines = groups_[g].sensors;
            // Runs of lines whose texts changed; every trend moved.
            for (std::size_t r = 0; r < lines.size();) {
                QString now = ShownTexts(sensors[lines[r]]);
                if (now == shown_[lines[r]]) {
                    ++r;
                    continue;
                }
                const std::size_t first = r;
                while (r < lines.size()) {
                    now = ShownTexts(sensors[lines[r]]);
                    if (now == shown_[lines[r]]) break;
                    shown_[lines[r]] = std::move(now);
                    ++r;
                }
                emit dataChanged(index(static_cast<int>(first), 0, parent), index(static_cast<int>(r) - 1, kState, parent));
            }
            // A trend's pixel spans a few readings (five minutes over a
            // hundred pixels or so): it is redrawn every kTrendEvery readings.
            if (readings_ % kTrendEvery == 0)
                emit dataChanged(index(0, kTrend, parent), index(static_cast<int>(lines.size()) - 1, kTrend, parent));
        }
        ++readings_;
        return;
    }
    shown_.assign(sensors.size(), QString());
    headings_.clear();
    for (std::size_t i = 0; i < sensors.size(); ++i) shown_[i] = ShownTexts(sensors[i]);
    // Lines move: every index a view keeps follows its sensor or group.
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    struct Place {
        std::string key;  // a sensor's key, or a group's chip key
        bool group = false;
        bool hidden = false;
        int column = 0;
    };
    std::vector<Place> places;
    places.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex &i : before) {
        if (i.internalId() == kGroupId) {
            const Group &g = groups_[static_cast<std::size_t>(i.row())];
            places.push_back({g.chipKey, true, g.chipKey.empty(), i.column()});
        } else {
            const Group &g = groups_[i.internalId() - 1];
            places.push_back({hub_.sensors()[g.sensors[static_cast<std::size_t>(i.row())]].key, false, false, i.column()});
        }
    }
    groups_ = std::move(arranged);
    QModelIndexList after;
    after.reserve(before.size());
    for (const Place &p : places) {
        QModelIndex found;
        if (p.group) {
            for (std::size_t g = 0; g < groups_.size(); ++g) {
                if (groups_[g].chipKey == p.key && (p.hidden == groups_[g].chipKey.empty()))
                    found = createIndex(static_cast<int>(g), p.column, kGroupId);
            }
        } else {
            found = IndexOf(p.key, p.column);
        }
        after.push_back(found);
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

QString SensorsModel::ShownTexts(const Sensor &s) const {
    QString texts;
    for (int column = kName; column < kTrend; ++column) texts += LineData(s, column, Qt::DisplayRole).toString() + QChar(1);
    return texts + (s.hidden ? QStringLiteral("h") : QString());
}

QModelIndex SensorsModel::IndexOf(const std::string &key, int column) const {
    const auto &sensors = hub_.sensors();
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        const auto &list = groups_[g].sensors;
        for (std::size_t r = 0; r < list.size(); ++r) {
            if (sensors[list[r]].key == key) return createIndex(static_cast<int>(r), column, quintptr(g + 1));
        }
    }
    return {};
}

const Sensor *SensorsModel::SensorAt(const QModelIndex &i) const {
    if (!i.isValid() || i.model() != this || i.internalId() == kGroupId) return nullptr;
    const Group &g = groups_[i.internalId() - 1];
    return &hub_.sensors()[g.sensors[static_cast<std::size_t>(i.row())]];
}

int SensorsModel::Lines() const {
    int n = 0;
    for (const Group &g : groups_) n += static_cast<int>(g.sensors.size());
    return n;
}

QModelIndex SensorsModel::index(int row, int column, const QModelIndex &parent) const {
    if (row < 0 || column < 0 || column >= kColumns) return {};
    if (!parent.isValid()) {
        return row < static_cast<int>(groups_.size()) ? createIndex(row, column, kGroupId) : QModelIndex();
    }
    if (parent.internalId() != kGroupId) return {};
    const std::size_t g = static_cast<std::size_t>(parent.row());
    if (g >= groups_.size() || row >= static_cast<int>(groups_[g].sensors.size())) return {};
    return createIndex(row, column, quintptr(g + 1));
}

QModelIndex SensorsModel::parent(const QModelIndex &child) const {
    if (!child.isValid() || child.internalId() == kGroupId) return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, kGroupId);
}

int SensorsModel::rowCount(const QModelIndex &parent) const {
    if (!parent.isValid()) return static_cast<int>(groups_.size());
    if (parent.internalId() != kGroupId || parent.column() != 0) return 0;
    return static_cast<int>(groups_[static_cast<std::size_t>(parent.row())].sensors.size());
}

int SensorsModel::columnCount(const QModelIndex &) const { return kColumns; }

QVariant SensorsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char *kTitles[kColumns] = {"Sensor", "Value", "Lowest", "Highest", "Limits", "State", "Trend"};
    return section >= 0 && section < kColumns ? QString::fromLatin1(kTitles[section]) : QVariant();
}

Qt::ItemFlags SensorsModel::flags(const QModelIndex &i) const {
    if (!i.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (i.internalId() != kGroupId && i.column() == kName) flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant SensorsModel::data(const QModelIndex &i, int role) const {
    if (!i.isValid()) return {};
    if (i.internalId() == kGroupId) return GroupData(groups_[static_cast<std::size_t>(i.row())], i.column(), role);
    const Sensor *sensor = SensorAt(i);
    return sensor ? LineData(*sensor, i.column(), role) : QVariant();
}

QVariant SensorsModel::GroupData(const Group &group, int column, int role) const {
    const bool hidden = group.chipKey.empty();
    const corvane::sensors::Chip *chip = hidden ? nullptr : hub_.set().FindChip(group.chipKey);
    switch (role) {
    case Qt::DisplayRole:
        if (column != kName) return {};
        if (hidden) return QStringLiteral("Hidden");
        return Q(hub_.HeadingOf(group.chipKey)) + (chip && !chip->present ? QStringLiteral(" (gone)") : QString());
    case Qt::ToolTipRole:
        if (hidden) return QStringLiteral("Sensors you hid: read, never warned about. Show one to bring it back.");
        if (!chip) return {};
        return Q(chip->info.name + "\n" + chip->info.key + "\n" + chip->info.directory) +
               (chip->present ? QString() : QStringLiteral("\nThe chip is gone; its sensors keep their settings."));
    case Qt::FontRole: {
        QFont font = QApplication::font();
        font.setBold(true);
        return font;
    }
    case KeyRole: return QString();
    case GroupRole: return Q(group.chipKey);
    case FilterRole: return hidden ? QStringLiteral("Hidden") : Q(hub_.HeadingOf(group.chipKey) + " " + group.chipKey);
    case MarkRole: return -1;
    case RingRole: return -1;
    default: return {};
    }
}

QVariant SensorsModel::LineData(const Sensor &s, int column, int role) const {
    const TemperatureUnit unit = hub_.Unit();
    const std::string &point = hub_.DecimalPoint();
    const SensorMark mark = MarkOf(s);
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case kName: return Q(s.name);
        case kValue: return ValueOrDash(SensorValueText(s.kind, s.value, unit, point));
        case kLowest: return ValueOrDash(SensorValueText(s.kind, s.lowest, unit, point));
        case kHighest: return ValueOrDash(SensorValueText(s.kind, s.highest, unit, point));
        case kLimits: return Q(SensorLimitsText(s, unit, point));
        case kState: return Q(MarkWord(s));
        default: return {};
        }
    case Qt::EditRole: return column == kName ? Q(s.name) : QVariant();
    case Qt::ToolTipRole: {
        QString tip = Q(MarkText(s)) + QStringLiteral("\n") + Q(s.key) + QStringLiteral("\nlibsensors' label: ") + Q(s.label);
        tip += QStringLiteral("\nthe kernel's limits: ") + Q(KernelLimitsText(s.kind, s.kernel, unit, point));
        return tip;
    }
    case Qt::DecorationRole: return column == kState ? QVariant(MarkIcon(mark)) : QVariant();
    case Qt::TextAlignmentRole:
        return column >= kValue && column <= kHighest ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::ForegroundRole:
        if (mark == SensorMark::Gone || mark == SensorMark::Hidden)
            return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
        return {};
    case KeyRole: return Q(s.key);
    case RingRole: return hub_.history().RingOf(s.key);
    case MarkRole: return static_cast<int>(mark);
    case FilterRole:
        return Q(s.name + " " + s.label + " " + s.key + " " + hub_.HeadingOf(s.chipKey));
    case SortRole:
        switch (column) {
        case kName: return Q(s.name).toLower();
        case kValue: return s.value ? QVariant(*s.value) : QVariant(-1e300);
        case kLowest: return s.lowest ? QVariant(*s.lowest) : QVariant(-1e300);
        case kHighest: return s.highest ? QVariant(*s.highest) : QVariant(-1e300);
        case kLimits: return Q(SensorLimitsText(s, unit, point));
        case kState: return static_cast<int>(mark);
        default: return {};
        }
    default: return {};
    }
}

bool SensorsModel::setData(const QModelIndex &i, const QVariant &value, int role) {
    const Sensor *sensor = SensorAt(i);
    if (!sensor || i.column() != kName || role != Qt::EditRole) return false;
    const NameCheck check = CheckSensorName(value.toString().toStdString());
    if (!check.accepted) {
        emit problem(Q(check.message));
        return false;
    }
    corvane::sensors::UserSettings user = sensor->user;
    // The label typed back is no name of the user's own.
    user.name = check.name == sensor->label ? std::nullopt : std::optional(check.name);
    const std::string key = sensor->key;
    const corvane::Result<void> saved = hub_.SetUserSettings(key, user);
    if (!saved) {
        emit problem(Q(saved.error()));
        return false;
    }
    if (!check.message.empty()) emit problem(Q(check.message));
    return true;
}

}  // namespace corvmon::ui
