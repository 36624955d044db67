// A display-only slider that shows a limit band: the trackbar with a
// selection range of the panel rows. The band (selection start and length,
// in the slider's units) is painted over the groove; the handle shows the
// reading. The band may reach beyond the slider's range; it is drawn
// clipped to the groove.
#pragma once

#include <QSlider>

namespace corvmon::ui {

class BandSlider final : public QSlider {
    Q_OBJECT
public:
    explicit BandSlider(QWidget *parent = nullptr);

    int selectionStart() const { return selStart_; }
    int selectionLength() const { return selLength_; }
    // The band's end: start plus length.
    qint64 selectionEnd() const { return qint64{selStart_} + selLength_; }
    void setSelectionStart(int start);
    void setSelectionLength(int length);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int selStart_ = 0;
    int selLength_ = 0;
};

}  // namespace corvmon::ui
