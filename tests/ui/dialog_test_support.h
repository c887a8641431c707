#pragma once
// Helpers for driving the real main dialog in tests: a dialog whose message boxes
// and file dialog are recorded instead of shown, a temporary folder, file reading and
// writing, and a sweep for references made by the test itself (WAV files are written
// with wavtest, support/wav_builder.h).
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/sim/simulated_capture_system.h"
#include "support/wav_builder.h"
#include "ui/sondrel_dlg.h"

namespace ui_test {

struct ShownMessage {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
};

// The dialog with the program's real string table and About hook, over the given
// capture system. Message boxes are recorded; the file dialogs answer `nextLogFile` and
// `nextSampleFile`.
class CTestDialog : public CSondrelDlg {
public:
    explicit CTestDialog(std::shared_ptr<ICaptureSystem> system);

    std::vector<ShownMessage> m_messages;
    std::optional<QString> m_nextLogFile;  // what the file dialog answers
    QString m_proposedName;                // what the dialog proposed last
    QString m_proposedFolder;
    int m_fileDialogs = 0;
    std::optional<QString> m_nextSampleFile;  // what the sample's file dialog answers
    QString m_sampleFolder;                   // the folder it was opened in
    int m_sampleDialogs = 0;
    int m_aboutBoxes = 0;
    std::optional<QString> m_nextRecording;   // what the recording's file dialog answers
    std::optional<QString> m_nextEventsFile;  // where Save Events writes
    std::optional<QString> m_nextClipFolder;  // where Save Clip writes
    std::optional<QString> m_nextLabelsFile;  // what the labels' file dialog answers

    QLineEdit* Edit(int id) const;

protected:
    void ShowMessage(const QString& caption, const QString& text, QMessageBox::Icon icon) override;
    std::optional<QString> ChooseLogFile(const QString& proposedName,
                                         const QString& folder) override;
    std::optional<QString> ChooseSampleFile(const QString& folder) override;
    std::optional<QString> ChooseRecordingFile(const QString& folder) override;
    std::optional<QString> ChooseEventsFile(const QString& proposedName) override;
    std::optional<QString> ChooseClipFolder(const QString& folder) override;
    std::optional<QString> ChooseLabelsFile(const QString& folder) override;
};

// A capture system with one device, "Sim Mic".
std::shared_ptr<CSimulatedCaptureSystem> MakeSimulatedSystem();

// A fresh folder, removed with everything in it when the object goes; File(name) is
// the path of a file in it.
class CTempFolder : public wavtest::TempDir {
public:
    CTempFolder() : wavtest::TempDir("brimlock-ui-") {}
};

using wavtest::ReadFileBytes;
void WriteFileBytes(const std::string& path, const std::string& bytes);

// 16-bit mono PCM of a rising sweep (f0 -> f1 Hz) at `rate`, half scale.
std::vector<std::int16_t> MakeSweep(unsigned rate, double seconds, double f0, double f1);

// Sets an environment variable for the life of the object, then restores it.
class CScopedEnvironment {
public:
    CScopedEnvironment(const char* name, const std::string& value);
    ~CScopedEnvironment();
    CScopedEnvironment(const CScopedEnvironment&) = delete;
    CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A registry file in the editor's export format (UTF-8 text accepted by the reader)
// holding the plug-in's keys with these values.
std::string WaveRegistryText(const std::string& deviceName, const std::string& samplePath,
                             const std::string& extraBaseValues = "");

}  // namespace ui_test
