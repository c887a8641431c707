#include "app/command_line_info.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace {

// ASCII case-insensitive comparison; the switch names are ASCII, and any byte
// outside ASCII (UTF-8 continuation bytes included) must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

struct SwitchEntry {
    std::string_view name;
    bool anyCase;
    bool embedding;        // sets the embedding flag instead of the command
    ShellCommand command;  // the command it chooses when !embedding
};

constexpr std::array<SwitchEntry, 9> kSwitches = {{
    {"Regserver", true, false, ShellCommand::Register},
    {"Register", true, false, ShellCommand::Register},
    {"Unregserver", true, false, ShellCommand::Unregister},
    {"Unregister", true, false, ShellCommand::Unregister},
    {"Embedding", true, true, ShellCommand::None},
    {"Automation", true, true, ShellCommand::None},
    {"p", false, false, ShellCommand::Print},
    {"pt", false, false, ShellCommand::PrintTo},
    {"dde", false, false, ShellCommand::Dde},
}};

constexpr std::string_view kRegistryOption = "--registry";
constexpr std::string_view kPathsOption = "--paths";

// False when name is none of the switches.
bool ApplySwitch(std::string_view name, CCommandLineInfo& info) {
    for (const SwitchEntry& entry : kSwitches) {
        const bool match =
            entry.anyCase ? EqualsIgnoringCase(name, entry.name) : name == entry.name;
        if (!match) continue;
        if (entry.embedding) {
            info.m_runEmbedded = true;
        } else {
            info.m_shellCommand = entry.command;
        }
        return true;
    }
    return false;
}

// A file name: what a file manager or a shell hands over, an absolute path included
// (it starts with '/' as a switch does, but holds a second '/' and names no switch).
void NoteFileName(std::string_view argument, CCommandLineInfo& info) {
    if (!info.m_openPath && !argument.empty()) info.m_openPath = std::string(argument);
}

}  // namespace

CCommandLineInfo ParseCommandLine(int argc, const char* const* argv) {
    CCommandLineInfo info;
    if (argv == nullptr) return info;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        const std::string_view argument(argv[i]);
        if (argument == kPathsOption) {
            info.m_printPaths = true;
            continue;
        }
        if (argument == kRegistryOption) {
            if (i + 1 < argc && argv[i + 1] != nullptr)
                info.m_registryPath = std::string(argv[i + 1]);
            ++i;  // the path is never a switch, even when it starts with '/'
            continue;
        }
        if (!argument.empty() && (argument.front() == '/' || argument.front() == '-')) {
            const bool isSwitch = ApplySwitch(argument.substr(1), info);
            if (!isSwitch && argument.front() == '/' &&
                argument.find('/', 1) != std::string_view::npos)
                NoteFileName(argument, info);
            continue;
        }
        NoteFileName(argument, info);
    }
    return info;
}

StartupAction DecideStartupAction(const CCommandLineInfo& info) {
    if (info.m_printPaths) return StartupAction::PrintPaths;
    if (info.m_runEmbedded) return StartupAction::RunServer;
    if (info.m_shellCommand == ShellCommand::Unregister) return StartupAction::Unregister;
    if (info.m_shellCommand == ShellCommand::Register) return StartupAction::Register;
    return StartupAction::RunDialog;
}
