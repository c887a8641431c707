#pragma once
// The About box: the program's icon, its name and file version, a copyright line and
// an OK button. The version is read when the box opens from the version record of
// the running program's file, so it always tells the version of what is running.
#include <QDialog>
#include <QString>
#include <filesystem>

#include "app/file_version.h"

class QLabel;
class QPushButton;

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    // Object names of the controls, after their numeric identifiers.
    static constexpr char kVersionLineName[] = "1019";
    static constexpr char kOkButtonName[] = "1";

    // Builds the box with its template texts; they are replaced when it is first
    // shown. versionFile names the file whose version to show; empty (the normal
    // case) means the running program.
    explicit CAboutDlg(QWidget* parent = nullptr, std::filesystem::path versionFile = {});
    ~CAboutDlg() override;

    // Fills in the version line and the caption and puts the focus on OK. Runs once,
    // by itself, when the box is first shown; calling it again reads the version again.
    // Always true.
    bool OnInitDialog();

    // The version as "major.minor.build.revision", each in decimal without leading
    // zeros or grouping, e.g. "2.10.0.300".
    static QString FormatVersion(const VersionNumbers& version);

    // "Brimlock " + versionWord + " " + the formatted version; an empty versionWord
    // (a string that could not be loaded) leaves two blanks.
    static QString VersionLine(const QString& versionWord, const VersionNumbers& version);

protected:
    void showEvent(QShowEvent* event) override;
    // Swallows help requests (F1, the Help key, What's This) aimed at the box or any
    // of its controls: the box has no help, and none reaches the window behind it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::filesystem::path m_versionFile;
    bool m_initialised = false;
    QLabel* m_versionLine = nullptr;
    QPushButton* m_okButton = nullptr;
};
