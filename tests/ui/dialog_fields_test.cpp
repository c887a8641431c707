// The main dialog's template, initial state, field exchange, per-field validation,
// labels, trackbar and keys, driven on the real widgets.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QValidator>
#include <cstdlib>
#include <memory>

#include "dialog_test_support.h"
#include "ui/correlation_preview.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "workflow/parameter_table.h"

namespace {

using ui_test::CTestDialog;
namespace ids = dialog_ids;

// Fixture for the main-dialog tests. Each test gets its own CTestDialog on a fresh simulated
// capture system, so field values, messages and counters set by one test never reach the next.
// Tests that need real focus, activation or key delivery show and activate the dialog themselves.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { m_dlg = std::make_unique<CTestDialog>(ui_test::MakeSimulatedSystem()); }

    // Reads what the edit shows at the moment, not the stored field, so checks made through it
    // compare the visible text.
    QString Text(int id) const { return m_dlg->Edit(id)->text(); }
    // The control under this id is expected to be a label; the text returned is the one the dialog
    // last put into it.
    QString LabelText(int id) const { return qobject_cast<QLabel*>(m_dlg->Control(id))->text(); }
    QSlider* Trackbar() const { return qobject_cast<QSlider*>(m_dlg->Control(ids::kTrackbar)); }
    bool Enabled(int id) const { return m_dlg->Control(id)->isEnabled(); }
    // Types text into an edit and leaves it, as the operator does.
    void Leave(int id, const QString& text) {
        // Only the text is set here. setText raises no focus-out, so the kill-focus handler is
        // called directly on the next line and reads the new text. This lets the per-field
        // validation run on a dialog that is never shown.
        m_dlg->Edit(id)->setText(text);
        m_dlg->OnEditKillFocus(id);
    }

    std::unique_ptr<CTestDialog> m_dlg;
};

// Every parameter of the table has its edit in the template, and the exchange puts the
// record's value in it.
TEST_F(DialogTest, EveryParameterOfTheTableHasItsEdit) {
    // Walks the whole parameter table, so a row added there without a matching edit in the
    // template fails this test.
    for (const ParameterDescriptor& row : ParameterTable()) {
        SCOPED_TRACE(row.label);
        auto* edit = qobject_cast<QLineEdit*>(m_dlg->Control(row.dialogControl));
        ASSERT_NE(edit, nullptr);
        // A row points either at a numeric member or at a text member of the fields record. Which
        // pointer is set decides whether the expected text is the formatted number or the string
        // itself.
        const QString expected = row.number != nullptr
                                     ? QString::number(m_dlg->m_fields.*row.number)
                                     : QString::fromStdString(m_dlg->m_fields.*row.text);
        EXPECT_EQ(edit->text(), expected);
    }
}

