// AVX-512 kernels. Compiled per function for AVX-512 F and DQ and used only after a CPU
// check. A vector holds four complex values (re, im, ...). Every butterfly is the plain
// loop's: x + y, x - y, and the twiddle product from two separate multiplies and one add
// (see CFftPlan::StageIm), never a fused multiply-add, so the results are bit for bit the
// same. Only the order of independent butterflies differs: the plan's passes take up to
// four stages at a time through registers (radix-16 data movement, radix-2 arithmetic),
// over the whole array while a group is larger than a block, then block by block in L1;
// the last three stages are done tile by tile together with the bit reversal.
#include <immintrin.h>

#include "dsp/fft_kernels.h"

#define BRIMLOCK_AVX512 __attribute__((target("avx512f,avx512dq")))
#define BRIMLOCK_AVX512_INLINE __attribute__((target("avx512f,avx512dq"), always_inline)) inline

namespace {

using V = __m512d;

BRIMLOCK_AVX512_INLINE V Load(const double* p) {
    return _mm512_loadu_pd(p);
}
BRIMLOCK_AVX512_INLINE void Store(double* p, V v) {
    _mm512_storeu_pd(p, v);
}

// Shuffles through their merge-masked forms with a full mask: the same instructions, but
// GCC 12's plain forms merge into an uninitialised placeholder and warn about it.
// Swaps re and im in every complex value.
BRIMLOCK_AVX512_INLINE V SwapReIm(V d) {
    return _mm512_mask_permute_pd(d, 0xFF, d, 0x55);
}
// Four 128-bit lanes, the first two from a and the last two from b, chosen by imm.
template <int Imm>
BRIMLOCK_AVX512_INLINE V Shuffle128(V a, V b) {
    return _mm512_mask_shuffle_f64x2(a, 0xFF, a, b, Imm);
}

// d times four twiddles (wr = re re re' re' ..., wi = -im im -im' im' ...):
// lane re: d.re re + d.im (-im); lane im: d.im re + d.re im.
BRIMLOCK_AVX512_INLINE V Twiddle(V d, V wr, V wi) {
    return _mm512_add_pd(_mm512_mul_pd(d, wr), _mm512_mul_pd(SwapReIm(d), wi));
}

// As Twiddle, but the lowest complex (butterfly j = 0) keeps d unmultiplied, as the plain
// loop has no product there.
BRIMLOCK_AVX512_INLINE V TwiddleFirst(V d, V wr, V wi) {
    return _mm512_mask_add_pd(d, 0xFC, _mm512_mul_pd(d, wr), _mm512_mul_pd(SwapReIm(d), wi));
}

// Butterfly of the vectors x and y with the four twiddles (re pairs, then -im/im pairs) at
// w; when first, the lowest complex is butterfly j = 0 and is not multiplied.
BRIMLOCK_AVX512_INLINE void Butterfly(V& x, V& y, const double* w, bool first) {
    const V d = _mm512_sub_pd(x, y);
    x = _mm512_add_pd(x, y);
    y = first ? TwiddleFirst(d, Load(w), Load(w + 8)) : Twiddle(d, Load(w), Load(w + 8));
}

// Stages Q .. P-1 of a pass on its 2^P rows x, twiddles from w on (CFftPlan::Pass).
template <int P, bool First, int Q = 0>
BRIMLOCK_AVX512_INLINE void PassStages(V* x, const double* w) {
    if constexpr (Q < P) {
        constexpr int kRows = 1 << P;
        constexpr int kSpan = kRows >> (Q + 1);  // rows between the two of a butterfly
#pragma GCC unroll 16
        for (int base = 0; base < kRows; base += 2 * kSpan) {
#pragma GCC unroll 16
            for (int m = 0; m < kSpan; ++m)
                Butterfly(x[base + m], x[base + m + kSpan], w + 16 * m, First && m == 0);
        }
        PassStages<P, First, Q + 1>(x, w + 16 * kSpan);
    }
}

// One step of a pass: values j .. j+3 of the 2^P rows (e values apart) of the group at p.
template <int P, bool First>
BRIMLOCK_AVX512_INLINE void PassStep(double* p, std::size_t j, std::size_t e, const double* w) {
    V x[1 << P];
#pragma GCC unroll 16
    for (int r = 0; r < (1 << P); ++r) x[r] = Load(p + 2 * (j + r * e));
    PassStages<P, First>(x, w);
#pragma GCC unroll 16
    for (int r = 0; r < (1 << P); ++r) Store(p + 2 * (j + r * e), x[r]);
}

// A pass of P stages on the groups in [begin, end).
template <int P>
BRIMLOCK_AVX512 void RunPass(double* data, std::size_t begin, std::size_t end, int k,
                             const CFftPlan::Pass& pass) {
    const std::size_t group = std::size_t{1} << (k - pass.first);
    const std::size_t e = group >> P;
    constexpr std::size_t kRun = ((std::size_t{1} << P) - 1) * 16;  // twiddle doubles a step
    for (std::size_t g = begin; g < end; g += group) {
        double* p = data + 2 * g;
        const double* w = pass.twiddles;
        PassStep<P, true>(p, 0, e, w);
        for (std::size_t j = 4; j < e; j += 4) PassStep<P, false>(p, j, e, w += kRun);
    }
}

BRIMLOCK_AVX512 void Run(double* data, std::size_t begin, std::size_t end, int k,
                         const CFftPlan::Pass& pass) {
    switch (pass.stages) {
        case 1:
            RunPass<1>(data, begin, end, k, pass);
            break;
        case 2:
            RunPass<2>(data, begin, end, k, pass);
            break;
        case 3:
            RunPass<3>(data, begin, end, k, pass);
            break;
        default:
            RunPass<4>(data, begin, end, k, pass);
            break;
    }
}

// Twiddles of the last three stages: half 4 (entries 0 .. 3) and half 2 (entry 1,
// broadcast).
struct LastTwiddles {
    V r4, i4, r2, i2;
};

// The last three stages (halves 4, 2, 1) on one group of eight values c0 .. c7, held as
// a = (c0, c1, c2, c3) and b = (c4, .., c7). The results come out with their positions in
// bit-reversed lane order: a = (y0, y4, y2, y6), b = (y1, y5, y3, y7).
BRIMLOCK_AVX512_INLINE void LastThree(V& a, V& b, const LastTwiddles& w) {
    // Half 4: (c_i, c_i+4) with twiddle i, none for i = 0.
    const V d4 = _mm512_sub_pd(a, b);
    const V s4 = _mm512_add_pd(a, b);
    const V t4 = TwiddleFirst(d4, w.r4, w.i4);
    // Half 2: (c0, c2) and (c4, c6) without twiddle, (c1, c3) and (c5, c7) with it.
    const V x = Shuffle128<0x44>(s4, t4);  // c0 c1 c4 c5
    const V y = Shuffle128<0xEE>(s4, t4);  // c2 c3 c6 c7
    const V s = _mm512_add_pd(x, y);       // c0 c1 c4 c5
    const V d = _mm512_sub_pd(x, y);
    const V t = _mm512_mask_add_pd(d, 0xCC, _mm512_mul_pd(d, w.r2),
                                   _mm512_mul_pd(SwapReIm(d), w.i2));  // c2 c3 c6 c7
    const V u = Shuffle128<0x88>(s, t);                                // c0 c4 c2 c6
    const V v = Shuffle128<0xDD>(s, t);                                // c1 c5 c3 c7
    // Half 1: (c0, c1), (c2, c3), (c4, c5), (c6, c7), no twiddles.
    a = _mm512_add_pd(u, v);
    b = _mm512_sub_pd(u, v);
}

// Transposes four rows of four values in the order two rounds of 128-bit shuffles give:
// out0 = lane 0 of (r0, r2, r1, r3), out1 = lane 2, out2 = lane 1, out3 = lane 3.
BRIMLOCK_AVX512_INLINE void Transpose(V r0, V r1, V r2, V r3, V* out0, V* out1, V* out2, V* out3) {
    const V t0 = Shuffle128<0x88>(r0, r2);  // r0[0] r0[2] r2[0] r2[2]
    const V t1 = Shuffle128<0xDD>(r0, r2);  // r0[1] r0[3] r2[1] r2[3]
    const V t2 = Shuffle128<0x88>(r1, r3);  // r1[0] r1[2] r3[0] r3[2]
    const V t3 = Shuffle128<0xDD>(r1, r3);  // r1[1] r1[3] r3[1] r3[3]
    *out0 = Shuffle128<0x88>(t0, t2);       // r0[0] r2[0] r1[0] r3[0]
    *out1 = Shuffle128<0xDD>(t0, t2);       // r0[2] r2[2] r1[2] r3[2]
    *out2 = Shuffle128<0x88>(t1, t3);       // r0[1] r2[1] r1[1] r3[1]
    *out3 = Shuffle128<0xDD>(t1, t3);       // r0[3] r2[3] r1[3] r3[3]
}

// Tile b of the bit reversal: the eight groups of eight values at rows a = 0 .. 7 (index
// a 2^(k-3) + 8 b + c, c = 0 .. 7) go through the last three stages; value (a, c) belongs
// at (rev c, rev a) of tile rev b, rev reversing three bits (and b's k - 6). out[2 R + h]
// receives row R, columns 4 h .. 4 h + 3 of that tile.
BRIMLOCK_AVX512_INLINE void LastStagesOfTile(const double* p, std::size_t rowStride,
                                             const LastTwiddles& w, V* out) {
    // Row a's values bound for rows 0 .. 3 of tile rev b (lane R: row R) and for rows 4 .. 7.
    V lo[8], hi[8];
#pragma GCC unroll 8
    for (int a = 0; a < 8; ++a) {
        lo[a] = Load(p + a * rowStride);
        hi[a] = Load(p + a * rowStride + 8);
        LastThree(lo[a], hi[a], w);
    }
    // Row R (< 4) of the tile, columns C = 0 .. 3, is lane R of lo[rev C], rev C = 0, 4, 2,
    // 6; columns 4 .. 7 come from rows 1, 5, 3, 7, and rows 4 .. 7 likewise from hi.
    Transpose(lo[0], lo[2], lo[4], lo[6], &out[0], &out[4], &out[2], &out[6]);
    Transpose(lo[1], lo[3], lo[5], lo[7], &out[1], &out[5], &out[3], &out[7]);
    Transpose(hi[0], hi[2], hi[4], hi[6], &out[8], &out[12], &out[10], &out[14]);
    Transpose(hi[1], hi[3], hi[5], hi[7], &out[9], &out[13], &out[11], &out[15]);
}

BRIMLOCK_AVX512_INLINE void StoreTile(double* p, std::size_t rowStride, const V* rows) {
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        Store(p + r * rowStride, rows[2 * r]);
        Store(p + r * rowStride + 8, rows[2 * r + 1]);
    }
}

