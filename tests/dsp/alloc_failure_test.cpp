// Allocation failures: every operation fails cleanly and the next call retries. The
// global allocator is replaced so that requests of at least g_failFrom bytes fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "dsp/fft_correlator.h"
#include "dsp/sample_rate_converter.h"

namespace {
std::size_t g_failFrom = static_cast<std::size_t>(-1);

void* Allocate(std::size_t bytes) {
    return bytes >= g_failFrom ? nullptr : std::malloc(bytes ? bytes : 1);
}

struct FailFrom {
    explicit FailFrom(std::size_t bytes) { g_failFrom = bytes; }
    ~FailFrom() { g_failFrom = static_cast<std::size_t>(-1); }
};
}  // namespace

// These replacements pair malloc-family allocation with free themselves; GCC's
// -Wmismatched-new-delete cannot see that and flags the deletes under optimisation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t bytes) {
    if (void* p = Allocate(bytes)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) {
    return operator new(bytes);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return Allocate(bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    return Allocate(bytes);
}
void* operator new[](std::size_t bytes, std::align_val_t align, const std::nothrow_t&) noexcept {
    if (bytes >= g_failFrom) return nullptr;
    const auto a = static_cast<std::size_t>(align);
    return std::aligned_alloc(a, (bytes + a - 1) / a * a);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

TEST(AllocationFailure, TransformLeavesNoTableAndRetries) {
    CFftCorrelator fft;
    std::vector<ComplexValue> small(16, ComplexValue{1.0, 0.0});
    ASSERT_TRUE(fft.Transform(small.data(), 4));

    std::vector<ComplexValue> big(4096, ComplexValue{1.0, 0.0});
    {
        FailFrom guard(4096);  // the 2047-entry table (32 KB) cannot be had
        EXPECT_FALSE(fft.Transform(big.data(), 12));
    }
    EXPECT_EQ(fft.State().twiddles, nullptr);
    EXPECT_EQ(fft.State().log2Size, 0);
    EXPECT_EQ(big[0].re, 1.0);  // data untouched
    EXPECT_EQ(big[1].re, 1.0);

    ASSERT_TRUE(fft.Transform(big.data(), 12));
    EXPECT_EQ(fft.State().log2Size, 12);
    EXPECT_EQ(fft.State().size, 4096u);
    EXPECT_EQ(big[0].re, 4096.0);
}

TEST(AllocationFailure, CorrelateWritesNothingAndRetries) {
    constexpr int k = 10;
    std::vector<double> block(1024, 0.0);
    block[0] = 1.0;
    std::vector<ComplexValue> spectrum(1024, ComplexValue{1.0, 0.0});  // transform of an impulse
    CFftCorrelator fft;
    std::vector<double> out(512, 3.0);
    {
        FailFrom guard(1024 * sizeof(ComplexValue));  // work arrays
        EXPECT_FALSE(fft.Correlate(block.data(), k, spectrum.data(), out.data(), 0));
    }
    EXPECT_EQ(fft.State().corrLog2Size, 0);
    EXPECT_EQ(fft.State().blockSpectrum, nullptr);
    EXPECT_EQ(fft.State().product, nullptr);
    for (double v : out) EXPECT_EQ(v, 3.0);
    {
        // Work arrays fit but the twiddle table (511 entries, 8176 bytes) does not.
        FailFrom guard(8000);
        ASSERT_TRUE(fft.State().corrLog2Size == 0);
        EXPECT_FALSE(fft.Correlate(block.data(), k, spectrum.data(), out.data(), 0));
    }
    for (double v : out) EXPECT_EQ(v, 3.0);
    ASSERT_TRUE(fft.Correlate(block.data(), k, spectrum.data(), out.data(), 0));
    EXPECT_NEAR(out[0], 1024.0, 1e-9);
    EXPECT_NEAR(out[1], 0.0, 1e-9);
}

TEST(AllocationFailure, FailedTableNeverLeavesAStaleBlockForReuse) {
    constexpr int k = 10;
    std::vector<double> block(1024, 0.0);
    block[3] = 1.0;
    std::vector<ComplexValue> spectrum(1024, ComplexValue{1.0, 0.0});
    CFftCorrelator fft;
    std::vector<double> out(512, 0.0);
    ASSERT_TRUE(fft.Correlate(block.data(), k, spectrum.data(), out.data(), 0));
    std::vector<ComplexValue> other(2048);
    ASSERT_TRUE(fft.Transform(other.data(), 11));  // the table now belongs to another size
    std::vector<double> block2(1024, 0.0);
    block2[5] = 1.0;
    {
        FailFrom guard(8000);
        EXPECT_FALSE(fft.Correlate(block2.data(), k, spectrum.data(), out.data(), 0));
    }
    // The block of the last successful call is still the one reused.
    ASSERT_TRUE(fft.Correlate(nullptr, k, spectrum.data(), out.data(), 0));
    EXPECT_NEAR(out[3], 1024.0, 1e-9);
    EXPECT_NEAR(out[5], 0.0, 1e-9);
}

TEST(AllocationFailure, ConverterBeforeAndAfterHandOver) {
    // Pre-filter taps (1 MB) fail: the buffer is untouched.
    {
        auto x = std::make_unique<double[]>(100);
        const double* before = x.get();
        std::uint32_t count = 100;
        FailFrom guard(1u << 20);
        EXPECT_EQ(ConvertSampleRate(&x, &count, 8000, 44100, 1u << 17), E_OUTOFMEMORY);
        EXPECT_EQ(x.get(), before);
        EXPECT_EQ(count, 100u);
    }
    // Output (about 4 MB) fails once the buffer has been handed over: released, null, 0.
    {
        auto x = std::make_unique<double[]>(500000);
        std::uint32_t count = 500000;
        FailFrom guard(1u << 21);
        EXPECT_EQ(ConvertSampleRate(&x, &count, 8000, 8000, 63), E_OUTOFMEMORY);
        EXPECT_EQ(x, nullptr);
        EXPECT_EQ(count, 0u);
    }
}

}  // namespace
