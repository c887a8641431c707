// AVX2 kernels. Compiled per function for AVX2 (not FMA) and used only after a CPU check.
// A vector holds two complex values (re, im, re, im). Every butterfly is the plain loop's:
// x + y, x - y, and the twiddle product (d.re w.re - d.im w.im, d.re w.im + d.im w.re)
// from separate multiplies and one add/subtract, so the results are bit for bit the same.
// Only the order of independent butterflies differs: two stages per pass (radix-4
// register blocking), and once a group fits in a block of kBlock values, all remaining
// stages are run on that block while it sits in L1.
#include <immintrin.h>

#include "dsp/fft_kernels.h"

#define BRIMLOCK_AVX2 __attribute__((target("avx2")))
#define BRIMLOCK_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace {

using V = __m256d;

// Values per L1 block (16 bytes each): 16 KB of data plus at most 32 KB of stage twiddles.
constexpr std::size_t kBlock = 1024;

BRIMLOCK_AVX2_INLINE V Load(const double* p) {
    return _mm256_loadu_pd(p);
}
BRIMLOCK_AVX2_INLINE void Store(double* p, V v) {
    _mm256_storeu_pd(p, v);
}

// d times the twiddle pair (wr = re re re' re', wi = -im im -im' im'):
// lane re: d.re re + d.im (-im); lane im: d.im re + d.re im (the plain loop's two products,
// the second negated with its twiddle and added in the other order, which is exact).
BRIMLOCK_AVX2_INLINE V Twiddle(V d, V wr, V wi) {
    const V p1 = _mm256_mul_pd(d, wr);
    const V p2 = _mm256_mul_pd(_mm256_permute_pd(d, 0x5), wi);
    return _mm256_add_pd(p1, p2);
}

// As Twiddle, but the low complex (butterfly j = 0) keeps d unmultiplied, as the plain
// loop has no product there.
BRIMLOCK_AVX2_INLINE V TwiddleFirst(V d, V wr, V wi) {
    return _mm256_blend_pd(Twiddle(d, wr, wi), d, 0x3);
}

// One stage with half = h (>= 2) over groups starting in [begin, end).
BRIMLOCK_AVX2 void Radix2Pass(double* data, std::size_t begin, std::size_t end, std::size_t h,
                              const double* wr, const double* wi) {
    for (std::size_t g = begin; g < end; g += 2 * h) {
        double* a = data + 2 * g;
        double* b = a + 2 * h;
        {
            const V x = Load(a), y = Load(b);
            Store(a, _mm256_add_pd(x, y));
            Store(b, TwiddleFirst(_mm256_sub_pd(x, y), Load(wr), Load(wi)));
        }
        for (std::size_t j = 2; j < h; j += 2) {
            const V x = Load(a + 2 * j), y = Load(b + 2 * j);
            Store(a + 2 * j, _mm256_add_pd(x, y));
            Store(b + 2 * j, Twiddle(_mm256_sub_pd(x, y), Load(wr + 2 * j), Load(wi + 2 * j)));
        }
    }
}

// Two stages with halves h and h/2 (h >= 4) over groups starting in [begin, end): the four
// values j, j + h/2, j + h, j + 3h/2 of a group go through both stages in registers.
template <bool First>
BRIMLOCK_AVX2_INLINE void Radix4Step(double* p, std::size_t j, std::size_t q, std::size_t h,
                                     const double* wr0, const double* wi0, const double* wr1,
                                     const double* wi1) {
    double* pa = p + 2 * j;
    double* pb = p + 2 * (j + q);
    double* pc = p + 2 * (j + h);
    double* pd = p + 2 * (j + h + q);
    const V a = Load(pa), b = Load(pb), c = Load(pc), d = Load(pd);
    // Stage of half h: (a, c) with twiddle j, (b, d) with twiddle j + q.
    const V a1 = _mm256_add_pd(a, c);
    const V b1 = _mm256_add_pd(b, d);
    const V w0r = Load(wr0 + 2 * j), w0i = Load(wi0 + 2 * j);
    const V c1 = First ? TwiddleFirst(_mm256_sub_pd(a, c), w0r, w0i)
                       : Twiddle(_mm256_sub_pd(a, c), w0r, w0i);
    const V d1 = Twiddle(_mm256_sub_pd(b, d), Load(wr0 + 2 * (j + q)), Load(wi0 + 2 * (j + q)));
    // Stage of half q: (a1, b1) and (c1, d1), both with twiddle j.
    const V w1r = Load(wr1 + 2 * j), w1i = Load(wi1 + 2 * j);
    const V eb = _mm256_sub_pd(a1, b1);
    const V ed = _mm256_sub_pd(c1, d1);
    Store(pa, _mm256_add_pd(a1, b1));
    Store(pc, _mm256_add_pd(c1, d1));
    Store(pb, First ? TwiddleFirst(eb, w1r, w1i) : Twiddle(eb, w1r, w1i));
    Store(pd, First ? TwiddleFirst(ed, w1r, w1i) : Twiddle(ed, w1r, w1i));
}

