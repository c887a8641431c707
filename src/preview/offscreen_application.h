#pragma once
// Starting a Qt application object on the offscreen platform, for the programs that draw
// into images without a display: brimlock-scan's PNG previews (QGuiApplication) and the
// tuning chart program (QApplication, which Qt Charts needs).
#include <clocale>
#include <memory>
#include <string>

// The command line Qt is started with: the program's name, then "-platform offscreen".
struct OffscreenArguments {
    int* argc;
    char** argv;
};

// Fills the one command line of the process afresh and returns it. Qt keeps argc and
// argv for the application's life and takes the options it knows out of them, so they
// are static; one application object at a time may use them.
inline OffscreenArguments PrepareOffscreenArguments(const char* programName) {
    static std::string name;
    static char platformOption[] = "-platform";
    static char platform[] = "offscreen";  // never a display
    static int argc;
    static char* argv[4];
    name = programName;
    argc = 3;
    argv[0] = name.data();
    argv[1] = platformOption;
    argv[2] = platform;
    argv[3] = nullptr;
    return OffscreenArguments{&argc, argv};
}

// A new Application (QGuiApplication, QApplication) on the offscreen platform. Qt applies
// the environment's locale to every C locale category on start; numbers keep the
// notation the program had before (brimlock-scan reads and writes them with '.').
template <class Application>
std::unique_ptr<Application> StartOffscreenApplication(const char* programName) {
    const OffscreenArguments arguments = PrepareOffscreenArguments(programName);
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    const std::string numericBefore = numeric != nullptr ? numeric : "C";
    auto app = std::make_unique<Application>(*arguments.argc, arguments.argv);
    std::setlocale(LC_NUMERIC, numericBefore.c_str());
    return app;
}
