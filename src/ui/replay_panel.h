#pragma once
// The controls under the status line for replaying a recording and for the run's
// events: the input (the capture device, or a recording), the recording's chooser and
// path, "As fast as possible", the events of the current or last run, and buttons that
// save them (brimlock-scan's CSV) and the selected event's clip, open the recording's
// labels (each event then shows as a hit or a false alarm) and put the recommended
// threshold into the Threshold field, and one that plays the selected event's clip
// through the sound output. The panel keeps its
// place at the bottom of its parent and grows with its width; its controls follow the
// dialog's in the tab order, each reachable by its Alt shortcut.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CReplayPanel : public QWidget {
    Q_OBJECT
public:
    // Entries of the input choice.
    enum Input { kCaptureDevice = 0, kRecording = 1 };
    // The events list's column that tells a hit from a false alarm.
    static constexpr int kMatchColumn = 4;

    // Placed side pixels from the parent's left and right edges and bottom pixels from
    // its bottom, listHeight pixels for the events; after tabAfter in the tab order.
    CReplayPanel(QWidget* parent, int side, int bottom, int listHeight, QWidget* tabAfter);

    // The input is a recording (rather than the capture device).
    bool RecordingInput() const;
    // The recording chosen (empty: none).
    QString Recording() const;
    // Chooses path as the recording and the recording as the input.
    void SetRecording(const QString& path);
    bool AsFastAsPossible() const;

    // A run goes on: the input cannot change (the events' buttons stay usable).
    void SetRunning(bool running);
    // The events list: emptied, and one row more (time, onset, peak, reference).
    void ClearEvents();
    void AddEvent(const QStringList& columns);
    // Event i's match against the labels: "hit", "false alarm", or empty without labels.
    void SetEventMatch(int i, const QString& match);
    // The selected row; -1 when none.
    int SelectedEvent() const;
    // Whether the last run's events can be cut into clips (a recording's).
    void SetClipsPossible(bool possible);

    std::function<void()> onChooseRecording;
    std::function<void()> onSaveEvents;
    std::function<void()> onSaveClip;
    std::function<void()> onChooseLabels;
    std::function<void()> onUseRecommended;
    std::function<void()> onListen;

    // Whether there is a recommended threshold to use (after a labelled run).
    void SetRecommendationPossible(bool possible);

    QComboBox* InputChoice() const { return m_input; }
    QPushButton* ChooseButton() const { return m_choose; }
    QLineEdit* RecordingEdit() const { return m_path; }
    QCheckBox* FastCheck() const { return m_fast; }
    QTreeWidget* EventList() const { return m_events; }
    QPushButton* SaveEventsButton() const { return m_saveEvents; }
    QPushButton* SaveClipButton() const { return m_saveClip; }
    QPushButton* LabelsButton() const { return m_labels; }
    QPushButton* UseRecommendedButton() const { return m_useRecommended; }
    QPushButton* ListenButton() const { return m_listen; }

    // Puts the panel at the parent's bottom now.
    void FollowParent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateButtons();

    int m_side;
    int m_bottom;
    bool m_running = false;
    bool m_clipsPossible = false;
    bool m_recommendationPossible = false;
    QComboBox* m_input;
    QPushButton* m_choose;
    QLineEdit* m_path;
    QCheckBox* m_fast;
    QTreeWidget* m_events;
    QPushButton* m_saveEvents;
    QPushButton* m_saveClip;
    QPushButton* m_labels;
    QPushButton* m_useRecommended;
    QPushButton* m_listen;
};
