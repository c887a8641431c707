/*
 * Draws two rows of text at the bottom of the parent widget, the figures above and the message
 * below, each cut with an ellipsis to fit. It re-places itself from the parent's resize events.
 * Each setter stores its text only when the text changes, then refreshes the tool tip and
 * accessible description and schedules a repaint.
 */
#include "ui/status_line.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

CStatusLine::CStatusLine(QWidget* parent, int sideMargin, int bottomMargin)
    : QWidget(parent), m_sideMargin(sideMargin), m_bottomMargin(bottomMargin) {
    setObjectName(QStringLiteral("statusLine"));
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Status"));
    // Watching the parent lets eventFilter re-place the line on each resize; FollowParent places
    // it once now.
    parent->installEventFilter(this);
    FollowParent();
}

int CStatusLine::RowsHeight() const {
    return 2 * fontMetrics().lineSpacing();
}

QSize CStatusLine::sizeHint() const {
    return QSize(fontMetrics().averageCharWidth() * 40, RowsHeight());
}

void CStatusLine::SetFigures(const QString& text) {
    if (text == m_figures) return;
    m_figures = text;
    UpdateToolTip();
    update();
}

void CStatusLine::SetMessage(const QString& text) {
    if (text == m_message) return;
    m_message = text;
    UpdateToolTip();
    update();
}

void CStatusLine::UpdateToolTip() {
    // With no message, the tool tip is the figures alone, with no trailing newline.
    const QString both = m_message.isEmpty() ? m_figures : m_figures + '\n' + m_message;
    setToolTip(both);
    setAccessibleDescription(both);
}

void CStatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics = fontMetrics();
    const int row = metrics.lineSpacing();
    int y = 0;
    for (const QString* text : {&m_figures, &m_message}) {
        painter.drawText(QRect(0, y, width(), row), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(*text, Qt::ElideRight, width()));
        y += row;
    }
}

bool CStatusLine::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) FollowParent();
    return QWidget::eventFilter(watched, event);
}

void CStatusLine::FollowParent() {
    const QWidget* parent = parentWidget();
    const int height = RowsHeight();
    // Example: a 400x300 parent with side margin 10, bottom margin 20 and rows 30 high gives x 10,
    // y 250, width 380. A parent narrower than both margins gives width 0, never a negative width.
    setGeometry(m_sideMargin, parent->height() - m_bottomMargin - height,
                std::max(parent->width() - 2 * m_sideMargin, 0), height);
}
