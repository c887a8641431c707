// No server, a server that never answers, and a server killed in the middle of a run:
// every call fails within the time-out, nothing crashes, objects are destroyed
// cleanly, and a server that comes back is usable again.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "capture/pulse/pulse_capture_system.h"
#include "pulse_test_support.h"
#include "workflow/capture_backends.h"

namespace {

using namespace pulse_test;

constexpr unsigned kRate = 8000;
constexpr std::uint32_t kPeriod = 4096;
constexpr std::uint32_t kRing = 5 * kPeriod;

void ExpectNoServer(ICaptureSystem& system) {
    int calls = 0;
    EXPECT_TRUE(Failed(system.EnumerateDevices([&](const std::string&, const std::string&) {
        ++calls;
        return true;
    })));
    EXPECT_EQ(calls, 0);
    std::unique_ptr<ICaptureDevice> device;
    EXPECT_TRUE(Failed(system.OpenDevice("", &device)));
    EXPECT_EQ(device, nullptr);
}

TEST(PulseNoServerTest, MissingSocketFailsEveryCall) {
    CTempDir dir;
    CScopedEnv server("PULSE_SERVER", "unix:" + dir.Path() + "/missing");
    CPulseCaptureSystem system;
    ExpectNoServer(system);
    ExpectNoServer(*CaptureBackends()[0].create());  // the programs' default backend
}

// A socket that accepts connections into its backlog but never speaks: only the
// time-out ends the wait.
TEST(PulseNoServerTest, SilentServerFailsAfterTheTimeOut) {
    CTempDir dir;
    const std::string path = dir.Path() + "/silent";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    CScopedEnv server("PULSE_SERVER", "unix:" + path);
    CPulseCaptureSystem system(500);
    ExpectNoServer(system);
    close(listener);
}

TEST(PulseServerLossTest, KilledServerFailsCallsAndANewServerWorks) {
    CPrivatePulseServer server;
    ASSERT_TRUE(server.Start());
    CScopedEnv env("PULSE_SERVER", server.ServerString());

    CPulseCaptureSystem system;
    std::unique_ptr<ICaptureDevice> device;
    ASSERT_EQ(system.OpenDevice("brimlock_mic", &device), S_OK);
    WAVEFORMATEX format = MonoFormat(kRate);
    CaptureBufferDesc desc;
    desc.bufferBytes = kRing;
    desc.format = &format;
    std::unique_ptr<ICaptureBuffer> buffer;
    ASSERT_EQ(device->CreateCaptureBuffer(desc, &buffer), S_OK);
    CEvent notify(false, false);
    const PositionNotify position{kPeriod - 1, &notify};
    ASSERT_EQ(buffer->SetNotificationPositions(1, &position), S_OK);
    ASSERT_EQ(buffer->Start(true), S_OK);
    ASSERT_TRUE(notify.Wait(10000)) << "no data before the kill";

    server.Kill();
    // The reader notices at its next position query; the loop only guards a hang.
    const ReadResult read = ReadPeriods(*buffer, notify, kPeriod, kRing, 1, 1000 * kRate, 10000);
    EXPECT_EQ(read.firstError, E_FAIL);

    std::uint32_t readPos = 0;
    void* p1 = nullptr;
    std::uint32_t n1 = 0;
    EXPECT_EQ(buffer->GetCurrentPosition(nullptr, &readPos), E_FAIL);
    EXPECT_EQ(buffer->Lock(0, kPeriod, &p1, &n1, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(buffer->SetNotificationPositions(1, &position), E_FAIL);
    EXPECT_EQ(buffer->Start(true), E_FAIL);
    EXPECT_EQ(buffer->Stop(), E_FAIL);
    std::unique_ptr<ICaptureBuffer> second;
    EXPECT_EQ(device->CreateCaptureBuffer(desc, &second), E_FAIL);
    EXPECT_EQ(second, nullptr);
    ExpectNoServer(system);

    // Device first, buffer after: the buffer keeps the connection alive until it goes.
    device.reset();
    buffer.reset();

    ASSERT_TRUE(server.Start());
    ASSERT_EQ(system.OpenDevice("brimlock_mic", &device), S_OK);
    ASSERT_EQ(device->CreateCaptureBuffer(desc, &buffer), S_OK);
    ASSERT_EQ(buffer->SetNotificationPositions(1, &position), S_OK);
    ASSERT_EQ(buffer->Start(true), S_OK);
    EXPECT_TRUE(notify.Wait(10000));
    EXPECT_GE(buffer->TotalBytesCaptured(), kPeriod);

    // Killed again with everything open; destruction alone must be clean.
    server.Kill();
}

}  // namespace
