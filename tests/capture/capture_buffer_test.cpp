// The capture buffer every backend shares, over a scripted stream: the checks made
// before a backend sees a call, the lost state, and what a release leaves behind.
#include "capture/capture_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

namespace {

// Ring size in bytes: 32 frames of the 2-byte format, so offsets 31 and 63 used in SetUp are the
// last bytes of each half.
constexpr std::uint32_t kRing = 64;

// What the scripted stream was told to do and what it saw; outlives the stream.
struct StreamScript {
    HRESULT formatResult = S_OK;
    HRESULT openResult = S_OK;
    HRESULT startResult = S_OK;
    HRESULT stopResult = S_OK;
    // IsLost reads this on every call, so a test can lose and restore the stream mid-run.
    bool lost = false;
    int formatChecks = 0;
    int opens = 0;
    int stops = 0;
    // Set by the destructor, showing whether Create or a release dropped the stream.
    bool destroyed = false;
    std::shared_ptr<CCaptureRing> ring;  // as Open received it
};

// Records every call in the shared script. Start begins the ring only when its scripted result
// succeeds, while Stop always ends the ring whatever it returns, so a failed Stop still leaves
// capture stopped.
class ScriptedStream final : public ICaptureStream {
public:
    explicit ScriptedStream(std::shared_ptr<StreamScript> script) : m_script(std::move(script)) {}
    ~ScriptedStream() override { m_script->destroyed = true; }

    HRESULT CheckFormat(const WAVEFORMATEX&) const override {
        ++m_script->formatChecks;
        return m_script->formatResult;
    }
    HRESULT Open(const WAVEFORMATEX&, std::shared_ptr<CCaptureRing> ring) override {
        ++m_script->opens;
        m_script->ring = std::move(ring);
        return m_script->openResult;
    }
    HRESULT Start(bool looping) override {
        if (Succeeded(m_script->startResult)) {
            m_script->ring->Begin(looping);
        }
        return m_script->startResult;
    }
    HRESULT Stop() override {
        ++m_script->stops;
        m_script->ring->End();
        return m_script->stopResult;
    }
    bool IsLost() const override { return m_script->lost; }

private:
    std::shared_ptr<StreamScript> m_script;
};

WAVEFORMATEX Mono16() {
    // PCM, mono, 8000 Hz, 16-bit: 16000 bytes a second and 2-byte frames; the trailing 0 is the
    // extra-size count.
    return WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
}

struct CreateCase {
    const char* name;
    std::uint32_t bytes;
    std::uint16_t blockAlign;
    bool withFormat;
    bool withStream;
    bool withOut;
    HRESULT formatResult;
    HRESULT openResult;
    HRESULT expected;
    int formatChecks;  // calls the stream saw
    int opens;
};

void PrintTo(const CreateCase& c, std::ostream* os) {
    *os << c.name;
}

class BufferCreateTest : public ::testing::TestWithParam<CreateCase> {};

// Checks run in order: missing pointers give E_POINTER and extent errors give E_INVALIDARG, both
// before CheckFormat. A refused format stops before Open, and Open's failure comes back unchanged.
// PartFrame is 65 bytes, not a whole number of 2-byte frames.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferCreateTest,
    ::testing::Values(
        CreateCase{"Good", kRing, 2, true, true, true, S_OK, S_OK, S_OK, 1, 1},
        CreateCase{"NoOut", kRing, 2, true, true, false, S_OK, S_OK, E_POINTER, 0, 0},
        CreateCase{"NoFormat", kRing, 2, false, true, true, S_OK, S_OK, E_POINTER, 0, 0},
        CreateCase{"NoStream", kRing, 2, true, false, true, S_OK, S_OK, E_POINTER, 0, 0},
        CreateCase{"ZeroBytes", 0, 2, true, true, true, S_OK, S_OK, E_INVALIDARG, 0, 0},
        CreateCase{"PartFrame", kRing + 1, 2, true, true, true, S_OK, S_OK, E_INVALIDARG, 0, 0},
        CreateCase{"ZeroFrame", kRing, 0, true, true, true, S_OK, S_OK, E_INVALIDARG, 0, 0},
        CreateCase{"FormatRefused", kRing, 2, true, true, true, E_INVALIDARG, S_OK, E_INVALIDARG, 1,
                   0},
        CreateCase{"OpenFails", kRing, 2, true, true, true, S_OK, E_FAIL, E_FAIL, 1, 1}),
    [](const ::testing::TestParamInfo<CreateCase>& info) { return info.param.name; });

