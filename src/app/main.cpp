// The program's entry: parses the shell switches and then starts headless as a
// server, removes or writes the registration, or runs the main dialog.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "app/about_dlg.h"
#include "app/app_icon.h"
#include "app/command_line_info.h"
#include "registry/registry_path.h"
#include "ui/sondrel_dlg.h"
#include "workflow/app_registration.h"
#include "workflow/app_strings.h"
#include "workflow/capture_backends.h"
#include "workflow/log_location.h"

namespace {

// Qt is given the program's name only: the start-up switches are the program's own,
// and options such as -platform, -reverse or -style must not change or stop it. Qt
// keeps the reference to the count, so it lives for the process.
int g_qtArgc = 1;

// Write end of the self-pipe that turns SIGTERM and SIGINT into an event-loop wake-up.
int g_signalWriteFd = -1;

extern "C" void OnTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(g_signalWriteFd, &byte, 1);
}

// Runs with no window until SIGTERM or SIGINT; exit code 0, or 1 when the signal
// channel cannot be set up.
int RunHeadlessServer(char* programName) {
    char* qtArgv[] = {programName, nullptr};
    QCoreApplication app(g_qtArgc, qtArgv);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 1;
    g_signalWriteFd = fds[0];
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0)
        return 1;

    QSocketNotifier notifier(fds[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&app, &notifier, fd = fds[1]] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(fd, &byte, 1);
        notifier.setEnabled(false);
        app.quit();
    });
    app.exec();

    // Back to the default actions before the channel goes.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    g_signalWriteFd = -1;
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}

// Where the settings are read and written, and where the log goes by default: the
// same choices the dialog makes, for a user (or a package check) to see.
int PrintPaths() {
    std::error_code ignored;
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
    std::printf("registry: %s\nlog: %s\n", GetRegistryFilePath().c_str(),
                DefaultLogFilePath(exe).c_str());
    return 0;
}

// The main dialog, run modally; the process ends when it closes. recording: a file
// given on the command line, chosen as the input.
int RunDialog(char* programName, const std::optional<std::string>& recording) {
    char* qtArgv[] = {programName, nullptr};
    QApplication app(g_qtArgc, qtArgv);
    // Qt takes every locale category from the environment. The log's text follows the
    // user's charset (LC_CTYPE), but its numbers keep the '.' decimal point.
    std::setlocale(LC_NUMERIC, "C");
    DialogShell shell;
    shell.loadString = LoadAppString;
    shell.showAbout = [](QWidget* owner) {
        CAboutDlg about(owner);
        about.exec();
    };
    shell.icon = LoadAppIcon();
    QApplication::setWindowIcon(shell.icon);
    std::string error;
    std::shared_ptr<ICaptureSystem> capture = CreateCaptureSystemFromEnvironment(&error);
    if (!capture) {
        std::fprintf(stderr, "brimlock: %s\n", error.c_str());
        return 2;
    }
    CSondrelDlg dialog(std::move(capture), shell);
    if (recording) {
        // A relative name is taken from the folder the program was started in.
        std::error_code ignored;
        const std::filesystem::path absolute = std::filesystem::absolute(*recording, ignored);
        dialog.SetRecordingInput(
            QString::fromStdString(absolute.empty() ? *recording : absolute.string()));
    }
    dialog.exec();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const CCommandLineInfo info = ParseCommandLine(argc, argv);
    static char fallbackName[] = "brimlock";
    char* programName = argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName;
    if (info.m_registryPath) SetRegistryFilePath(*info.m_registryPath);

    switch (DecideStartupAction(info)) {
        case StartupAction::PrintPaths:
            return PrintPaths();
        case StartupAction::RunServer:
            return RunHeadlessServer(programName);
        case StartupAction::Unregister:
            UnregisterAppId();  // failures are not reported, as on every platform
            return 0;
        case StartupAction::Register:
            RegisterAppId();
            return 0;
        case StartupAction::RunDialog:
            break;
    }
    return RunDialog(programName, info.m_openPath);
}
