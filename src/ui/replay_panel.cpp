/*
 * Builds the dialog's replay panel. One row holds a choice between the capture device and a
 * recording file, the file's path and a fast-replay box. Below it sit the event list and a column
 * of buttons. The buttons report through std::function hooks the owner sets, and an unset hook
 * makes its button do nothing. UpdateButtons derives which buttons work from the running flag, the
 * selection and the two possibility flags, and each call that changes one of those runs it. An
 * event filter on the parent keeps the panel pinned to the parent's bottom edge across resizes.
 */
#include "ui/replay_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

// Every control is a child of the panel, so the panel owns them; side and bottom are the pixel
// margins FollowParent keeps from the parent's sides and bottom.
CReplayPanel::CReplayPanel(QWidget* parent, int side, int bottom, int listHeight, QWidget* tabAfter)
    : QWidget(parent),
      m_side(side),
      m_bottom(bottom),
      m_input(new QComboBox(this)),
      m_choose(new QPushButton(QStringLiteral("C&hoose Recording..."), this)),
      m_path(new QLineEdit(this)),
      m_fast(new QCheckBox(QStringLiteral("As &fast as possible"), this)),
      m_events(new QTreeWidget(this)),
      m_saveEvents(new QPushButton(QStringLiteral("&Save Events..."), this)),
      m_saveClip(new QPushButton(QStringLiteral("Save C&lip..."), this)),
      m_labels(new QPushButton(QStringLiteral("La&bels..."), this)),
      m_useRecommended(new QPushButton(QStringLiteral("Use &recommended"), this)),
      m_listen(new QPushButton(QStringLiteral("Lis&ten"), this)) {
    setObjectName(QStringLiteral("replayPanel"));
    m_input->setObjectName(QStringLiteral("inputChoice"));
    // Capture device takes index 0 and Recording index 1; RecordingInput and SetRecording test and
    // set the index through kRecording.
    m_input->addItem(QStringLiteral("Capture device"));
    m_input->addItem(QStringLiteral("Recording"));
    m_choose->setObjectName(QStringLiteral("chooseRecording"));
    m_path->setObjectName(QStringLiteral("recordingPath"));
    // Read-only, so the path changes only through SetRecording.
    m_path->setReadOnly(true);
    m_path->setAccessibleName(QStringLiteral("Recording"));
    m_fast->setObjectName(QStringLiteral("asFastAsPossible"));
    m_events->setObjectName(QStringLiteral("eventList"));
    m_events->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Onset"),
                               QStringLiteral("Peak"), QStringLiteral("Reference"),
                               QStringLiteral("Match")});
    m_events->setRootIsDecorated(false);
    m_events->setUniformRowHeights(true);
    // One row at a time, so SelectedEvent names a single event for Save Clip and Listen.
    m_events->setSelectionMode(QAbstractItemView::SingleSelection);
    m_events->setAllColumnsShowFocus(true);
    // The fixed height keeps the panel's size hint, and so the place FollowParent computes from
    // it, apart from the list's own hint.
    m_events->setFixedHeight(listHeight);
    m_saveEvents->setObjectName(QStringLiteral("saveEvents"));
    m_saveClip->setObjectName(QStringLiteral("saveClip"));
    m_labels->setObjectName(QStringLiteral("chooseLabels"));
    m_labels->setToolTip(QStringLiteral("Labels of the recording to score its runs against"));
    m_useRecommended->setObjectName(QStringLiteral("useRecommended"));
    m_useRecommended->setToolTip(
        QStringLiteral("Puts the recommended threshold into the Threshold field (Write Settings "
                       "stores it)"));
    m_listen->setObjectName(QStringLiteral("listen"));
    m_listen->setToolTip(
        QStringLiteral("Plays the selected event's clip through the default sound output"));
    for (QPushButton* button :
         {m_choose, m_saveEvents, m_saveClip, m_labels, m_useRecommended, m_listen})
        button->setAutoDefault(false);

    auto* inputLabel = new QLabel(QStringLiteral("&Input:"), this);
    // The buddy lets the label's mnemonic move the focus to the combo box, as the events label
    // does for the list.
    inputLabel->setBuddy(m_input);
    auto* eventsLabel = new QLabel(QStringLiteral("E&vents:"), this);
    eventsLabel->setBuddy(m_events);
    eventsLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(inputLabel, 0, 0);
    grid->addWidget(m_input, 0, 1);
    grid->addWidget(m_choose, 0, 2);
    grid->addWidget(m_path, 0, 3);
    grid->addWidget(m_fast, 0, 4);
    grid->addWidget(eventsLabel, 1, 0);
    // The list spans columns 1 to 3 under the combo box, the choose button and the path; the
    // button column sits under the fast box, and column 3, the path, takes any extra width.
    grid->addWidget(m_events, 1, 1, 1, 3);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_saveEvents);
    buttons->addWidget(m_saveClip);
    buttons->addWidget(m_labels);
    buttons->addWidget(m_useRecommended);
    buttons->addWidget(m_listen);
    buttons->addStretch();
    grid->addLayout(buttons, 1, 4);
    grid->setColumnStretch(3, 1);

    QWidget* previous = tabAfter;
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_input, m_choose, m_path, m_fast, m_events, m_saveEvents,
                                         m_saveClip, m_labels, m_useRecommended, m_listen}) {
        // Chains each control after the one before, starting at tabAfter, in the order listed.
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
    connect(m_choose, &QPushButton::clicked, this, [this] {
        if (onChooseRecording) onChooseRecording();
    });
    connect(m_saveEvents, &QPushButton::clicked, this, [this] {
        if (onSaveEvents) onSaveEvents();
    });
    connect(m_saveClip, &QPushButton::clicked, this, [this] {
        if (onSaveClip) onSaveClip();
    });
    connect(m_labels, &QPushButton::clicked, this, [this] {
        if (onChooseLabels) onChooseLabels();
    });
    connect(m_useRecommended, &QPushButton::clicked, this, [this] {
        if (onUseRecommended) onUseRecommended();
    });
    connect(m_listen, &QPushButton::clicked, this, [this] {
        if (onListen) onListen();
    });
    // Selection changes re-run UpdateButtons, so Save Clip and Listen follow whether an event is
    // picked.
    connect(m_events, &QTreeWidget::itemSelectionChanged, this, &CReplayPanel::UpdateButtons);
    UpdateButtons();
    // Watching the parent's resize events lets FollowParent keep the panel's place.
    parent->installEventFilter(this);
    // The width is the parent's less one side margin on each side, floored at 0 for a narrow
    // parent.
    resize(std::max(parent->width() - 2 * m_side, 0), sizeHint().height());
    FollowParent();
}

