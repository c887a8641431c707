/*
 * Holds the main dialog's controls and its tab order as two static tables, each built on first
 * call and handed out as a span over that storage, so callers read them without copying and the
 * views stay valid for the program's life. Each item row gives an id, a kind, initial text and a
 * rectangle in dialog units for the dialog to turn into pixels. The ids are those of dialog_ids.
 * The unaddressed labels (id -1) and the preview have no place in the tab order.
 */
#include "ui/dialog_template.h"

#include <array>

using K = DialogItemKind;

std::span<const DialogItem> MainDialogItems() {
    // std::to_array deduces the length from the list, so a row can be added or removed here
    // without touching a count; the static local is built once, thread-safely, on the first call.
    static const auto items = std::to_array<DialogItem>({
        {1000, K::PushButton, "Read Settings", 7, 7, 66, 14},
        {1019, K::PushButton, "Write Settings", 82, 7, 66, 14},
        {-1, K::LabelRight, "Samples per pixel:", 7, 28, 59, 8},
        {1001, K::Edit, "", 70, 25, 44, 14},
        {-1, K::LabelRight, "Device name:", 22, 43, 44, 8},
        {1005, K::ReadOnlyEdit, "", 70, 40, 107, 14},
        {-1, K::LabelRight, "Sample:", 40, 58, 26, 8},
        {1006, K::ReadOnlyEdit, "", 70, 55, 107, 14},
        {-1, K::LabelRight, "Sample rate:", 24, 73, 42, 8},
        {1007, K::Edit, "", 70, 70, 61, 14},
        {-1, K::LabelRight, "Hz", 134, 73, 9, 8},
        {-1, K::LabelRight, "Analysis digit:", 21, 88, 45, 8},
        {1008, K::Edit, "", 70, 85, 39, 14},
        {1014, K::LabelLeft, "Analysis interval: 2^N samples =>\nM ms", 70, 100, 175, 19},
        {-1, K::LabelLeft, "Log file:", 218, 9, 26, 8},
        {1016, K::ReadOnlyEdit, "", 248, 7, 131, 14},
        {1017, K::PushButton, "Browse...", 383, 7, 50, 14},
        {1018, K::CheckBox, "Write log file", 248, 25, 56, 10},
        {-1, K::LabelRight, "Low frequency:", 193, 40, 51, 8},
        {1009, K::Edit, "", 248, 40, 57, 14},
        {-1, K::LabelRight, "Hz", 307, 43, 9, 8},
        {-1, K::LabelRight, "Low pass filter size:", 180, 55, 64, 8},
        {1010, K::Edit, "", 248, 55, 57, 14},
        {-1, K::LabelRight, "Samples", 307, 58, 27, 8},
        {-1, K::LabelRight, "Power recalc rate:", 184, 70, 60, 8},
        {1011, K::Edit, "", 248, 70, 57, 14},
        {1015, K::LabelLeft, "On every N analysis interval", 307, 73, 126, 8},
        {-1, K::LabelRight, "Threshold:", 209, 85, 35, 8},
        {1012, K::Edit, "", 248, 85, 57, 14},
        {-1, K::LabelRight, "%", 307, 88, 8, 8},
        {1013, K::Trackbar, "", 241, 100, 71, 15},
        {1002, K::PushButton, "Start", 7, 122, 50, 14},
        {1003, K::PushButton, "Stop", 60, 122, 50, 14},
        {1004, K::Preview, "", 7, 140, 426, 123},
    });
    return items;
}

std::span<const int> MainDialogTabOrder() {
    // Seventeen ids: every addressed control except the preview (1004) and the two text labels
    // 1014 and 1015. Start and Stop follow the trackbar rather than sitting in id order.
    static const std::array order{1000, 1001, 1005, 1006, 1007, 1008, 1009, 1010, 1011,
                                  1012, 1013, 1002, 1003, 1016, 1017, 1018, 1019};
    return order;
}