// Reverses the low `bits` bits of x.
inline std::size_t ReverseBits(std::size_t x, int bits) {
    std::size_t r = 0;
    for (int i = 0; i < bits; ++i) {
        r = (r << 1) | (x & 1);
        x >>= 1;
    }
    return r;
}

// The last three stages and the bit-reversal permutation of 2^k values (k >= 6). An index
// is split into a (top 3 bits), b (middle k - 6), c (low 3); its reversal is (rev c, rev b,
// rev a). Each tile b is read whole (a row is one group of the last three stages), so
// tiles b and rev b are both computed before either is written back.
BRIMLOCK_AVX512 void LastStagesAndBitReverse(double* data, int k, const CFftPlan& plan) {
    const double* i2 = plan.StageIm(k - 2) + 2;  // -im, im of entry 1
    const LastTwiddles w = {Load(plan.StageRe(k - 3)), Load(plan.StageIm(k - 3)),
                            _mm512_set1_pd(plan.StageRe(k - 2)[2]),
                            _mm512_setr_pd(i2[0], i2[1], i2[0], i2[1], i2[0], i2[1], i2[0], i2[1])};
    const int m = k - 6;
    const std::size_t rowStride = std::size_t{2} << (k - 3);  // doubles from row a to a + 1
    for (std::size_t b = 0; b < (std::size_t{1} << m); ++b) {
        const std::size_t rb = ReverseBits(b, m);
        if (rb < b) continue;  // done together with tile rb
        double* p = data + 16 * b;
        double* q = data + 16 * rb;
        V tile[16];
        LastStagesOfTile(p, rowStride, w, tile);
        if (rb != b) {
            V other[16];
            LastStagesOfTile(q, rowStride, w, other);
            StoreTile(p, rowStride, other);
        }
        StoreTile(q, rowStride, tile);
    }
}

