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

BRIMLOCK_AVX2_INLINE V Load(const double* p) { return _mm256_loadu_pd(p); }
BRIMLOCK_AVX2_INLINE void Store(double* p, V v) { _mm256_storeu_pd(p, v); }

// d times the twiddle pair (wr = re re re' re', wi = im im im' im'):
// lane re: d.re wr - d.im wi; lane im: d.im wr + d.re wi (the plain loop's two products,
// added in the other order, which is exact).
BRIMLOCK_AVX2_INLINE V Twiddle(V d, V wr, V wi)
{
    const V p1 = _mm256_mul_pd(d, wr);
    const V p2 = _mm256_mul_pd(_mm256_permute_pd(d, 0x5), wi);
    return _mm256_addsub_pd(p1, p2);
}

// As Twiddle, but the low complex (butterfly j = 0) keeps d unmultiplied, as the plain
// loop has no product there.
BRIMLOCK_AVX2_INLINE V TwiddleFirst(V d, V wr, V wi) { return _mm256_blend_pd(Twiddle(d, wr, wi), d, 0x3); }

// One stage with half = h (>= 2) over groups starting in [begin, end).
BRIMLOCK_AVX2 void Radix2Pass(double* data, std::size_t begin, std::size_t end, std::size_t h,
                              const double* wr, const double* wi)
{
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

// Two stages with halves h and h/2 (h >= 8) over groups starting in [begin, end): the four
// values j, j + h/2, j + h, j + 3h/2 of a group go through both stages in registers.
template <bool First>
BRIMLOCK_AVX2_INLINE void Radix4Step(double* p, std::size_t j, std::size_t q, std::size_t h, const double* wr0,
                                     const double* wi0, const double* wr1, const double* wi1)
{
    double* pa = p + 2 * j;
    double* pb = p + 2 * (j + q);
    double* pc = p + 2 * (j + h);
    double* pd = p + 2 * (j + h + q);
    const V a = Load(pa), b = Load(pb), c = Load(pc), d = Load(pd);
    // Stage of half h: (a, c) with twiddle j, (b, d) with twiddle j + q.
    const V a1 = _mm256_add_pd(a, c);
    const V b1 = _mm256_add_pd(b, d);
    const V w0r = Load(wr0 + 2 * j), w0i = Load(wi0 + 2 * j);
    const V c1 = First ? TwiddleFirst(_mm256_sub_pd(a, c), w0r, w0i) : Twiddle(_mm256_sub_pd(a, c), w0r, w0i);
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
                              const double* wr0, const double* wi0, const double* wr1, const double* wi1)
{
    const std::size_t q = h / 2;
    for (std::size_t g = begin; g < end; g += 2 * h) {
        double* p = data + 2 * g;
        Radix4Step<true>(p, 0, q, h, wr0, wi0, wr1, wi1);
        for (std::size_t j = 2; j < q; j += 2)
            Radix4Step<false>(p, j, q, h, wr0, wi0, wr1, wi1);
    }
}

// [x, y] -> [x + y, x - y] for the complex pair in each of u and v.
BRIMLOCK_AVX2_INLINE void PairButterflies(V& u, V& v)
{
    const V lo = _mm256_permute2f128_pd(u, v, 0x20);  // u.x, v.x
    const V hi = _mm256_permute2f128_pd(u, v, 0x31);  // u.y, v.y
    const V s = _mm256_add_pd(lo, hi);
    const V d = _mm256_sub_pd(lo, hi);
    u = _mm256_permute2f128_pd(s, d, 0x20);
    v = _mm256_permute2f128_pd(s, d, 0x31);
}

// The last two stages (halves 2 and 1) on groups of four values in [begin, end).
// wr/wi: the stage of half 2 (entry 1 is its only twiddle).
BRIMLOCK_AVX2 void LastPass(double* data, std::size_t begin, std::size_t end, const double* wr, const double* wi)
{
    const V w2r = Load(wr), w2i = Load(wi);
    for (std::size_t g = begin; g < end; g += 8) {
        double* p = data + 2 * g;
        const V x0 = Load(p), x1 = Load(p + 4), x2 = Load(p + 8), x3 = Load(p + 12);
        V s0 = _mm256_add_pd(x0, x1);
        V d0 = TwiddleFirst(_mm256_sub_pd(x0, x1), w2r, w2i);
        V s1 = _mm256_add_pd(x2, x3);
        V d1 = TwiddleFirst(_mm256_sub_pd(x2, x3), w2r, w2i);
        PairButterflies(s0, d0);
        PairButterflies(s1, d1);
        Store(p, s0);
        Store(p + 4, d0);
        Store(p + 8, s1);
        Store(p + 12, d1);
    }
}

// Stages first .. k-1 on the groups in [begin, end); the number of stages left is even.
BRIMLOCK_AVX2 void EvenStages(double* data, std::size_t begin, std::size_t end, int first, int k,
                              const CFftPlan& plan)
{
    int s = first;
    for (; k - s > 2; s += 2) {
        const std::size_t h = std::size_t{1} << (k - 1 - s);
        Radix4Pass(data, begin, end, h, plan.StageRe(s), plan.StageIm(s), plan.StageRe(s + 1), plan.StageIm(s + 1));
    }
    LastPass(data, begin, end, plan.StageRe(k - 2), plan.StageIm(k - 2));
}

// Reverses the low `bits` bits of x.
inline std::size_t ReverseBits(std::size_t x, int bits)
{
    std::size_t r = 0;
    for (int i = 0; i < bits; ++i) {
        r = (r << 1) | (x & 1);
        x >>= 1;
    }
    return r;
}

constexpr int kMaxTileBits = 4;  // tiles of up to 16 x 16 values (4 KB)

struct Tile {
    ComplexValue* data;
    std::size_t side;                      // 2^r values per row, >= 2
    int r;                                 // bits of a and of c
    std::size_t rowStride;                 // distance between rows a and a + 1: 2^(m + r)
    std::size_t rev[1 << kMaxTileBits];    // r-bit reversal
};

// Copies tile b (rows a, columns c) into buf[a][c]; rows move as vectors of two values.
BRIMLOCK_AVX2 void LoadTile(const Tile& t, ComplexValue* buf, std::size_t b)
{
    for (std::size_t a = 0; a < t.side; ++a) {
        const double* src = &t.data[a * t.rowStride + (b << t.r)].re;
        double* row = &buf[a * t.side].re;
        for (std::size_t c = 0; c < t.side; c += 2)
            Store(row + 2 * c, Load(src + 2 * c));
    }
}

// Writes buf (tile b) into tile rb = rev b: value (a, b, c) lands at (rev c, rb, rev a),
// so row a2 of the destination takes column rev a2 of buf, in the order rev c2.
BRIMLOCK_AVX2 void StoreTile(const Tile& t, const ComplexValue* buf, std::size_t rb)
{
    for (std::size_t a2 = 0; a2 < t.side; ++a2) {
        double* dst = &t.data[a2 * t.rowStride + (rb << t.r)].re;
        const double* column = &buf[t.rev[a2]].re;
        for (std::size_t c2 = 0; c2 < t.side; c2 += 2) {
            const __m128d lo = _mm_load_pd(column + 2 * t.side * t.rev[c2]);
            const __m128d hi = _mm_load_pd(column + 2 * t.side * t.rev[c2 + 1]);
            Store(dst + 2 * c2, _mm256_insertf128_pd(_mm256_castpd128_pd256(lo), hi, 1));
        }
    }
}

// Bit-reversal permutation of 2^k values (k >= 2) by tiles. An index is split into
// a (top r bits), b (middle m bits), c (low r bits); its reversal is (rev c, rev b, rev a).
// The 2^r x 2^r values sharing b (tile b) all go to tile rev b, so tiles are exchanged in
// pairs through two small buffers, reading and writing runs of 2^r neighbouring values.
BRIMLOCK_AVX2 void BitReverse(ComplexValue* data, int k)
{
    Tile t;
    t.data = data;
    t.r = k / 2 < kMaxTileBits ? k / 2 : kMaxTileBits;
    const int m = k - 2 * t.r;
    t.side = std::size_t{1} << t.r;
    t.rowStride = std::size_t{1} << (m + t.r);
    for (std::size_t i = 0; i < t.side; ++i)
        t.rev[i] = ReverseBits(i, t.r);
    alignas(32) ComplexValue bufA[1 << (2 * kMaxTileBits)];
    alignas(32) ComplexValue bufB[1 << (2 * kMaxTileBits)];
    const std::size_t tiles = std::size_t{1} << m;
    for (std::size_t b = 0; b < tiles; ++b) {
        const std::size_t rb = ReverseBits(b, m);
        if (rb < b)
            continue;  // exchanged together with tile rb
        LoadTile(t, bufA, b);
        if (rb == b) {
            StoreTile(t, bufA, b);
        } else {
            LoadTile(t, bufB, rb);
            StoreTile(t, bufA, rb);
            StoreTile(t, bufB, b);
        }
    }
}

BRIMLOCK_AVX2 void Transform(ComplexValue* values, const CFftPlan& plan)
{
    const int k = plan.Log2Size();
    if (k < 3) {
        ScalarFftKernels().transform(values, plan);
        return;
    }
    double* data = &values->re;
    const std::size_t n = std::size_t{1} << k;
    int s = 0;
    if (k % 2 == 1) {
        Radix2Pass(data, 0, n, n / 2, plan.StageRe(0), plan.StageIm(0));
        s = 1;
    }
    // Whole-array passes while a group (2^(k - s) values) is larger than a block.
    while (k - s > 2 && (std::size_t{1} << (k - s)) > kBlock) {
        const std::size_t h = std::size_t{1} << (k - 1 - s);
        Radix4Pass(data, 0, n, h, plan.StageRe(s), plan.StageIm(s), plan.StageRe(s + 1), plan.StageIm(s + 1));
        s += 2;
    }
    // Then every block through all remaining stages.
    const std::size_t block = n < kBlock ? n : kBlock;
    for (std::size_t b = 0; b < n; b += block)
        EvenStages(data, b, b + block, s, k, plan);

    BitReverse(values, k);
}

BRIMLOCK_AVX2 void CopyIn(ComplexValue* dst, const double* src, std::size_t n)
{
    double* d = &dst->re;
    const V zero = _mm256_setzero_pd();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const V x = _mm256_loadu_pd(src + i);
        const V lo = _mm256_unpacklo_pd(x, zero);  // x0 0 x2 0
        const V hi = _mm256_unpackhi_pd(x, zero);  // x1 0 x3 0
        Store(d + 2 * i, _mm256_permute2f128_pd(lo, hi, 0x20));
        Store(d + 2 * i + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
    for (; i < n; ++i)
        dst[i] = {src[i], 0.0};
}

// (A.im S.re - A.re S.im, A.re S.re + A.im S.im): swap(A) * dup(S.re) addsub A * dup(S.im).
BRIMLOCK_AVX2 void Product(ComplexValue* dst, const ComplexValue* a, const ComplexValue* s, std::size_t n)
{
    const double* pa = &a->re;
    const double* ps = &s->re;
    double* pd = &dst->re;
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

BRIMLOCK_AVX2 void CopyOut(double* dst, const ComplexValue* src, std::size_t n)
{
    const double* p = &src->re;
    std::size_t t = 0;
    for (; t + 4 <= n; t += 4) {
        const V x = Load(p + 2 * t);      // r0 i0 r1 i1
        const V y = Load(p + 2 * t + 4);  // r2 i2 r3 i3
        _mm256_storeu_pd(dst + t, _mm256_permute4x64_pd(_mm256_unpackhi_pd(x, y), 0xD8));
    }
    for (; t < n; ++t)
        dst[t] = src[t].im;
}

const FftKernels kAvx2 = {Transform, CopyIn, Product, CopyOut};

}  // namespace

const FftKernels& Avx2FftKernels() { return kAvx2; }
