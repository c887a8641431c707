#pragma once
// The main dialog's template: every control with its id, kind, text and place in
// dialog units, and the tab order. The dialog builds its widgets from this table.
#include <cstddef>
#include <span>

enum class DialogItemKind {
    PushButton,
    Edit,  // digits only (the field exchange still checks what arrives)
    ReadOnlyEdit,
    LabelRight,  // static text, right-aligned
    LabelLeft,   // static text, left-aligned (may hold a line break)
    CheckBox,
    Trackbar,  // horizontal, no tick marks
    Preview,   // the correlation preview, sunken edge
};

struct DialogItem {
    int id;  // control id; -1 for labels nobody addresses
    DialogItemKind kind;
    const char* text;  // initial text (UTF-8), "" for none
    int x, y;          // position in dialog units
    int cx, cy;        // size in dialog units
};

namespace dialog_ids {
inline constexpr int kReadSettings = 1000;
inline constexpr int kSamplesPerPixel = 1001;
inline constexpr int kStart = 1002;
inline constexpr int kStop = 1003;
inline constexpr int kPreview = 1004;
inline constexpr int kDeviceName = 1005;
inline constexpr int kSample = 1006;
inline constexpr int kSampleRate = 1007;
inline constexpr int kAnalysisDigit = 1008;
inline constexpr int kLowFrequency = 1009;
inline constexpr int kLowPassFilterSize = 1010;
inline constexpr int kPowerRecalcRate = 1011;
inline constexpr int kThreshold = 1012;
inline constexpr int kTrackbar = 1013;
inline constexpr int kIntervalLabel = 1014;
inline constexpr int kRecalcLabel = 1015;
inline constexpr int kLogFile = 1016;
inline constexpr int kBrowse = 1017;
inline constexpr int kWriteLogFile = 1018;
inline constexpr int kWriteSettings = 1019;
}  // namespace dialog_ids

// Size of the dialog's client area in dialog units.
inline constexpr int kDialogWidthDu = 440;
inline constexpr int kDialogHeightDu = 270;

// Every control of the template, in template order.
std::span<const DialogItem> MainDialogItems();

// Ids of the controls that take the focus with Tab, in that order.
std::span<const int> MainDialogTabOrder();
