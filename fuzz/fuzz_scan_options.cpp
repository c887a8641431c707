// brimlock-scan's command line and its settings file: the input's first part, up to a
// double NUL, is the argument list (NUL-separated); the rest is written as the
// registry file that --settings reads. Any crash, leak, hang or read outside what the
// input holds is a finding; which options parse is not judged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/scan_options.h"
#include "cli/scan_settings.h"

namespace {

std::string TempFile() {
    static std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string p = std::string(base && *base ? base : "/tmp") + "/fuzz_options_XXXXXX";
        const int fd = ::mkstemp(p.data());
        if (fd >= 0) ::close(fd);
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find(std::string("\0\0", 2));
    const std::string arguments = input.substr(0, split);
    const std::string registry = split == std::string::npos ? "" : input.substr(split + 2);

    std::vector<std::string> words{"brimlock-scan"};
    std::size_t start = 0;
    while (start <= arguments.size()) {
        const std::size_t end = arguments.find('\0', start);
        words.push_back(arguments.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());

    std::string error;
    std::optional<ScanOptions> options =
        ParseScanOptions(static_cast<int>(argv.size()), argv.data(), &error);
    if (!options || !options->settings) return 0;
    const std::string path = TempFile();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(registry.data(), 1, registry.size(), f);
        std::fclose(f);
    }
    options->registryPath = path;  // never a file of the machine's own
    ApplyStoredSettings(*options, &error);
    return 0;
}
