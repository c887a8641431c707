/*
 * Draws annotations and event ticks on a time axis that stretches the recording's length across
 * the strip's width, and keeps the strip under a sibling widget. SetAnnotations and SetEvents
 * store their data and ask for a repaint. paintEvent maps seconds to x through XOf, which marks
 * and ticks share. An event filter on the followed widget re-places the strip whenever that widget
 * moves or resizes.
 */
#include "ui/label_strip.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

CLabelStrip::CLabelStrip(QWidget* parent, QWidget* above, int gap, int height)
    : QWidget(parent), m_above(above), m_gap(gap) {
    setObjectName(QStringLiteral("labelStrip"));
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Labels"));
    setFixedHeight(height);
    // Filtering the followed widget's events lets the strip move with it; FollowAbove places it at
    // once for the geometry that widget has now.
    m_above->installEventFilter(this);
    FollowAbove();
}

void CLabelStrip::SetAnnotations(std::vector<Annotation> annotations, double seconds) {
    m_annotations = std::move(annotations);
    m_seconds = seconds;
    setToolTip(m_annotations.empty()
                   ? QString()
                   : QStringLiteral("%1 labelled sound%2")
                         .arg(m_annotations.size())
                         .arg(m_annotations.size() == 1 ? QString() : QStringLiteral("s")));
    update();
}

void CLabelStrip::SetEvents(std::vector<double> positions, std::vector<bool> hits) {
    m_eventPositions = std::move(positions);
    m_eventHits = std::move(hits);
    // The positions decide the count: missing hit flags are padded false, so those events draw as
    // false alarms, and extra flags are dropped.
    m_eventHits.resize(m_eventPositions.size(), false);
    update();
}

void CLabelStrip::Clear() {
    SetAnnotations({}, 0.0);
    SetEvents({}, {});
}

double CLabelStrip::Span() const {
    double span = m_seconds;
    if (span <= 0.0) {
        for (const Annotation& a : m_annotations) span = std::max(span, a.end);
        for (const double p : m_eventPositions) span = std::max(span, p);
    }
    // Falling back to 1 s when nothing gives a length keeps XOf from dividing by zero.
    return span > 0.0 ? span : 1.0;
}

int CLabelStrip::XOf(double seconds) const {
    // The fraction is clamped to 0 .. 1 and scaled to width - 1, so the last pixel stands for the
    // end: 25 s of 100 s in a 201 px strip gives x = 50.
    const double x = std::clamp(seconds / Span(), 0.0, 1.0) * std::max(width() - 1, 0);
    return static_cast<int>(std::lround(x));
}

QRect CLabelStrip::MarkRect(std::size_t i) const {
    const Annotation& a = m_annotations.at(i);
    const int left = XOf(a.start);
    // Raising right to left keeps a mark one pixel wide when its end maps to its start's pixel or
    // before it.
    const int right = std::max(XOf(a.end), left);
    // The upper two thirds carry the marks, the lower third the events' ticks.
    return QRect(left, 0, right - left + 1, height() * 2 / 3);
}

void CLabelStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    for (std::size_t i = 0; i < m_annotations.size(); ++i)
        painter.fillRect(MarkRect(i), QColor::fromRgb(kMarkColor));
    const int tickTop = height() * 2 / 3;
    for (std::size_t i = 0; i < m_eventPositions.size(); ++i) {
        const QColor colour = QColor::fromRgb(m_eventHits[i] ? kHitColor : kFalseAlarmColor);
        // Each tick is 3 px wide, centred on the event's x, and fills the lower third below the
        // marks.
        painter.fillRect(QRect(XOf(m_eventPositions[i]) - 1, tickTop, 3, height() - tickTop),
                         colour);
    }
}

bool CLabelStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_above && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        FollowAbove();
    // The event is passed on, never swallowed, so the followed widget still handles its own resize
    // and move.
    return QWidget::eventFilter(watched, event);
}

void CLabelStrip::FollowAbove() {
    const QRect above = m_above->geometry();
    // QRect::bottom() is the last row inside, so bottom() + 1 is the first row under the followed
    // widget; the gap is added after it.
    setGeometry(above.left(), above.bottom() + 1 + m_gap, above.width(), height());
}