TEST_F(DialogTest, EveryTemplateControlExistsWithItsKindTextAndPlace) {
    // The dialog's units may have a wider horizontal base than the font alone gives, but the
    // vertical base must equal the font's.
    const CDialogUnits& units = m_dlg->Units();
    const CDialogUnits fontUnits(m_dlg->font());
    EXPECT_GE(units.BaseX(), fontUnits.BaseX());
    EXPECT_EQ(units.BaseY(), fontUnits.BaseY());
    for (const DialogItem& item : MainDialogItems()) {
        // Items with id -1 have no control to look up by id, so they are skipped.
        if (item.id == -1) continue;
        QWidget* w = m_dlg->Control(item.id);
        ASSERT_NE(w, nullptr) << item.id;
        // The widget's rectangle must be exactly the template rectangle in dialog units, converted
        // through the dialog's own units.
        EXPECT_EQ(w->geometry(), units.ToPixels(item.x, item.y, item.cx, item.cy)) << item.id;
        switch (item.kind) {
            case DialogItemKind::PushButton:
                ASSERT_NE(qobject_cast<QPushButton*>(w), nullptr) << item.id;
                EXPECT_EQ(qobject_cast<QPushButton*>(w)->text(), QString::fromUtf8(item.text));
                break;
            case DialogItemKind::Edit:
                ASSERT_NE(qobject_cast<QLineEdit*>(w), nullptr) << item.id;
                EXPECT_FALSE(qobject_cast<QLineEdit*>(w)->isReadOnly()) << item.id;
                // Every writable edit must carry a validator; read-only edits are not required to
                // have one.
                ASSERT_NE(qobject_cast<QLineEdit*>(w)->validator(), nullptr) << item.id;
                break;
            case DialogItemKind::ReadOnlyEdit:
                ASSERT_NE(qobject_cast<QLineEdit*>(w), nullptr) << item.id;
                EXPECT_TRUE(qobject_cast<QLineEdit*>(w)->isReadOnly()) << item.id;
                break;
            case DialogItemKind::CheckBox:
                EXPECT_EQ(qobject_cast<QCheckBox*>(w)->text(), QString::fromUtf8(item.text));
                break;
            case DialogItemKind::Trackbar:
                EXPECT_EQ(qobject_cast<QSlider*>(w)->orientation(), Qt::Horizontal);
                EXPECT_EQ(qobject_cast<QSlider*>(w)->tickPosition(), QSlider::NoTicks);
                break;
            case DialogItemKind::Preview:
                EXPECT_EQ(w, m_dlg->Preview());
                break;
            // Any other kind of template item must have become a label.
            default:
                EXPECT_NE(qobject_cast<QLabel*>(w), nullptr) << item.id;
        }
    }
    // Right-aligned labels keep their texts ("Samples per pixel:" and the like).
    int rightLabels = 0;
    // Exactly one label carries this text, and it keeps its right alignment.
    for (QLabel* label : m_dlg->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Samples per pixel:")) {
            EXPECT_TRUE(label->alignment() & Qt::AlignRight);
            ++rightLabels;
        }
    }
    EXPECT_EQ(rightLabels, 1);
    EXPECT_EQ(m_dlg->windowTitle(), QStringLiteral("Brimlock"));
}

TEST_F(DialogTest, EveryLabelTextFitsItsPlace) {
    for (QLabel* label : m_dlg->findChildren<QLabel*>()) {
        if (label->objectName() == "1014" || label->objectName() == "1015")
            continue;  // texts replaced
        // A size hint no wider than the label means its text is not clipped in the place the
        // template gives it.
        EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
    }
    auto* box = qobject_cast<QCheckBox*>(m_dlg->Control(ids::kWriteLogFile));
    EXPECT_LE(box->sizeHint().width(), box->width());
}

TEST_F(DialogTest, DialogUnitsScaleWithTheFontsBaseUnits) {
    const CDialogUnits units(7, 16);
    // x values convert as x*BaseX/4 and y values as y*BaseY/8, each rounded. With bases 7 and 16,
    // the top is 140*16/8 = 280, the width is 426*7/4 = 745.5, which gives 746, and the height is
    // 123*16/8 = 246.
    EXPECT_EQ(units.ToPixels(7, 140, 426, 123), QRect(12, 280, 746, 246));  // 7*7/4 = 12.25 -> 12
    EXPECT_EQ(units.ToPixelsX(2), 4);  // 3.5 rounds away from zero
    EXPECT_EQ(units.ToPixelsY(-1), -2);
    const CDialogUnits zero(0, -3);  // degenerate fonts still give one pixel per base unit
    EXPECT_EQ(zero.BaseX(), 1);
    EXPECT_EQ(zero.BaseY(), 1);
}

// Each control in the template's tab order must be followed in the focus chain by the next id in
// that order. Labels must refuse focus so keyboard navigation never stops on them.
TEST_F(DialogTest, TabOrderFollowsTheTemplate) {
    const auto& order = MainDialogTabOrder();
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        EXPECT_EQ(m_dlg->Control(order[i])->nextInFocusChain(), m_dlg->Control(order[i + 1]))
            << "after " << order[i];
    }
    for (QLabel* label : m_dlg->findChildren<QLabel*>())
        EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
}