BRIMLOCK_AVX512 void Transform(ComplexValue* values, const CFftPlan& plan) {
    const int k = plan.Log2Size();
    if (k < CFftPlan::kMinPassLog2Size) {
        ScalarFftKernels().transform(values, plan);  // at most 32 values
        return;
    }
    double* data = reinterpret_cast<double*>(values);
    const std::size_t n = std::size_t{1} << k;
    std::size_t i = 0;
    for (; i < plan.PassCount() && plan.PassAt(i).whole; ++i) Run(data, 0, n, k, plan.PassAt(i));
    // Then every block through the remaining passes while it sits in L1.
    const std::size_t block = n < CFftPlan::kPassBlock ? n : CFftPlan::kPassBlock;
    if (i < plan.PassCount()) {
        for (std::size_t b = 0; b < n; b += block)
            for (std::size_t j = i; j < plan.PassCount(); ++j)
                Run(data, b, b + block, k, plan.PassAt(j));
    }
    LastStagesAndBitReverse(data, k, plan);
}

BRIMLOCK_AVX512 void CopyIn(ComplexValue* dst, const double* src, std::size_t n) {
    double* d = reinterpret_cast<double*>(dst);
    const __m512i lo = _mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3);
    const __m512i hi = _mm512_setr_epi64(4, 4, 5, 5, 6, 6, 7, 7);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const V x = _mm512_loadu_pd(src + i);
        // x_i in the real lanes, +0.0 in the imaginary ones.
        Store(d + 2 * i, _mm512_maskz_permutexvar_pd(0x55, lo, x));
        Store(d + 2 * i + 8, _mm512_maskz_permutexvar_pd(0x55, hi, x));
    }
    for (; i < n; ++i) dst[i] = {src[i], 0.0};
}

