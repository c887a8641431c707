#pragma once
// Two small buttons that fill the read-only device and sample fields without the
// settings file: one lists the capture system's devices in a menu, the other opens a
// file dialog for a WAVE file. They sit left of the "Device name:" and "Sample:"
// labels, in space the dialog template leaves free, and follow the template's
// controls in the tab order.
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class CDialogUnits;
class QMenu;
class QToolButton;
class QWidget;

class CInputPickers : public QObject {
    Q_OBJECT
public:
    // Where the buttons go, in dialog units (x, y, width, height).
    static constexpr int kDevicePlace[4] = {7, 40, 13, 14};
    static constexpr int kSamplePlace[4] = {7, 55, 13, 14};

    // Makes the buttons on dialog, placed with units, after tabAfter in the tab order.
    CInputPickers(QWidget* dialog, const CDialogUnits& units, QWidget* tabAfter);

    // Asked when the device list opens: the devices, and the one the field names.
    std::function<std::vector<std::string>()> deviceNames;
    std::function<std::string()> currentDevice;
    // Called with the device chosen from the list.
    std::function<void(const std::string& device)> onDevicePicked;
    // Called when the sample button is pressed.
    std::function<void()> onBrowseSample;

    void SetEnabled(bool enabled);
    QToolButton* DeviceButton() const { return m_deviceButton; }
    QToolButton* SampleButton() const { return m_sampleButton; }

    // Fills menu with one entry per device (the current one checked), or a disabled
    // "No capture devices" entry; choosing an entry calls onDevicePicked.
    void FillDeviceMenu(QMenu* menu);

private:
    // Shows the device list under its button and waits for a choice.
    void ShowDeviceMenu();

    QToolButton* m_deviceButton;
    QToolButton* m_sampleButton;
};