TEST_F(DialogTest, FreshDialogShowsTheInitialValues) {
    EXPECT_EQ(Text(ids::kSamplesPerPixel), "1024");
    EXPECT_EQ(Text(ids::kDeviceName), "Merrow Output 1 B1");
    EXPECT_EQ(Text(ids::kSample), "");
    EXPECT_EQ(Text(ids::kSampleRate), "8000");
    EXPECT_EQ(Text(ids::kAnalysisDigit), "12");
    EXPECT_EQ(Text(ids::kLowFrequency), "75");
    EXPECT_EQ(Text(ids::kLowPassFilterSize), "63");
    EXPECT_EQ(Text(ids::kPowerRecalcRate), "100");
    EXPECT_EQ(Text(ids::kThreshold), "65");
    // Worked: 2^12 = 4096 samples at 8000 Hz last 4096 / 8000 s = 512 ms, printed with two
    // decimals after a line break.
    EXPECT_EQ(LabelText(ids::kIntervalLabel), "Analysis interval: 2^12 samples =>\n512.00 ms");
    EXPECT_EQ(LabelText(ids::kRecalcLabel), "On every 100 analysis interval");
    EXPECT_EQ(Trackbar()->value(), 65);
    EXPECT_EQ(Trackbar()->minimum(), 0);
    EXPECT_EQ(Trackbar()->maximum(), 100);
    EXPECT_EQ(m_dlg->Preview()->Threshold(), 65u);
    EXPECT_TRUE(qobject_cast<QCheckBox*>(m_dlg->Control(ids::kWriteLogFile))->isChecked());
    // Start and Stop both begin disabled, while Read Settings is available at once.
    EXPECT_FALSE(Enabled(ids::kStart));
    EXPECT_FALSE(Enabled(ids::kStop));
    EXPECT_TRUE(Enabled(ids::kReadSettings));
    // The default log file sits in the running executable's folder, and the same path is held in
    // the dialog member as a narrow string.
    const QString expectedLog = QCoreApplication::applicationDirPath() + "/logfile.log";
    EXPECT_EQ(Text(ids::kLogFile), expectedLog);
    EXPECT_EQ(m_dlg->m_logFilePath, expectedLog.toStdString());
    EXPECT_TRUE(m_dlg->m_messages.empty());
}

// One row of the leave table. It gives which edit is left and with what text, the sample rate and
// low frequency to start from, and the seven numeric fields expected afterwards.
struct LeaveCase {
    const char* name;
    int id;                // edit left
    const char* typed;     // its text
    int sampleRateBefore;  // set first (field and edit)
    int lowFrequencyBefore;
    // expected field values afterwards
    int samplesPerPixel, sampleRate, analysisDigit, lowFrequency, lowPassFilterSize,
        powerRecalcRate, threshold;
};

