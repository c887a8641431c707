#include "workflow/app_strings.h"

#include <array>
#include <string_view>

namespace {

struct Entry {
    int id;
    std::string_view text;
};

// The texts are the program's own and are shown exactly as written here.
constexpr std::array<Entry, 9> kTable = {{
    {kIdsAboutBox, "&About Brimlock..."},
    {kIdsVersion, "Version"},
    {kIdsAbout, "About"},
    {kIdsStartError, "Start Error"},
    {kIdsDeviceNotFound, "Can not find specified device."},
    {kIdsInvalidParameters, "Some parameters are not valid."},
    {kIdsSampleNotLoaded,
     "Can not load sample file or selected inetrval is not suitable for detection.\n"
     "If file exist:\n"
     " 1. Try to change sample rate and analysis digit.\n"
     " 2. Use another sample file."},
    {kIdsStartFailed, "Failed to start detection."},
    // The field exchange's own text, with the number the dialog framework gives it.
    {kIdsParseInteger, "Please enter an integer."},
}};

}  // namespace

std::string LoadAppString(int id) {
    for (const Entry& entry : kTable) {
        if (entry.id == id) return std::string(entry.text);
    }
    return {};
}
