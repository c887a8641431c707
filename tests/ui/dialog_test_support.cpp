/*
 * Supplies the test-side pieces for driving the real dialog: a subclass whose message boxes and
 * file choosers record their calls and answer from preset members, a shell whose About hook only
 * counts, and helpers for the simulated capture system, files, a sweep, environment variables and
 * registry text. A test sets the m_next* members before the action that opens the matching
 * chooser, then reads the recorded counts, folders and messages afterwards.
 */
#include "dialog_test_support.h"

#include <unistd.h>

#include <QLineEdit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>

#include "workflow/app_strings.h"

namespace ui_test {

namespace {

// The lambda holds the counter's address, so every About request adds one to it instead of opening
// a box.
DialogShell TestShell(int* aboutCount) {
    DialogShell shell;
    shell.loadString = LoadAppString;
    shell.showAbout = [aboutCount](QWidget*) { ++*aboutCount; };
    return shell;
}

}  // namespace

CTestDialog::CTestDialog(std::shared_ptr<ICaptureSystem> system)
    : CSondrelDlg(std::move(system), TestShell(&m_aboutBoxes)) {}

// qobject_cast yields null when the control with that id is not a QLineEdit.
QLineEdit* CTestDialog::Edit(int id) const {
    return qobject_cast<QLineEdit*>(Control(id));
}

void CTestDialog::ShowMessage(const QString& caption, const QString& text, QMessageBox::Icon icon) {
    // Records the box instead of showing it, so tests can check caption, text and icon in the
    // order they came.
    m_messages.push_back({caption, text, icon});
}

std::optional<QString> CTestDialog::ChooseLogFile(const QString& proposedName,
                                                  const QString& folder) {
    // Counts the call and keeps its arguments before answering; an m_nextLogFile left unset
    // answers with an empty optional.
    ++m_fileDialogs;
    m_proposedName = proposedName;
    m_proposedFolder = folder;
    return m_nextLogFile;
}

std::optional<QString> CTestDialog::ChooseSampleFile(const QString& folder) {
    ++m_sampleDialogs;
    m_sampleFolder = folder;
    return m_nextSampleFile;
}

// This chooser and the ones below only answer their preset value; their arguments are not
// recorded.
std::optional<QString> CTestDialog::ChooseRecordingFile(const QString& /*folder*/) {
    return m_nextRecording;
}

std::optional<QString> CTestDialog::ChooseEventsFile(const QString& /*proposedName*/) {
    return m_nextEventsFile;
}

std::optional<QString> CTestDialog::ChooseClipFolder(const QString& /*folder*/) {
    return m_nextClipFolder;
}

std::optional<QString> CTestDialog::ChooseLabelsFile(const QString& /*folder*/) {
    return m_nextLabelsFile;
}

std::shared_ptr<CSimulatedCaptureSystem> MakeSimulatedSystem() {
    return std::make_shared<CSimulatedCaptureSystem>(
        std::vector<SimulatedDevice>{{"sim0", "Sim Mic"}});
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::int16_t> MakeSweep(unsigned rate, double seconds, double f0, double f1) {
    // Truncates toward zero: 0.75 s at 8000 Hz gives 6000 samples.
    const auto count = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> samples(count);
    double phase = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        // The frequency rises linearly and reaches f1 only in the limit; from 400 to 2400 Hz over
        // 6000 samples, sample 3000 is at 1400 Hz.
        const double f = f0 + (f1 - f0) * static_cast<double>(i) / static_cast<double>(count);
        // Accumulating the phase keeps the wave continuous while its frequency changes.
        phase += 2.0 * std::numbers::pi * f / rate;
        // An amplitude of 16000 stays below the int16 limit of 32767.
        samples[i] = static_cast<std::int16_t>(std::lround(16000.0 * std::sin(phase)));
    }
    return samples;
}

CScopedEnvironment::CScopedEnvironment(const char* name, const std::string& value) : m_name(name) {
    // Only a variable that exists is saved, so the destructor can tell restoring from removing.
    if (const char* old = std::getenv(name)) m_old = old;
    ::setenv(name, value.c_str(), 1);
}

CScopedEnvironment::~CScopedEnvironment() {
    // An empty m_old means the variable did not exist before, so it is removed rather than set to
    // an empty value.
    if (m_old) {
        ::setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

std::string WaveRegistryText(const std::string& deviceName, const std::string& samplePath,
                             const std::string& extraBaseValues) {
    std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave]\r\n"
        "\"TriggersCount\"=\"1\"\r\n";
    // Extra values land under the base key, after the count and before the device subkey.
    text += extraBaseValues;
    text +=
        "\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\Pelmora\\Wave\\0]\r\n"
        "\"DeviceName\"=\"" +
        deviceName +
        "\"\r\n"
        "\"SamplesCount\"=\"1\"\r\n"
        "\"Sample0\"=\"" +
        samplePath + "\"\r\n\r\n";
    return text;
}

}  // namespace ui_test