TEST_P(BufferCreateTest, ChecksEveryArgumentBeforeTheStreamSeesIt) {
    const CreateCase& c = GetParam();
    auto script = std::make_shared<StreamScript>();
    script->formatResult = c.formatResult;
    script->openResult = c.openResult;
    WAVEFORMATEX format = Mono16();
    // Only the block alignment varies, giving ZeroFrame its zero and PartFrame the frame size its
    // byte count must divide into.
    format.nBlockAlign = c.blockAlign;
    CaptureBufferDesc desc;
    desc.bufferBytes = c.bytes;
    desc.format = c.withFormat ? &format : nullptr;
    std::unique_ptr<ICaptureStream> stream;
    if (c.withStream) {
        stream = std::make_unique<ScriptedStream>(script);
    }
    // An earlier buffer in the out slot goes once the pointers are found good.
    const WAVEFORMATEX good = Mono16();
    std::unique_ptr<ICaptureBuffer> buffer;
    ASSERT_EQ(CCaptureBuffer::Create(
                  {kRing, &good},
                  std::make_unique<ScriptedStream>(std::make_shared<StreamScript>()), &buffer),
              S_OK);

    const HRESULT hr =
        CCaptureBuffer::Create(desc, std::move(stream), c.withOut ? &buffer : nullptr);
    EXPECT_EQ(hr, c.expected);
    EXPECT_EQ(script->formatChecks, c.formatChecks);
    EXPECT_EQ(script->opens, c.opens);
    if (!c.withOut) {
        return;
    }
    // The out slot keeps the earlier buffer on E_POINTER, since the pointers were never found
    // good; any other failure empties it, and success fills it.
    EXPECT_EQ(buffer != nullptr, Succeeded(c.expected) || c.expected == E_POINTER);
    if (Succeeded(hr)) {
        ASSERT_NE(script->ring, nullptr);
        // The ring handed to Open is sized to bufferBytes.
        EXPECT_EQ(script->ring->Size(), c.bytes);
        EXPECT_FALSE(script->destroyed);
    } else {
        // A failed Create destroys the stream it was given instead of keeping it; when no stream
        // is given, the script is never used.
        EXPECT_EQ(script->destroyed, c.withStream);
    }
}

class BufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        WAVEFORMATEX format = Mono16();
        CaptureBufferDesc desc;
        desc.bufferBytes = kRing;
        desc.format = &format;
        ASSERT_EQ(
            CCaptureBuffer::Create(desc, std::make_unique<ScriptedStream>(m_script), &m_buffer),
            S_OK);
        const PositionNotify positions[] = {{kRing / 2 - 1, &m_event}, {kRing - 1, &m_event}};
        ASSERT_EQ(m_buffer->SetNotificationPositions(2, positions), S_OK);
    }

    // Shared with the stream, so the script outlives the buffer and the release test can read
    // destroyed.
    std::shared_ptr<StreamScript> m_script = std::make_shared<StreamScript>();
    std::unique_ptr<ICaptureBuffer> m_buffer;
    // Manual-reset and unset at first, so it stays set once any write passes either position.
    CEvent m_event{true, false};
};