bool CReplayPanel::RecordingInput() const {
    return m_input->currentIndex() == kRecording;
}

QString CReplayPanel::Recording() const {
    return m_path->text();
}

void CReplayPanel::SetRecording(const QString& path) {
    m_path->setText(path);
    m_path->setToolTip(path);
    // Setting a path also switches the input to Recording.
    m_input->setCurrentIndex(kRecording);
}

bool CReplayPanel::AsFastAsPossible() const {
    return m_fast->isChecked();
}

void CReplayPanel::SetRunning(bool running) {
    m_running = running;
    // While running, the input, the recording and the speed cannot change; the event buttons
    // follow through UpdateButtons.
    for (QWidget* w : std::initializer_list<QWidget*>{m_input, m_choose, m_fast})
        w->setEnabled(!running);
    UpdateButtons();
}

void CReplayPanel::ClearEvents() {
    m_events->clear();
    UpdateButtons();
}

void CReplayPanel::AddEvent(const QStringList& columns) {
    auto* item = new QTreeWidgetItem(m_events, columns);
    // Column 2 is the Peak column, aligned right.
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    UpdateButtons();
}

void CReplayPanel::SetEventMatch(int i, const QString& match) {
    // topLevelItem gives null for an index outside the list, so such a call changes nothing.
    if (QTreeWidgetItem* item = m_events->topLevelItem(i)) item->setText(kMatchColumn, match);
}

void CReplayPanel::SetRecommendationPossible(bool possible) {
    m_recommendationPossible = possible;
    UpdateButtons();
}

int CReplayPanel::SelectedEvent() const {
    const QList<QTreeWidgetItem*> selected = m_events->selectedItems();
    // -1 when no row is selected.
    return selected.isEmpty() ? -1 : m_events->indexOfTopLevelItem(selected.front());
}

void CReplayPanel::SetClipsPossible(bool possible) {
    m_clipsPossible = possible;
    UpdateButtons();
}

void CReplayPanel::UpdateButtons() {
    // A clip is cut from the file once the run is over and has let go of it.
    m_saveClip->setEnabled(!m_running && m_clipsPossible && SelectedEvent() >= 0);
    // Listen needs exactly what Save Clip needs, so it copies that state.
    m_listen->setEnabled(m_saveClip->isEnabled());
    m_saveEvents->setEnabled(!m_running);
    // Labels are scored once a run is over; the threshold moves only while stopped.
    m_labels->setEnabled(!m_running);
    m_useRecommended->setEnabled(!m_running && m_recommendationPossible);
}

bool CReplayPanel::eventFilter(QObject* watched, QEvent* event) {
    // Only the parent's resize moves the panel; the event is passed on untouched.
    if (watched == parentWidget() && event->type() == QEvent::Resize) FollowParent();
    return QWidget::eventFilter(watched, event);
}

void CReplayPanel::FollowParent() {
    const QWidget* parent = parentWidget();
    const int height = sizeHint().height();
    // Pinned to the bottom, m_side from each side: an 800 x 600 parent with side 10, bottom 8 and
    // a hint 200 high gives x 10, y 392 and a width of 780.
    setGeometry(m_side, parent->height() - m_bottom - height,
                std::max(parent->width() - 2 * m_side, 0), height);
}
