// The start-up switches: which are recognised, how, and which one wins.
#include "app/command_line_info.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Prepends a program name, because ParseCommandLine does not parse argv[0]. The c_str pointers
// stay valid since arguments outlives the call.
CCommandLineInfo Parse(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv = {"brimlock"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// One row of the switch tables: the arguments after the program name, and the command, embedded
// flag and start-up action they must produce.
struct SwitchCase {
    std::vector<std::string> arguments;
    ShellCommand command;
    bool embedded;
    StartupAction action;
};

// Lets gtest print a failing row as its quoted arguments instead of raw bytes.
void PrintTo(const SwitchCase& c, std::ostream* os) {
    for (const std::string& argument : c.arguments) *os << '"' << argument << "\" ";
}

// The three instantiations below supply the rows, and each row runs as its own test.
class SwitchTableTest : public ::testing::TestWithParam<SwitchCase> {};

// No row here uses --registry, so every row must leave the registry path unset.
TEST_P(SwitchTableTest, ChoosesCommandFlagAndStartupAction) {
    const SwitchCase& c = GetParam();
    const CCommandLineInfo info = Parse(c.arguments);
    EXPECT_EQ(info.m_shellCommand, c.command);
    EXPECT_EQ(info.m_runEmbedded, c.embedded);
    EXPECT_EQ(DecideStartupAction(info), c.action);
    EXPECT_FALSE(info.m_registryPath.has_value());
}

using C = ShellCommand;
using A = StartupAction;

// Long names match with '/' or '-' in any letter case. p, pt and dde match only in lower case;
// they set a command yet still start the dialog, because only register and unregister change the
// start-up action.
INSTANTIATE_TEST_SUITE_P(
    RecognisedNames, SwitchTableTest,
    ::testing::Values(SwitchCase{{}, C::None, false, A::RunDialog},
                      // The long names, with either prefix and in any case.
                      SwitchCase{{"/Regserver"}, C::Register, false, A::Register},
                      SwitchCase{{"-REGSERVER"}, C::Register, false, A::Register},
                      SwitchCase{{"/register"}, C::Register, false, A::Register},
                      SwitchCase{{"-rEgIsTeR"}, C::Register, false, A::Register},
                      SwitchCase{{"/Unregserver"}, C::Unregister, false, A::Unregister},
                      SwitchCase{{"-unregserver"}, C::Unregister, false, A::Unregister},
                      SwitchCase{{"/UNREGISTER"}, C::Unregister, false, A::Unregister},
                      SwitchCase{{"/Embedding"}, C::None, true, A::RunServer},
                      SwitchCase{{"-embedding"}, C::None, true, A::RunServer},
                      SwitchCase{{"/AUTOMATION"}, C::None, true, A::RunServer},
                      SwitchCase{{"-Automation"}, C::None, true, A::RunServer},
                      // The short names only exactly as written; they do not stop the dialog.
                      SwitchCase{{"/p", "sound.wav"}, C::Print, false, A::RunDialog},
                      SwitchCase{{"-pt"}, C::PrintTo, false, A::RunDialog},
                      SwitchCase{{"/dde"}, C::Dde, false, A::RunDialog},
                      SwitchCase{{"/P"}, C::None, false, A::RunDialog},
                      SwitchCase{{"-PT"}, C::None, false, A::RunDialog},
                      SwitchCase{{"/Dde"}, C::None, false, A::RunDialog}));

// A switch needs a single '/' or '-' followed by the whole name. A doubled dash, a backslash, an
// extra trailing character or a missing prefix each leave the argument ignored.
INSTANTIATE_TEST_SUITE_P(NotSwitches, SwitchTableTest,
                         ::testing::Values(
                             // File names and unknown or near-miss switches are ignored.
                             SwitchCase{{"sound.wav"}, C::None, false, A::RunDialog},
                             SwitchCase{{"Regserver"}, C::None, false, A::RunDialog},
                             SwitchCase{{"/home/user/Register"}, C::None, false, A::RunDialog},
                             SwitchCase{{"--Regserver"}, C::None, false, A::RunDialog},
                             SwitchCase{{"/Regserver2"}, C::None, false, A::RunDialog},
                             SwitchCase{{"/Regserve"}, C::None, false, A::RunDialog},
                             SwitchCase{{"/Embed"}, C::None, false, A::RunDialog},
                             SwitchCase{{"/", "-", ""}, C::None, false, A::RunDialog},
                             SwitchCase{{"\\Regserver"}, C::None, false, A::RunDialog},
                             SwitchCase{{"/p "}, C::None, false, A::RunDialog}));

// Priority, as these rows show: --paths beats embedding, embedding beats the command, and among
// commands the last one wins. The command and the embedded flag are still recorded underneath, as
// the --paths row with /Regserver and /Embedding shows.
INSTANTIATE_TEST_SUITE_P(
    SeveralSwitches, SwitchTableTest,
    ::testing::Values(
        // The last command switch wins.
        SwitchCase{{"/Regserver", "/Unregserver"}, C::Unregister, false, A::Unregister},
        SwitchCase{{"/Unregserver", "/Regserver"}, C::Register, false, A::Register},
        SwitchCase{{"/Regserver", "/p", "file.wav"}, C::Print, false, A::RunDialog},
        SwitchCase{{"/dde", "-register"}, C::Register, false, A::Register},
        SwitchCase{{"/Unregister", "/pt"}, C::PrintTo, false, A::RunDialog},
        // Ignored switches do not reset the command.
        SwitchCase{{"/Regserver", "/unknown", "file.wav"}, C::Register, false, A::Register},
        // Embedding is kept apart from the command and comes first, in either order.
        SwitchCase{{"/Embedding", "/Regserver"}, C::Register, true, A::RunServer},
        SwitchCase{{"/Regserver", "/Embedding"}, C::Register, true, A::RunServer},
        SwitchCase{{"-automation", "/Unregister"}, C::Unregister, true, A::RunServer},
        SwitchCase{{"/Unregister", "-automation", "/p"}, C::Print, true, A::RunServer},
        // "--paths" exactly, before everything else; "-paths" is an unknown switch.
        SwitchCase{{"--paths"}, C::None, false, A::PrintPaths},
        SwitchCase{{"/Regserver", "--paths", "/Embedding"}, C::Register, true, A::PrintPaths},
        SwitchCase{{"-paths"}, C::None, false, A::RunDialog},
        SwitchCase{{"--Paths"}, C::None, false, A::RunDialog}));

// The argument after --registry is taken verbatim even when it looks like a switch, so
// "/Regserver" becomes the path and the command stays None, and "-p" does not set Print. A
// repeated option replaces the earlier path, and an empty argument is still a path, distinct from
// none.
TEST(CommandLineTest, RegistryOptionTakesTheNextArgumentAsItsPath) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> path;
        ShellCommand command;
    };
    const std::vector<Case> cases = {
        {{"--registry", "reg.reg"}, "reg.reg", C::None},
        // An absolute path starts with '/', yet is the path and not a switch.
        {{"--registry", "/Regserver"}, "/Regserver", C::None},
        {{"--registry", "/tmp/a.reg", "/Regserver"}, "/tmp/a.reg", C::Register},
        {{"/Unregserver", "--registry", "-p"}, "-p", C::Unregister},
        {{"--registry", "a.reg", "--registry", "b.reg"}, "b.reg", C::None},
        {{"--registry", ""}, "", C::None},
        // Without a following argument there is no path.
        {{"/Register", "--registry"}, std::nullopt, C::Register},
        // Only the exact spelling is the option.
        {{"--Registry", "x.reg"}, std::nullopt, C::None},
        {{"-registry", "x.reg"}, std::nullopt, C::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const CCommandLineInfo info = Parse(c.arguments);
        EXPECT_EQ(info.m_registryPath, c.path);
        EXPECT_EQ(info.m_shellCommand, c.command);
    }
}

// argv[0] is not parsed even when it looks like a switch, and null entries are skipped, so
// "--registry" followed only by a null entry gets no path. argc 0 with a null argv yields no
// command.
TEST(CommandLineTest, ProgramNameAndNullEntriesAreNotArguments) {
    const char* programIsASwitch[] = {"/Regserver", nullptr};
    EXPECT_EQ(ParseCommandLine(1, programIsASwitch).m_shellCommand, ShellCommand::None);

    const char* withNull[] = {"brimlock", nullptr, "/Register", "--registry", nullptr};
    const CCommandLineInfo info = ParseCommandLine(5, withNull);
    EXPECT_EQ(info.m_shellCommand, ShellCommand::Register);
    EXPECT_FALSE(info.m_registryPath.has_value());

    EXPECT_EQ(ParseCommandLine(0, nullptr).m_shellCommand, ShellCommand::None);
}

}  // namespace

