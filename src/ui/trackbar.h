#pragma once
// The threshold trackbar: a horizontal slider whose keys step the way a trackbar's do.
// Left, Up and Page Up move toward the minimum; Right, Down and Page Down toward the
// maximum. A plain horizontal QSlider takes Up and Page Up toward the maximum.
#include <QSlider>

class CTrackbar : public QSlider {
    Q_OBJECT
public:
    explicit CTrackbar(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
