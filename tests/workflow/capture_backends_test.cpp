// The backend table the programs choose their capture system from.
#include "workflow/capture_backends.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Sets BRIMLOCK_CAPTURE for the life of the object (nullptr: unset), then restores it.
class CScopedCaptureChoice {
public:
    // The old value is saved before anything changes, so the destructor can put back either that
    // value or the unset state.
    explicit CScopedCaptureChoice(const char* value) {
        if (const char* old = getenv("BRIMLOCK_CAPTURE")) m_old = old;
        if (value != nullptr) {
            setenv("BRIMLOCK_CAPTURE", value, 1);
        } else {
            unsetenv("BRIMLOCK_CAPTURE");
        }
    }
    // Restores what the constructor found: the saved value, or no variable at all if there was
    // none.
    ~CScopedCaptureChoice() {
        if (m_old) {
            setenv("BRIMLOCK_CAPTURE", m_old->c_str(), 1);
        } else {
            unsetenv("BRIMLOCK_CAPTURE");
        }
    }

private:
    std::optional<std::string> m_old;
};

// Gathers only the description of each enumerated device; the callback returns true for every
// device and ignores the first argument.
std::vector<std::string> DeviceNames(ICaptureSystem& system) {
    std::vector<std::string> names;
    system.EnumerateDevices([&](const std::string&, const std::string& description) {
        names.push_back(description);
        return true;
    });
    return names;
}

TEST(CaptureBackends, PulseAudioIsTheDefault) {
    ASSERT_FALSE(CaptureBackends().empty());
    EXPECT_STREQ(CaptureBackends()[0].name, "pulse");
    // An unset variable and an empty one must both select the first table entry without writing
    // any error text.
    for (const char* unsetOrEmpty : {static_cast<const char*>(nullptr), ""}) {
        CScopedCaptureChoice choice(unsetOrEmpty);
        std::string error;
        EXPECT_NE(CreateCaptureSystemFromEnvironment(&error), nullptr);
        EXPECT_EQ(error, "");
    }
}

TEST(CaptureBackends, NoneHasNoDevicesAndOpensNothing) {
    CScopedCaptureChoice choice("none");
    std::string error;
    const std::shared_ptr<ICaptureSystem> system = CreateCaptureSystemFromEnvironment(&error);
    ASSERT_NE(system, nullptr) << error;
    EXPECT_TRUE(DeviceNames(*system).empty());
    std::unique_ptr<ICaptureDevice> device;
    // The "none" backend refuses every open, even of the empty name, and must leave the out
    // pointer null.
    EXPECT_TRUE(Failed(system->OpenDevice("", &device)));
    EXPECT_EQ(device, nullptr);
}

TEST(CaptureBackends, AnUnknownNameIsRefusedWithTheChoices) {
    CScopedCaptureChoice choice("alsa");
    std::string error;
    EXPECT_EQ(CreateCaptureSystemFromEnvironment(&error), nullptr);
    // The error repeats the rejected value and then lists the table's names in table order.
    EXPECT_EQ(error, "BRIMLOCK_CAPTURE=alsa: no such capture backend (pulse, none)");
}

}  // namespace
