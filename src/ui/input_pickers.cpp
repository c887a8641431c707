/*
 * Places the device and sample buttons on the dialog and turns their clicks into the std::function
 * hooks the owner sets. The sample button calls onBrowseSample. The device button opens a menu,
 * filled anew on each opening from deviceNames and currentDevice, whose entries call
 * onDevicePicked. A hook left empty makes its click do nothing, and an empty device list shows the
 * disabled entry. Both buttons and this object are parented to the dialog.
 */
#include "ui/input_pickers.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include "ui/dialog_units.h"

namespace {

QToolButton* MakeButton(QWidget* dialog, const CDialogUnits& units, const int (&place)[4]) {
    auto* button = new QToolButton(dialog);
    // The place arrays are x, y, width and height in dialog units, so the buttons scale with the
    // dialog's font.
    button->setGeometry(units.ToPixels(place[0], place[1], place[2], place[3]));
    // Tab reaches it; a click does not take the focus from the field being edited.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

}  // namespace

CInputPickers::CInputPickers(QWidget* dialog, const CDialogUnits& units, QWidget* tabAfter)
    : QObject(dialog),
      m_deviceButton(MakeButton(dialog, units, kDevicePlace)),
      m_sampleButton(MakeButton(dialog, units, kSamplePlace)) {
    m_deviceButton->setObjectName(QStringLiteral("devicePicker"));
    m_deviceButton->setArrowType(Qt::DownArrow);
    m_deviceButton->setToolTip(QStringLiteral("Pick the capture device"));
    m_deviceButton->setAccessibleName(QStringLiteral("Capture devices"));
    m_sampleButton->setObjectName(QStringLiteral("sampleBrowse"));
    m_sampleButton->setText(QStringLiteral("..."));
    m_sampleButton->setToolTip(QStringLiteral("Browse for the sample (a WAVE file)"));
    m_sampleButton->setAccessibleName(QStringLiteral("Browse for the sample"));
    // Chains tabAfter, then the device button, then the sample button.
    QWidget::setTabOrder(tabAfter, m_deviceButton);
    QWidget::setTabOrder(m_deviceButton, m_sampleButton);
    connect(m_deviceButton, &QToolButton::clicked, this, &CInputPickers::ShowDeviceMenu);
    connect(m_sampleButton, &QToolButton::clicked, this, [this] {
        if (onBrowseSample) onBrowseSample();
    });
}

void CInputPickers::SetEnabled(bool enabled) {
    m_deviceButton->setEnabled(enabled);
    m_sampleButton->setEnabled(enabled);
}

void CInputPickers::FillDeviceMenu(QMenu* menu) {
    // Both lists are asked for each time the menu opens, so the entries reflect the devices at
    // that moment.
    const std::vector<std::string> names = deviceNames ? deviceNames() : std::vector<std::string>{};
    const std::string current = currentDevice ? currentDevice() : std::string();
    if (names.empty()) {
        menu->addAction(QStringLiteral("No capture devices"))->setEnabled(false);
        return;
    }
    for (const std::string& name : names) {
        // '&' would mark a shortcut letter in a menu entry: doubled, it shows as itself.
        QString text = QString::fromStdString(name);
        // The check mark compares the raw name, not this escaped text, so a name holding '&' is
        // still found.
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(name == current);
        // name is captured by value, so each entry keeps its own device after the loop moves on.
        connect(action, &QAction::triggered, this, [this, name] {
            if (onDevicePicked) onDevicePicked(name);
        });
    }
}

void CInputPickers::ShowDeviceMenu() {
    QMenu menu(m_deviceButton);
    FillDeviceMenu(&menu);
    // The menu lives on the stack: exec blocks until a choice or dismissal, and the menu and its
    // actions go when this returns. It opens at the button's lower-left corner.
    menu.exec(m_deviceButton->mapToGlobal(QPoint(0, m_deviceButton->height())));
}
