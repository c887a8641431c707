#pragma once
// The status line under the graph: two rows of text, the run's figures above and the
// latest message (a failure, a file that could not be used, a threshold what-if)
// below. Each row is cut with an ellipsis to the width and shown whole in the tool
// tip. It keeps its place at the bottom of its parent and grows with the parent's
// width; it takes no focus.
#include <QString>
#include <QWidget>

class CStatusLine : public QWidget {
    Q_OBJECT
public:
    // Placed in the parent's bottom area with these margins (pixels) from its left,
    // right and bottom edges, and kept there when the parent is resized.
    CStatusLine(QWidget* parent, int sideMargin, int bottomMargin);

    void SetFigures(const QString& text);
    void SetMessage(const QString& text);
    const QString& Figures() const { return m_figures; }
    const QString& Message() const { return m_message; }

    // Height of the two rows, in pixels.
    int RowsHeight() const;
    QSize sizeHint() const override;

    // Puts the line at the parent's bottom now, the parent's width less the margins
    // (a hidden parent's resize reaches the line only when it is shown).
    void FollowParent();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateToolTip();

    QString m_figures;
    QString m_message;
    int m_sideMargin;
    int m_bottomMargin;
};
