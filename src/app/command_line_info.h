#pragma once
// The program's command line: the shell switches that decide how start-up goes, and
// the location of the registry file.
#include <optional>
#include <string>

// The command chosen by the last of the switches "Regserver", "Register",
// "Unregserver", "Unregister", "p", "pt" and "dde".
enum class ShellCommand {
    None,        // no such switch: start the main dialog
    Register,    // "Regserver" / "Register": register the server, then exit
    Unregister,  // "Unregserver" / "Unregister": remove the registration, then exit
    Print,       // "p": recorded only; the program starts as usual
    PrintTo,     // "pt": recorded only; the program starts as usual
    Dde,         // "dde": recorded only; the program starts as usual
};

// What the program does after parsing, in the order the switches take precedence.
enum class StartupAction {
    PrintPaths,  // "--paths": print where the settings and the log go, and exit
    RunServer,   // "Embedding" / "Automation": no window, run until ended from outside
    Unregister,  // remove the registration and exit
    Register,    // write the registration and exit
    RunDialog,   // the normal start: show the main dialog
};

// The parsed command line.
struct CCommandLineInfo {
    ShellCommand m_shellCommand = ShellCommand::None;
    // Set by "Embedding" or "Automation", whatever other switches say.
    bool m_runEmbedded = false;
    // The FILE of "--registry FILE", when given (the last one wins).
    std::optional<std::string> m_registryPath;
    // Set by the exact argument "--paths".
    bool m_printPaths = false;
    // The first file name given (a recording to replay): an argument that is no switch,
    // or an absolute path that names no switch (it holds a second '/').
    std::optional<std::string> m_openPath;
};

// Parses argv[1 .. argc-1] (argv[0], the program, is skipped; null entries are
// ignored). An argument that starts with '/' or '-' is a switch with that one
// character dropped: "Regserver", "Register", "Unregserver", "Unregister",
// "Embedding" and "Automation" match in any case, "p", "pt" and "dde" only exactly;
// other switches are ignored, and the first other argument is kept as the file to
// open (an argument starting with '/' is such a file name when it names no switch and
// holds another '/', as an absolute path does). The exact
// argument "--registry" takes the next argument, whatever it starts with, as the
// registry file's path; as the last argument it has no path and is ignored. The exact
// argument "--paths" asks for the paths the program would use.
CCommandLineInfo ParseCommandLine(int argc, const char* const* argv);

// The start-up path for a parsed command line: "--paths" first, then the embedding
// flag, then unregister, then register; otherwise the dialog.
StartupAction DecideStartupAction(const CCommandLineInfo& info);