BRIMLOCK_AVX2 void Radix4Pass(double* data, std::size_t begin, std::size_t end, std::size_t h,
                              const double* wr0, const double* wi0, const double* wr1,
                              const double* wi1) {
    const std::size_t q = h / 2;
    for (std::size_t g = begin; g < end; g += 2 * h) {
        double* p = data + 2 * g;
        Radix4Step<true>(p, 0, q, h, wr0, wi0, wr1, wi1);
        for (std::size_t j = 2; j < q; j += 2) Radix4Step<false>(p, j, q, h, wr0, wi0, wr1, wi1);
    }
}

// Two complex values from p and p + 8 doubles (four values apart) as one vector.
BRIMLOCK_AVX2_INLINE V LoadSplit(const double* p) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p)), _mm_loadu_pd(p + 8), 1);
}

BRIMLOCK_AVX2_INLINE void StoreSplit(double* p, V v) {
    _mm_storeu_pd(p, _mm256_castpd256_pd128(v));
    _mm_storeu_pd(p + 8, _mm256_extractf128_pd(v, 1));
}

// The last two stages (halves 2 and 1) on groups of four values in [begin, end). Two
// groups c0..c3 and c4..c7 are taken across, as vectors (c0, c4), (c1, c5), (c2, c6),
// (c3, c7), so both stages work lane by lane without shuffles. w2r/w2i: the stage of
// half 2, whose only twiddle (entry 1) is broadcast to both lanes.
BRIMLOCK_AVX2 void LastPass(double* data, std::size_t begin, std::size_t end, const double* w2r,
                            const double* w2i) {
    const V wr = _mm256_broadcast_sd(w2r + 2);
    const V wi = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(w2i + 2));
    for (std::size_t g = begin; g < end; g += 8) {
        double* p = data + 2 * g;
        const V a = LoadSplit(p), b = LoadSplit(p + 2), c = LoadSplit(p + 4), d = LoadSplit(p + 6);
        // Half 2: (c0, c2) without twiddle, (c1, c3) with it.
        const V a1 = _mm256_add_pd(a, c);
        const V c1 = _mm256_sub_pd(a, c);
        const V b1 = _mm256_add_pd(b, d);
        const V d1 = Twiddle(_mm256_sub_pd(b, d), wr, wi);
        // Half 1: (c0, c1) and (c2, c3), no twiddles.
        StoreSplit(p, _mm256_add_pd(a1, b1));
        StoreSplit(p + 2, _mm256_sub_pd(a1, b1));
        StoreSplit(p + 4, _mm256_add_pd(c1, d1));
        StoreSplit(p + 6, _mm256_sub_pd(c1, d1));
    }
}