// Combines the dialog fixture with the leave table as its parameter source.
class LeavingAnEdit : public DialogTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeavingAnEdit, CorrectsTheFieldAndShowsIt) {
    const LeaveCase& c = GetParam();
    // Both fields are set first and pushed into the controls, so the edits show the chosen start
    // values before one of them is changed.
    m_dlg->m_fields.sampleRate = c.sampleRateBefore;
    m_dlg->m_fields.lowFrequency = c.lowFrequencyBefore;
    m_dlg->FieldsToControls();
    Leave(c.id, QString::fromUtf8(c.typed));
    EXPECT_EQ(m_dlg->m_fields.samplesPerPixel, c.samplesPerPixel);
    EXPECT_EQ(m_dlg->m_fields.sampleRate, c.sampleRate);
    EXPECT_EQ(m_dlg->m_fields.analysisDigit, c.analysisDigit);
    EXPECT_EQ(m_dlg->m_fields.lowFrequency, c.lowFrequency);
    EXPECT_EQ(m_dlg->m_fields.lowPassFilterSize, c.lowPassFilterSize);
    EXPECT_EQ(m_dlg->m_fields.powerRecalcRate, c.powerRecalcRate);
    EXPECT_EQ(m_dlg->m_fields.threshold, c.threshold);
    // The controls show the fields (an edit that needed no correction keeps its text).
    EXPECT_EQ(std::atoi(Text(ids::kSamplesPerPixel).toStdString().c_str()), c.samplesPerPixel);
    EXPECT_EQ(std::atoi(Text(ids::kSampleRate).toStdString().c_str()), c.sampleRate);
    EXPECT_EQ(std::atoi(Text(ids::kAnalysisDigit).toStdString().c_str()), c.analysisDigit);
    EXPECT_EQ(std::atoi(Text(ids::kLowFrequency).toStdString().c_str()), c.lowFrequency);
    EXPECT_EQ(std::atoi(Text(ids::kLowPassFilterSize).toStdString().c_str()), c.lowPassFilterSize);
    EXPECT_EQ(std::atoi(Text(ids::kPowerRecalcRate).toStdString().c_str()), c.powerRecalcRate);
    EXPECT_EQ(std::atoi(Text(ids::kThreshold).toStdString().c_str()), c.threshold);
    // The trackbar follows the field, held to its 0 .. 100 range.
    EXPECT_EQ(Trackbar()->value(), std::clamp(m_dlg->m_fields.threshold, 0, 100));
    EXPECT_TRUE(m_dlg->m_messages.empty());
}

