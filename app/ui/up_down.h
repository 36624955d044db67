// An up-down control: only the two arrows of a spin box, with no text
// field; the row shows the value in a label of its own.
#pragma once

#include <QSpinBox>

namespace corvmon::ui {

class UpDown final : public QSpinBox {
    Q_OBJECT
public:
    explicit UpDown(QWidget *parent = nullptr);
};

}  // namespace corvmon::ui