// Stages first .. k-1 on the groups in [begin, end); the number of stages left is even.
BRIMLOCK_AVX2 void EvenStages(double* data, std::size_t begin, std::size_t end, int first, int k,
                              const CFftPlan& plan) {
    int s = first;
    for (; k - s > 2; s += 2) {
        const std::size_t h = std::size_t{1} << (k - 1 - s);
        Radix4Pass(data, begin, end, h, plan.StageRe(s), plan.StageIm(s), plan.StageRe(s + 1),
                   plan.StageIm(s + 1));
    }
    LastPass(data, begin, end, plan.StageRe(k - 2), plan.StageIm(k - 2));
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

constexpr int kMaxTileBits = 3;  // tiles of up to 8 x 8 values: rows of 128 bytes

// Bit-reversal permutation of 2^k values (k >= 2), in registers. An index is split into
// a (top r bits), b (middle m bits), c (low r bits); its reversal is (rev c, rev b, rev a).
// So tile b (the 2^r x 2^r values sharing b; row a, column c) goes to tile rev b, transposed
// with both coordinates reversed. Rows a and a + side/2 reverse to neighbouring columns, and
// so do columns c and c + 1 (c even) to neighbouring rows: the 2 x 2 block at rows
// (a, a + side/2), columns (c, c + 1) lands as a 2 x 2 block at rows (rev c, rev c + side/2),
// columns (rev a, rev a + 1), transposed. Each block is swapped with the block that lands
// where it stands, so nothing is overwritten before it is read.
BRIMLOCK_AVX2 void BitReverse(ComplexValue* values, int k) {
    const int r = k / 2 < kMaxTileBits ? k / 2 : kMaxTileBits;
    const int m = k - 2 * r;
    const std::size_t side = std::size_t{1} << r;
    const std::size_t halfSide = side / 2;
    std::size_t rev[1 << kMaxTileBits];
    for (std::size_t i = 0; i < side; ++i) rev[i] = ReverseBits(i, r);
    double* data = reinterpret_cast<double*>(values);
    const std::size_t rowStride = std::size_t{1} << (m + r);  // values between rows a and a + 1
    const std::size_t tiles = std::size_t{1} << m;
    // Offset in doubles of tile t, row a, column c.
    auto at = [&](std::size_t t, std::size_t a, std::size_t c) {
        return 2 * (a * rowStride + (t << r) + c);
    };
    for (std::size_t b = 0; b < tiles; ++b) {
        const std::size_t rb = ReverseBits(b, m);
        if (rb < b) continue;  // done together with tile rb
        for (std::size_t a = 0; a < halfSide; ++a) {
            for (std::size_t c = 0; c < side; c += 2) {
                const std::size_t a2 = rev[c];  // < halfSide, since c is even
                const std::size_t c2 = rev[a];  // even, since a < halfSide
                if (rb == b && a2 * side + c2 < a * side + c)
                    continue;  // this pair of blocks was swapped from the other side
                double* p0 = data + at(b, a, c);
                double* p1 = data + at(b, a + halfSide, c);
                double* q0 = data + at(rb, a2, c2);
                double* q1 = data + at(rb, a2 + halfSide, c2);
                const V x = Load(p0), y = Load(p1);
                const V u = Load(q0), v = Load(q1);
                Store(q0, _mm256_permute2f128_pd(x, y, 0x20));
                Store(q1, _mm256_permute2f128_pd(x, y, 0x31));
                if (q0 != p0) {
                    Store(p0, _mm256_permute2f128_pd(u, v, 0x20));
                    Store(p1, _mm256_permute2f128_pd(u, v, 0x31));
                }
            }
        }
    }
}

BRIMLOCK_AVX2 void Transform(ComplexValue* values, const CFftPlan& plan) {
    const int k = plan.Log2Size();
    if (k < 3) {
        ScalarFftKernels().transform(values, plan);
        return;
    }
    double* data = reinterpret_cast<double*>(values);
    const std::size_t n = std::size_t{1} << k;
    int s = 0;
    if (k % 2 == 1) {
        Radix2Pass(data, 0, n, n / 2, plan.StageRe(0), plan.StageIm(0));
        s = 1;
    }
    // Whole-array passes while a group (2^(k - s) values) is larger than a block.
    while (k - s > 2 && (std::size_t{1} << (k - s)) > kBlock) {
        const std::size_t h = std::size_t{1} << (k - 1 - s);
        Radix4Pass(data, 0, n, h, plan.StageRe(s), plan.StageIm(s), plan.StageRe(s + 1),
                   plan.StageIm(s + 1));
        s += 2;
    }
    // Then every block through all remaining stages.
    const std::size_t block = n < kBlock ? n : kBlock;
    for (std::size_t b = 0; b < n; b += block) EvenStages(data, b, b + block, s, k, plan);

    BitReverse(values, k);
}

BRIMLOCK_AVX2 void CopyIn(ComplexValue* dst, const double* src, std::size_t n) {
    double* d = reinterpret_cast<double*>(dst);
    const V zero = _mm256_setzero_pd();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const V x = _mm256_loadu_pd(src + i);
        const V lo = _mm256_unpacklo_pd(x, zero);  // x0 0 x2 0
        const V hi = _mm256_unpackhi_pd(x, zero);  // x1 0 x3 0
        Store(d + 2 * i, _mm256_permute2f128_pd(lo, hi, 0x20));
        Store(d + 2 * i + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
    for (; i < n; ++i) dst[i] = {src[i], 0.0};
}

// (A.im S.re - A.re S.im, A.re S.re + A.im S.im): swap(A) * dup(S.re) addsub A * dup(S.im).
BRIMLOCK_AVX2 void Product(ComplexValue* dst, const ComplexValue* a, const ComplexValue* s,
                           std::size_t n) {
    const double* pa = reinterpret_cast<const double*>(a);
    const double* ps = reinterpret_cast<const double*>(s);
    double* pd = reinterpret_cast<double*>(dst);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const V x = Load(pa + 2 * i);
        const V y = Load(ps + 2 * i);
        const V p1 = _mm256_mul_pd(_mm256_permute_pd(x, 0x5), _mm256_movedup_pd(y));
        const V p2 = _mm256_mul_pd(x, _mm256_permute_pd(y, 0xF));
        Store(pd + 2 * i, _mm256_addsub_pd(p1, p2));
    }
    for (; i < n; ++i)
        dst[i] = {a[i].im * s[i].re - a[i].re * s[i].im, a[i].re * s[i].re + a[i].im * s[i].im};
}

BRIMLOCK_AVX2 void CopyOut(double* dst, const ComplexValue* src, std::size_t n) {
    const double* p = reinterpret_cast<const double*>(src);
    std::size_t t = 0;
    for (; t + 4 <= n; t += 4) {
        const V x = Load(p + 2 * t);      // r0 i0 r1 i1
        const V y = Load(p + 2 * t + 4);  // r2 i2 r3 i3
        _mm256_storeu_pd(dst + t, _mm256_permute4x64_pd(_mm256_unpackhi_pd(x, y), 0xD8));
    }
    for (; t < n; ++t) dst[t] = src[t].im;
}

const FftKernels kAvx2 = {Transform, CopyIn, Product, CopyOut};

}  // namespace

const FftKernels& Avx2FftKernels() {
    return kAvx2;
}