// The rows encode the correction rules. Samples per pixel of 50 or 0 becomes 100. The sample rate
// 0 becomes 1. The low frequency is capped at half the sample rate with integer division: 100
// gives 50, 149 gives 74, 1 gives 0 and 8000 gives 4000. A negative low frequency becomes 0. A
// digit, filter size or recalc rate of 0 becomes 1. The threshold is held to 0 .. 100.
INSTANTIATE_TEST_SUITE_P(
    Table, LeavingAnEdit,
    ::testing::Values(
        LeaveCase{"SamplesPerPixel50", ids::kSamplesPerPixel, "50", 8000, 75, 100, 8000, 12, 75, 63,
                  100, 65},
        LeaveCase{"SamplesPerPixel0", ids::kSamplesPerPixel, "0", 8000, 75, 100, 8000, 12, 75, 63,
                  100, 65},
        LeaveCase{"SamplesPerPixelHuge", ids::kSamplesPerPixel, "5000000", 8000, 75, 5000000, 8000,
                  12, 75, 63, 100, 65},
        LeaveCase{"SampleRate100", ids::kSampleRate, "100", 8000, 75, 1024, 100, 12, 50, 63, 100,
                  65},
        LeaveCase{"SampleRate0", ids::kSampleRate, "0", 8000, 75, 1024, 1, 12, 0, 63, 100, 65},
        LeaveCase{"SampleRateOdd", ids::kSampleRate, "149", 8000, 75, 1024, 149, 12, 74, 63, 100,
                  65},
        LeaveCase{"LowFrequency5000", ids::kLowFrequency, "5000", 8000, 75, 1024, 8000, 12, 4000,
                  63, 100, 65},
        LeaveCase{"LowFrequency4000", ids::kLowFrequency, "4000", 8000, 75, 1024, 8000, 12, 4000,
                  63, 100, 65},
        LeaveCase{"LowFrequencyNegative", ids::kLowFrequency, "-3", 8000, 75, 1024, 8000, 12, 0, 63,
                  100, 65},
        LeaveCase{"AnalysisDigit0", ids::kAnalysisDigit, "0", 8000, 75, 1024, 8000, 1, 75, 63, 100,
                  65},
        LeaveCase{"LowPassFilterSize0", ids::kLowPassFilterSize, "0", 8000, 75, 1024, 8000, 12, 75,
                  1, 100, 65},
        LeaveCase{"PowerRecalcRate0", ids::kPowerRecalcRate, "0", 8000, 75, 1024, 8000, 12, 75, 63,
                  1, 65},
        LeaveCase{"Threshold150", ids::kThreshold, "150", 8000, 75, 1024, 8000, 12, 75, 63, 100,
                  100},
        LeaveCase{"ThresholdNegative", ids::kThreshold, "-5", 8000, 75, 1024, 8000, 12, 75, 63, 100,
                  0},
        LeaveCase{"Threshold0", ids::kThreshold, "0", 8000, 75, 1024, 8000, 12, 75, 63, 100, 0},
        // Leading blanks and trailing characters: the number in front counts.
        LeaveCase{"ThresholdWithTail", ids::kThreshold, "  42abc", 8000, 75, 1024, 8000, 12, 75, 63,
                  100, 42},
        LeaveCase{"ThresholdPlusSign", ids::kThreshold, "+42", 8000, 75, 1024, 8000, 12, 75, 63,
                  100, 42},
        // Beyond 32 bits the value saturates, then the field's rule applies.
        LeaveCase{"ThresholdOverflow", ids::kThreshold, "99999999999", 8000, 75, 1024, 8000, 12, 75,
                  63, 100, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, OnlyTheFirst63CharactersOfANumberAreRead) {
    // 62 zeros, then "75": the 63rd character is the "7".
    m_dlg->Edit(ids::kThreshold)->setText(QString(62, QLatin1Char('0')) + "75");
    // The text is 64 characters long. Reading stops after 63, which leaves 62 zeros and the 7, so
    // the exchange succeeds with 7 rather than 75.
    EXPECT_TRUE(m_dlg->ControlsToFields());
    EXPECT_EQ(m_dlg->m_fields.threshold, 7);
}

TEST_F(DialogTest, LeavingTheDigitEditUpdatesTheIntervalLabel) {
    Leave(ids::kAnalysisDigit, "0");
    // The digit 0 is first corrected to 1, so 2^1 = 2 samples at 8000 Hz give 0.25 ms.
    EXPECT_EQ(LabelText(ids::kIntervalLabel), "Analysis interval: 2^1 samples =>\n0.25 ms");
    Leave(ids::kAnalysisDigit, "12");
    EXPECT_EQ(LabelText(ids::kIntervalLabel), "Analysis interval: 2^12 samples =>\n512.00 ms");
    Leave(ids::kSampleRate, "44100");
    // 4096 samples at 44100 Hz last 92.879... ms, shown rounded to 92.88.
    EXPECT_EQ(LabelText(ids::kIntervalLabel), "Analysis interval: 2^12 samples =>\n92.88 ms");
    Leave(ids::kAnalysisDigit, "31");
    // The rate of 44100 from the line above still holds: 2147483648 / 44100 s is 48695.774... s,
    // that is 48695774.33 ms.
    EXPECT_EQ(LabelText(ids::kIntervalLabel), "Analysis interval: 2^31 samples =>\n48695774.33 ms");
    // 2^32 and beyond do not fit 32 bits: no length is claimed.
    Leave(ids::kAnalysisDigit, "32");
    EXPECT_EQ(LabelText(ids::kIntervalLabel), "Analysis interval: 2^32 samples =>\ntoo long");
    Leave(ids::kPowerRecalcRate, "7");
    EXPECT_EQ(LabelText(ids::kRecalcLabel), "On every 7 analysis interval");
}

TEST_F(DialogTest, ThresholdEditMovesTrackbarAndPreview) {
    // 150 is clamped to 100 before it reaches the trackbar and preview, so neither receives a
    // value outside its range.
    Leave(ids::kThreshold, "150");
    EXPECT_EQ(Trackbar()->value(), 100);
    EXPECT_EQ(m_dlg->Preview()->Threshold(), 100u);
    Leave(ids::kThreshold, "30");
    EXPECT_EQ(Trackbar()->value(), 30);
    EXPECT_EQ(m_dlg->Preview()->Threshold(), 30u);
}

TEST_F(DialogTest, TextWithoutAnIntegerIsAnsweredAndStopsTheExchange) {
    // The dialog is shown and made active so that the focus move and text selection done on a
    // failed read can be observed.
    m_dlg->show();
    QApplication::setActiveWindow(m_dlg.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
    m_dlg->Edit(ids::kSamplesPerPixel)->setText("2048");
    m_dlg->Edit(ids::kLowFrequency)->setText("x5");  // read third
    m_dlg->Edit(ids::kThreshold)->setText("40");     // read after it: must stay unread
    m_dlg->Edit(ids::kDeviceName)->setText("changed");
    // Reading stops at the first text without an integer. Fields read before it are stored, while
    // the threshold and device name read later keep their old values. The exchange returns false
    // and shows a single message.
    EXPECT_FALSE(m_dlg->ControlsToFields());
    ASSERT_EQ(m_dlg->m_messages.size(), 1u);
    EXPECT_EQ(m_dlg->m_messages[0].text, "Please enter an integer.");
    EXPECT_EQ(m_dlg->m_fields.samplesPerPixel, 2048);  // read before the bad one
    EXPECT_EQ(m_dlg->m_fields.threshold, 65);          // not read
    EXPECT_EQ(m_dlg->m_fields.deviceName, "Merrow Output 1 B1");
    // The failing edit receives focus with its whole text selected, ready to be typed over.
    EXPECT_EQ(QApplication::focusWidget(), m_dlg->Edit(ids::kLowFrequency));
    EXPECT_EQ(m_dlg->Edit(ids::kLowFrequency)->selectedText(), "x5");
    m_dlg->Edit(ids::kLowFrequency)->setText("12");
    m_dlg->Edit(ids::kLowFrequency)->selectAll();
    // With the bad text replaced, the same exchange reads past it and picks up the threshold typed
    // earlier.
    EXPECT_TRUE(m_dlg->ControlsToFields());
    EXPECT_EQ(m_dlg->m_fields.threshold, 40);
    // An empty text, a lone sign, a letter after a leading blank and plain letters each count as
    // no integer. Each one gives one message and leaves the field as it was.
    for (const char* bad : {"", "-", "+", " x1", "abc"}) {
        m_dlg->m_messages.clear();
        Leave(ids::kPowerRecalcRate, bad);
        EXPECT_EQ(m_dlg->m_messages.size(), 1u) << bad;
        EXPECT_EQ(m_dlg->m_fields.powerRecalcRate, 100) << bad;  // unchanged
    }
}

TEST_F(DialogTest, DigitsOnlyEditsStillLetAnEmptyTextThrough) {
    // The digits-only validator must accept an empty text, otherwise the operator could not clear
    // the edit completely while typing.
    const QValidator* v = m_dlg->Edit(ids::kSampleRate)->validator();
    QString text;
    int pos = 0;
    text = "";
    EXPECT_EQ(v->validate(text, pos), QValidator::Acceptable);
    text = "123";
    EXPECT_EQ(v->validate(text, pos), QValidator::Acceptable);
    text = "12a";
    EXPECT_EQ(v->validate(text, pos), QValidator::Invalid);
}

TEST_F(DialogTest, LeavingAnEditByFocusRunsItsValidation) {
    m_dlg->show();
    QApplication::setActiveWindow(m_dlg.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
    QLineEdit* spp = m_dlg->Edit(ids::kSamplesPerPixel);
    // Real focus moves are used here. processEvents delivers the focus-out to the
    // samples-per-pixel edit, whose check raises 50 to 100 in both the field and the text.
    spp->setFocus();
    spp->setText("50");
    m_dlg->Edit(ids::kSampleRate)->setFocus();  // leave it
    QCoreApplication::processEvents();
    EXPECT_EQ(m_dlg->m_fields.samplesPerPixel, 100);
    EXPECT_EQ(spp->text(), "100");
}

TEST_F(DialogTest, ThresholdTypedThenTrackbarUsedChecksTheEditFirst) {
    m_dlg->show();
    QApplication::setActiveWindow(m_dlg.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
    QLineEdit* threshold = m_dlg->Edit(ids::kThreshold);
    threshold->setFocus();
    threshold->setText("30");
    Trackbar()->setFocus();  // the edit is left, its check still pending
    // The pending check of the threshold edit runs first and stores 30. The page step then adds
    // 10, giving 40 in the field, trackbar and edit.
    Trackbar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(m_dlg->m_fields.threshold, 40);
    EXPECT_EQ(Trackbar()->value(), 40);
    EXPECT_EQ(threshold->text(), "40");
}

struct SliderCase {
    const char* name;
    int start;
    QAbstractSlider::SliderAction action;
    int expected;
};

// Fixture pairing the dialog with a table of slider actions.
class TrackbarAction : public DialogTest, public ::testing::WithParamInterface<SliderCase> {};

// The keys step as a trackbar's do: Up and Page Up toward the minimum.
TEST_F(DialogTest, TrackbarKeysStepLikeATrackbar) {
    const struct {
        Qt::Key key;
        int expected;
    } cases[] = {{Qt::Key_Left, 64}, {Qt::Key_Up, 64},     {Qt::Key_Right, 66},
                 {Qt::Key_Down, 66}, {Qt::Key_PageUp, 55}, {Qt::Key_PageDown, 75},
                 {Qt::Key_Home, 0},  {Qt::Key_End, 100}};
    // The value is reset to 65 before each key, so every expectation starts from the same point.
    // Arrows step by 1, page keys by 10, and Home and End jump to the ends; the field follows each
    // key.
    for (const auto& c : cases) {
        Trackbar()->setValue(65);
        QTest::keyClick(Trackbar(), c.key);
        EXPECT_EQ(Trackbar()->value(), c.expected) << c.key;
        EXPECT_EQ(m_dlg->m_fields.threshold, c.expected) << c.key;
    }
}

TEST_P(TrackbarAction, SetsThresholdEditAndPreview) {
    // The field, edit and trackbar are all set to the start value, so the action steps from a
    // consistent state.
    m_dlg->m_fields.threshold = GetParam().start;
    m_dlg->FieldsToControls();
    Trackbar()->setValue(GetParam().start);
    Trackbar()->triggerAction(GetParam().action);
    EXPECT_EQ(Trackbar()->value(), GetParam().expected);
    EXPECT_EQ(m_dlg->m_fields.threshold, GetParam().expected);
    EXPECT_EQ(Text(ids::kThreshold).toInt(), GetParam().expected);
    EXPECT_EQ(m_dlg->Preview()->Threshold(), static_cast<unsigned>(GetParam().expected));
}

// Page steps move by 10 and line steps by 1, clamped to 0 .. 100. For example, 95 plus 10 stops at
// 100, and 0 minus 1 stays 0.
INSTANTIATE_TEST_SUITE_P(
    Rules, TrackbarAction,
    ::testing::Values(SliderCase{"LineDown", 65, QAbstractSlider::SliderSingleStepAdd, 66},
                      SliderCase{"LineUp", 65, QAbstractSlider::SliderSingleStepSub, 64},
                      SliderCase{"PageDown", 65, QAbstractSlider::SliderPageStepAdd, 75},
                      SliderCase{"PageUp", 65, QAbstractSlider::SliderPageStepSub, 55},
                      SliderCase{"PageDownClamped", 95, QAbstractSlider::SliderPageStepAdd, 100},
                      SliderCase{"LineUpClamped", 0, QAbstractSlider::SliderSingleStepSub, 0},
                      SliderCase{"Top", 65, QAbstractSlider::SliderToMinimum, 0},
                      SliderCase{"Bottom", 65, QAbstractSlider::SliderToMaximum, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, DraggingTheThumbTakesItsPosition) {
    // With the slider held down, setSliderPosition reports a move action, the same path a mouse
    // drag takes. The field and edit follow the thumb to 23.
    Trackbar()->setSliderDown(true);
    Trackbar()->setSliderPosition(23);  // emits the move action while tracking
    Trackbar()->setSliderDown(false);
    EXPECT_EQ(m_dlg->m_fields.threshold, 23);
    EXPECT_EQ(Text(ids::kThreshold), "23");
}

TEST_F(DialogTest, ResizingKeepsTheMinimumAndGrowsThePreview) {
    m_dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg.get()));
    // The size at first show becomes the minimum. All growth goes to the preview, whose top-left
    // stays at its template position, and a size below the start is refused.
    const QSize start = m_dlg->size();
    const QSize preview = m_dlg->Preview()->size();
    EXPECT_EQ(m_dlg->minimumSize(), start);
    m_dlg->resize(start + QSize(100, 50));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_dlg->Preview()->size(), preview + QSize(100, 50));
    const CDialogUnits& units = m_dlg->Units();
    EXPECT_EQ(m_dlg->Preview()->pos(), units.ToPixels(7, 140, 426, 123).topLeft());  // not moved
    m_dlg->resize(start - QSize(50, 50));  // refused below the starting size
    QCoreApplication::processEvents();
    EXPECT_EQ(m_dlg->size(), start);
    EXPECT_EQ(m_dlg->Preview()->size(), preview);
}

TEST_F(DialogTest, EnterDoesNothingEscapeEndsTheDialog) {
    m_dlg->show();
    QApplication::setActiveWindow(m_dlg.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
    m_dlg->Edit(ids::kSampleRate)->setFocus();
    // Return and F1 are swallowed: the dialog stays open and its result is still Rejected.
    QTest::keyClick(m_dlg->Edit(ids::kSampleRate), Qt::Key_Return);
    QTest::keyClick(m_dlg->Edit(ids::kSampleRate), Qt::Key_F1);
    EXPECT_TRUE(m_dlg->isVisible());
    EXPECT_EQ(m_dlg->result(), QDialog::Rejected);  // nothing accepted
    // Even an explicit accept leaves the dialog open; Escape is what ends it.
    m_dlg->accept();
    EXPECT_TRUE(m_dlg->isVisible());
    QTest::keyClick(m_dlg->Edit(ids::kSampleRate), Qt::Key_Escape);
    EXPECT_FALSE(m_dlg->isVisible());
}

// A parameter of 0 targets the dialog itself, and any other value targets the control with that
// id.
class ContextMenu : public DialogTest, public ::testing::WithParamInterface<int> {};

// Right click or Shift+F10 on the dialog (id 0) or in an edit: the About entry is there.
TEST_P(ContextMenu, OffersTheAboutBox) {
    m_dlg->show();
    QApplication::setActiveWindow(m_dlg.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
    QWidget* target =
        GetParam() == 0 ? static_cast<QWidget*>(m_dlg.get()) : m_dlg->Control(GetParam());
    bool sawItem = false;
    // The menu is modal: pick its item from inside its own loop.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        for (QAction* a : menu->actions()) {
            if (a->text() == QStringLiteral("&About Brimlock...")) {
                sawItem = true;
                menu->setActiveAction(a);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        // Closing a menu that lacks the entry ends its loop, so the test does not hang.
        menu->close();
    });
    // A keyboard-reason event stands for Shift+F10 and is delivered synchronously to the target.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                            target->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(target, &event);
    EXPECT_TRUE(sawItem);
    // Choosing the entry opens the about box exactly once, counted by the test dialog.
    EXPECT_EQ(m_dlg->m_aboutBoxes, 1);
}

INSTANTIATE_TEST_SUITE_P(Places, ContextMenu,
                         ::testing::Values(0, ids::kSampleRate, ids::kDeviceName));

}  // namespace
