// A one-line label that shows as much of its text as its width holds,
// ending in "…" when cut, the whole text in its tip: a long message in a
// status bar is never clipped mid-letter.
#pragma once

#include <QLabel>

namespace corvmon::ui {

class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    void SetFullText(const QString &text);
    const QString &fullText() const { return full_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Elide();
    QString full_;
};

}  // namespace corvmon::ui