TEST_F(BufferTest, ReaderCallsReachTheRingTheStreamWrites) {
    ASSERT_EQ(m_buffer->Start(true), S_OK);
    EXPECT_TRUE(m_script->ring->IsRunning());
    EXPECT_TRUE(m_script->ring->IsLooping());
    std::vector<std::uint8_t> bytes(kRing + 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    }
    // 72 bytes: the first lap passes offsets 31 and 63, and the last 8 bytes wrap onto offsets 0
    // to 7, leaving both positions at 8 and the total at 72.
    m_script->ring->Write(bytes.data(), bytes.size());
    EXPECT_TRUE(m_event.IsSet());
    EXPECT_EQ(m_buffer->TotalBytesCaptured(), kRing + 8u);
    std::uint32_t capture = 0;
    std::uint32_t read = 0;
    ASSERT_EQ(m_buffer->GetCurrentPosition(&capture, &read), S_OK);
    EXPECT_EQ(read, 8u);
    EXPECT_EQ(capture, 8u);

    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t n1 = 0;
    std::uint32_t n2 = 0;
    // Offset 60 for 12 bytes splits into 4 at the end of the ring and 8 from its start. Offset 60
    // still holds the first lap's byte 60, and offset 7 holds the second lap's byte 71.
    ASSERT_EQ(m_buffer->Lock(kRing - 4, 12, &p1, &n1, &p2, &n2), S_OK);
    ASSERT_EQ(n1, 4u);
    ASSERT_EQ(n2, 8u);
    EXPECT_EQ(static_cast<std::uint8_t*>(p1)[0], bytes[kRing - 4]);
    EXPECT_EQ(static_cast<std::uint8_t*>(p2)[7], bytes[kRing + 7]);
    EXPECT_EQ(m_buffer->Unlock(p1, n1, p2, n2), S_OK);
    // An offset equal to the ring size lies outside the ring.
    EXPECT_EQ(m_buffer->Lock(kRing, 1, &p1, &n1, &p2, &n2), E_INVALIDARG);
    EXPECT_EQ(m_buffer->GetCurrentPosition(nullptr, nullptr), E_POINTER);

    ASSERT_EQ(m_buffer->Stop(), S_OK);
    EXPECT_FALSE(m_script->ring->IsRunning());
}

TEST_F(BufferTest, StreamThatDoesNotStartOrStopFails) {
    // Start's failure is returned, and the script never begins the ring.
    m_script->startResult = E_FAIL;
    EXPECT_EQ(m_buffer->Start(true), E_FAIL);
    EXPECT_FALSE(m_script->ring->IsRunning());
    m_script->stopResult = E_FAIL;
    EXPECT_EQ(m_buffer->Stop(), E_FAIL);
}

// A lost stream fails every call without reaching the stream, except Stop, which
// still stops; once it is back the calls work again.
TEST_F(BufferTest, LostStreamFailsEveryCallUntilItIsBack) {
    ASSERT_EQ(m_buffer->Start(true), S_OK);
    m_script->lost = true;
    std::uint32_t read = 0;
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t n1 = 0;
    std::uint32_t n2 = 0;
    const PositionNotify position{0, &m_event};
    EXPECT_EQ(m_buffer->GetCurrentPosition(nullptr, &read), E_FAIL);
    EXPECT_EQ(m_buffer->Lock(0, 2, &p1, &n1, &p2, &n2), E_FAIL);
    EXPECT_EQ(m_buffer->Unlock(p1, 2, nullptr, 0), E_FAIL);
    EXPECT_EQ(m_buffer->SetNotificationPositions(1, &position), E_FAIL);
    EXPECT_EQ(m_buffer->Start(true), E_FAIL);
    EXPECT_EQ(m_buffer->Stop(), E_FAIL);
    // Only Stop reached the stream while it was lost; it ended the ring even though it returned
    // E_FAIL.
    EXPECT_EQ(m_script->stops, 1);
    EXPECT_FALSE(m_script->ring->IsRunning());

    // Clearing the flag is enough for calls to succeed again, with no new buffer.
    m_script->lost = false;
    EXPECT_EQ(m_buffer->GetCurrentPosition(nullptr, &read), S_OK);
    EXPECT_EQ(m_buffer->Start(true), S_OK);
}

// Whoever still holds the ring after the release sees it ended and without events.
TEST_F(BufferTest, ReleaseEndsTheRingAndForgetsItsEvents) {
    ASSERT_EQ(m_buffer->Start(true), S_OK);
    const std::shared_ptr<CCaptureRing> ring = m_script->ring;
    // The copied shared pointer keeps the ring alive after the buffer and its stream are
    // destroyed.
    m_buffer.reset();
    EXPECT_TRUE(m_script->destroyed);
    EXPECT_FALSE(ring->IsRunning());
    // Two laps pass both notification offsets, yet the event stays unset, so the release cleared
    // the ring's notifications. A null write still counts its bytes.
    ring->Begin(true);
    ring->Write(nullptr, 2 * kRing);
    EXPECT_EQ(ring->TotalBytes(), 2u * kRing);
    EXPECT_FALSE(m_event.IsSet());
}

}  // namespace
