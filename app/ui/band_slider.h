// A display-only slider that shows a limit band: the trackbar with a
// selection range of the panel rows.
//
// Drawn by itself, so the band stays visible on the narrowest slider: a
// thin groove across the scale, the band (selection start to start plus
// length, in the slider's units) as a bar in the highlight colour just
// below the groove, and the reading (the slider's value) as a thin marker
// above it. Band and reading beyond the scale are drawn at its nearer end.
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

    // Where the parts are drawn, in widget coordinates (also for tests).
    int XForValue(qint64 value) const;
    QRect GrooveRect() const;
    QRect BandRect() const;
    QRect MarkerRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int selStart_ = 0;
    int selLength_ = 0;
};

}  // namespace corvmon::ui
