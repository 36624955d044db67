// TrendDelegate: the Sensors window's trend column, a small line of a
// sensor's last minutes drawn from the sensor set's history (its ring
// from SensorsModel::RingRole): scaled to its own lowest and highest in
// that time, broken at gaps, the ticks of its warning in the panel's red.
#pragma once

#include <QStyledItemDelegate>

namespace corvmon {
class SensorHistory;
}

namespace corvmon::ui {

class TrendDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    // How far back the line reaches.
    static constexpr std::int64_t kTrendMs = 5 * 60 * 1000;

    // `history` must outlive the delegate.
    TrendDelegate(const SensorHistory &history, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    const SensorHistory &history_;
};

}  // namespace corvmon::ui
