#pragma once
// The labels strip under the graph: the replayed recording from its start (left) to
// its end (right), each annotation a filled mark over its span, and each event of the
// last run a tick at its position, told apart as hit or false alarm. It keeps its
// place right under the widget it follows (the graph) and takes no focus.
#include <QColor>
#include <QRect>
#include <QWidget>
#include <vector>

#include "annotations/annotation_set.h"

class CLabelStrip : public QWidget {
    Q_OBJECT
public:
    // Colours of an annotation's mark, and of the ticks of a hit and a false alarm.
    static constexpr QRgb kMarkColor = 0xff3c78d8;
    static constexpr QRgb kHitColor = 0xff2e9a3a;
    static constexpr QRgb kFalseAlarmColor = 0xffd03030;

    // Sits `gap` pixels under `above` (a sibling), as wide as it, `height` pixels high.
    CLabelStrip(QWidget* parent, QWidget* above, int gap, int height);

    // The recording's length in seconds (the strip's width stands for it; 0: unknown,
    // the last annotation's end is used) and its annotations.
    void SetAnnotations(std::vector<Annotation> annotations, double seconds);
    // The run's events: positions (s) and whether each matched an annotation.
    void SetEvents(std::vector<double> positions, std::vector<bool> hits);
    // Empties the strip.
    void Clear();

    const std::vector<Annotation>& Annotations() const { return m_annotations; }
    // Where annotation i is drawn, in the strip's pixels (at least one pixel wide).
    QRect MarkRect(std::size_t i) const;
    // The x of a position in the recording (s).
    int XOf(double seconds) const;

    // Puts the strip under the graph now.
    void FollowAbove();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    double Span() const;

    QWidget* m_above;
    int m_gap;
    std::vector<Annotation> m_annotations;
    double m_seconds = 0.0;
    std::vector<double> m_eventPositions;
    std::vector<bool> m_eventHits;
};
