/*
 * Swaps the direction of the vertical keys on the horizontal slider: Up and Page Up step toward
 * the minimum, Down and Page Down toward the maximum. Every other key gets QSlider's own handling.
 */
#include "ui/trackbar.h"

#include <QKeyEvent>

CTrackbar::CTrackbar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void CTrackbar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
            triggerAction(SliderSingleStepSub);
            break;
        case Qt::Key_Down:
            triggerAction(SliderSingleStepAdd);
            break;
        case Qt::Key_PageUp:
            triggerAction(SliderPageStepSub);
            break;
        case Qt::Key_PageDown:
            triggerAction(SliderPageStepAdd);
            break;
        default:
            QSlider::keyPressEvent(event);
            return;
    }
    // The four handled keys are accepted here, so they do not pass on to the parent.
    event->accept();
}
