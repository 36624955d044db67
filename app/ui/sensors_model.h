// SensorsModel: the sensor set as a tree for the Sensors window.
//
//   nct6798 — mainboard           (a group per chip, in the order found)
//     CPUTIN  36.5 °C  ...        (a line per shown sensor)
//   NVMe drive
//     Composite ...
//   Hidden                        (every hidden sensor, never lost)
//
// Columns: name, value, lowest and highest since start, limits, state,
// trend (drawn by TrendDelegate from the history). Values in the user's
// unit with the user's decimal separator (the texts are the core's,
// core/sensor_presentation.h). The name is edited in place (EditRole):
// a name the core refuses is not taken and `problem` says why; one it
// cuts is taken and `problem` says so. Every edit is saved at once
// through the hub.
//
// A reading that changes no group or line updates the values in place; a
// sensor hidden, shown, found or gone moves its line, keeping it selected.
// While the window is hidden (SetLive(false)) nothing is signalled; the
// tree is brought up to date when it shows again.
#pragma once

#include <QAbstractItemModel>
#include <QStringList>

#include <string>
#include <vector>

namespace corvane::sensors {
struct Sensor;
}

namespace corvmon::ui {

class SensorHub;

class SensorsModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { kName, kValue, kLowest, kHighest, kLimits, kState, kTrend, kColumns };
    enum Role {
        KeyRole = Qt::UserRole + 1,  // a line's sensor key; empty for a group
        RingRole,                    // the sensor's history ring (-1: none)
        SortRole,                    // what the column sorts by
        FilterRole,                  // the texts a filter looks in: name, label, key, heading
        MarkRole,                    // the state mark (SensorMark as int); -1 for a group
        GroupRole,                   // a group's chip key, "" for Hidden; invalid for a line
    };

    explicit SensorsModel(SensorHub &hub, QObject *parent = nullptr);

    void SetLive(bool live);

    // The line of a sensor (an invalid index when it has none).
    QModelIndex IndexOf(const std::string &key, int column = kName) const;
    const corvane::sensors::Sensor *SensorAt(const QModelIndex &index) const;
    int Lines() const;  // sensor lines in every group

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // A name was refused or cut, or a save failed.
    void problem(const QString &message);

private:
    struct Group {
        std::string chipKey;  // "" for the Hidden group
        std::vector<std::size_t> sensors;  // places in the set
        bool operator==(const Group &) const = default;
    };
    std::vector<Group> Arrange() const;
    void Refresh();
    QVariant GroupData(const Group &group, int column, int role) const;
    QVariant LineData(const corvane::sensors::Sensor &sensor, int column, int role) const;

    // What each line showed when last signalled (by the sensor's place):
    // a reading that changes none of its texts signals only its trend.
    std::vector<QString> shown_;
    QStringList headings_;
    QString ShownTexts(const corvane::sensors::Sensor &sensor) const;

    static constexpr unsigned kTrendEvery = 3;
    unsigned readings_ = 0;

    SensorHub &hub_;
    std::vector<Group> groups_;
    bool live_ = true;
    bool stale_ = false;
};

}  // namespace corvmon::ui