namespace {

// The file to open: the first argument that is no switch, an absolute path among them.
struct OpenPathCase {
    std::vector<std::string> arguments;
    std::optional<std::string> openPath;
    StartupAction action;
};

// The same printer for the open-path rows; gtest finds PrintTo by the parameter type, so each row
// type needs its own.
void PrintTo(const OpenPathCase& c, std::ostream* os) {
    for (const std::string& argument : c.arguments) *os << '"' << argument << "\" ";
}

class OpenPathTest : public ::testing::TestWithParam<OpenPathCase> {};

// The action is checked too, showing that a file name leaves the choice of action to the switches.
TEST_P(OpenPathTest, KeepsTheFirstFileName) {
    const OpenPathCase& c = GetParam();
    const CCommandLineInfo info = Parse(c.arguments);
    EXPECT_EQ(info.m_openPath, c.openPath);
    EXPECT_EQ(DecideStartupAction(info), c.action);
}

// As these rows show, an argument starting with '/' counts as a file when it holds another '/',
// while "/unknown" and "-x/y" count as switches. Only the first file is kept, and the argument
// that --registry consumes is not a file.
INSTANTIATE_TEST_SUITE_P(
    Arguments, OpenPathTest,
    ::testing::Values(
        OpenPathCase{{"field.wav"}, "field.wav", StartupAction::RunDialog},
        OpenPathCase{
            {"/home/op/rec/field.flac"}, "/home/op/rec/field.flac", StartupAction::RunDialog},
        OpenPathCase{{"-p", "a.wav", "b.wav"}, "a.wav", StartupAction::RunDialog},
        OpenPathCase{{"--registry", "/etc/w.reg", "x.ogg"}, "x.ogg", StartupAction::RunDialog},
        OpenPathCase{{"/Embedding", "/tmp/x.wav"}, "/tmp/x.wav", StartupAction::RunServer},
        OpenPathCase{{"/Regserver"}, std::nullopt, StartupAction::Register},
        OpenPathCase{{"/unknown"}, std::nullopt, StartupAction::RunDialog},
        OpenPathCase{{"-x/y"}, std::nullopt, StartupAction::RunDialog},
        OpenPathCase{{}, std::nullopt, StartupAction::RunDialog}));

}  // namespace