// (A.im S.re - A.re S.im, A.re S.re + A.im S.im): p1 = swap(A) * dup(S.re),
// p2 = A * dup(S.im); the real lanes take p1 - p2, the imaginary ones p1 + p2.
BRIMLOCK_AVX512 void Product(ComplexValue* dst, const ComplexValue* a, const ComplexValue* s,
                             std::size_t n) {
    const double* pa = reinterpret_cast<const double*>(a);
    const double* ps = reinterpret_cast<const double*>(s);
    double* pd = reinterpret_cast<double*>(dst);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const V x = Load(pa + 2 * i);
        const V y = Load(ps + 2 * i);
        const V p1 = _mm512_mul_pd(SwapReIm(x), _mm512_mask_movedup_pd(y, 0xFF, y));
        const V p2 = _mm512_mul_pd(x, _mm512_mask_permute_pd(y, 0xFF, y, 0xFF));
        Store(pd + 2 * i, _mm512_mask_sub_pd(_mm512_add_pd(p1, p2), 0x55, p1, p2));
    }
    for (; i < n; ++i)
        dst[i] = {a[i].im * s[i].re - a[i].re * s[i].im, a[i].re * s[i].re + a[i].im * s[i].im};
}

BRIMLOCK_AVX512 void CopyOut(double* dst, const ComplexValue* src, std::size_t n) {
    const double* p = reinterpret_cast<const double*>(src);
    const __m512i odd = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
    std::size_t t = 0;
    for (; t + 8 <= n; t += 8)
        _mm512_storeu_pd(dst + t,
                         _mm512_permutex2var_pd(Load(p + 2 * t), odd, Load(p + 2 * t + 8)));
    for (; t < n; ++t) dst[t] = src[t].im;
}

const FftKernels kAvx512 = {Transform, CopyIn, Product, CopyOut};

}  // namespace

const FftKernels& Avx512FftKernels() {
    return kAvx512;
}
