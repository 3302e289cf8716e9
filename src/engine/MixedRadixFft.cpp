/*
 * Computes forward and inverse complex DFTs of length n = p f, with p a power of two and f odd, on
 * split real and imaginary arrays or on interleaved pairs turned by phasors. setSize splits n and
 * fills the tables and buffers, so it has to come before a transform. The public transforms all
 * lead to run, which sorts the input into f blocks, transforms each with power2 and joins them by
 * f-point DFTs. The scratch buffers belong to the object, so it can serve one transform at a time.
 */
#include "engine/MixedRadixFft.h"

#include "engine/FftKernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace spoolbox
{

namespace
{
using namespace fftkernels;

// e^(-2 pi i k / n) in double precision, stored as floats.
void unitPhasor (long long k, long long n, float& re, float& im)
{
    // Taking k modulo n first keeps the angle within one turn, so large products such as q w lose
    // no precision in the cosine and sine. n must not be 0.
    const double angle = -2.0 * std::numbers::pi * (double) (k % n) / (double) n;
    re = (float) std::cos (angle);
    im = (float) std::sin (angle);
}

// in[3 m + j] -> out[j count + m] for count a multiple of 4: four m at a time, by shuffles.
inline void decimate3 (const float* in, float* out, int count) noexcept
{
    for (int m = 0; m < count; m += 4)
    {
        const Float4 a = Vector4::load (in + 3 * m), b = Vector4::load (in + 3 * m + 4);
        const Float4 c = Vector4::load (in + 3 * m + 8);
        // Indexes 0 to 3 pick from the first vector, 4 to 7 from the second. For m = 0, t0 gathers
        // inputs 0, 3, 6 and a filler, which the shuffle with c replaces by 9. t2 has two fillers,
        // since inputs 8 and 11 both lie in c.
        const Float4 t0 = __builtin_shuffle (a, b, Lanes4 { 0, 3, 6, 7 });
        const Float4 t1 = __builtin_shuffle (a, b, Lanes4 { 1, 4, 7, 0 });
        const Float4 t2 = __builtin_shuffle (a, b, Lanes4 { 2, 5, 0, 0 });
        Vector4::store (out + m, __builtin_shuffle (t0, c, Lanes4 { 0, 1, 2, 5 }));
        Vector4::store (out + count + m, __builtin_shuffle (t1, c, Lanes4 { 0, 1, 2, 6 }));
        Vector4::store (out + 2 * count + m, __builtin_shuffle (t2, c, Lanes4 { 0, 1, 4, 7 }));
    }
}

// Complex multiply of re/im[0 .. count) by w (or its conjugate), in place.
template <bool inverse, typename Lane>
void twiddleRun (float* re, float* im, const float* wr, const float* wi, int count) noexcept
{
    for (int k = 0; k < count; k += Lane::width)
    {
        auto r = Lane::load (re + k), i = Lane::load (im + k);
        rotate<inverse> (r, i, Lane::load (wr + k), Lane::load (wi + k));
        Lane::store (re + k, r);
        Lane::store (im + k, i);
    }
}

// 3-point DFTs across three blocks of `count` values, in place, blocks 1 and 2 first turned by
// their outer twiddles w[(j - 1) count + k].
template <bool inverse, typename Lane, typename Sink>
void dft3Run (const float* re, const float* im, const float* wr, const float* wi, int count, Sink out) noexcept
{
    const auto half = Lane::splat (0.5f);
    const auto sine = Lane::splat (0.8660254f); // sin 60 degrees
    const float* r1 = re + count;
    const float* i1 = im + count;
    const float* r2 = re + 2 * count;
    const float* i2 = im + 2 * count;
    for (int k = 0; k < count; k += Lane::width)
    {
        // Everything for this k is loaded before anything is put, so out may write over re and im.
        const auto y0r = Lane::load (re + k), y0i = Lane::load (im + k);
        auto y1r = Lane::load (r1 + k), y1i = Lane::load (i1 + k);
        auto y2r = Lane::load (r2 + k), y2i = Lane::load (i2 + k);
        rotate<inverse> (y1r, y1i, Lane::load (wr + k), Lane::load (wi + k));
        rotate<inverse> (y2r, y2i, Lane::load (wr + count + k), Lane::load (wi + count + k));
        const auto t1r = y1r + y2r, t1i = y1i + y2i;
        // The two complex cube roots of 1 share the real part -1/2 and differ only in the sign of
        // the imaginary part. So outputs 1 and 2 share t2 and just subtract or add i t3.
        const auto t2r = y0r - half * t1r, t2i = y0i - half * t1i;
        auto t3r = sine * (y1r - y2r), t3i = sine * (y1i - y2i);
        // The inverse uses the conjugate roots, which only flips the sign of the sine part; the
        // output lines stay the same.
        if constexpr (inverse)
        {
            t3r = -t3r;
            t3i = -t3i;
        }
        out.template put<Lane> (k, y0r + t1r, y0i + t1i);
        out.template put<Lane> (count + k, t2r + t3i, t2i - t3r);     // t2 - i t3
        out.template put<Lane> (2 * count + k, t2r - t3i, t2i + t3r); // t2 + i t3
    }
}

// 5-point DFTs across five blocks of `count` values, in place, blocks 1 .. 4 first turned by
// their outer twiddles w[(j - 1) count + k].
template <bool inverse, typename Lane>
void dft5Run (float* re, float* im, const float* wr, const float* wi, int count) noexcept
{
    const auto c1 = Lane::splat (0.309017f);   // cos 72 degrees
    const auto c2 = Lane::splat (0.809017f);   // -cos 144 degrees
    const auto s1 = Lane::splat (0.95105654f); // sin 72 degrees
    const auto s2 = Lane::splat (0.58778524f); // sin 144 degrees
    float* r[5];
    float* i[5];
    for (int j = 0; j < 5; ++j)
    {
        r[j] = re + j * count;
        i[j] = im + j * count;
    }
    for (int k = 0; k < count; k += Lane::width)
    {
        const auto y0r = Lane::load (r[0] + k), y0i = Lane::load (i[0] + k);
        auto y1r = Lane::load (r[1] + k), y1i = Lane::load (i[1] + k);
        auto y2r = Lane::load (r[2] + k), y2i = Lane::load (i[2] + k);
        auto y3r = Lane::load (r[3] + k), y3i = Lane::load (i[3] + k);
        auto y4r = Lane::load (r[4] + k), y4i = Lane::load (i[4] + k);
        rotate<inverse> (y1r, y1i, Lane::load (wr + k), Lane::load (wi + k));
        rotate<inverse> (y2r, y2i, Lane::load (wr + count + k), Lane::load (wi + count + k));
        rotate<inverse> (y3r, y3i, Lane::load (wr + 2 * count + k), Lane::load (wi + 2 * count + k));
        rotate<inverse> (y4r, y4i, Lane::load (wr + 3 * count + k), Lane::load (wi + 3 * count + k));
        // Inputs 1 and 4, and 2 and 3, meet conjugate roots, so their sums go with the cosines and
        // their differences with the sines.
        const auto b1r = y1r + y4r, b1i = y1i + y4i;
        const auto b2r = y2r + y3r, b2i = y2i + y3i;
        const auto d1r = y1r - y4r, d1i = y1i - y4i;
        const auto d2r = y2r - y3r, d2i = y2i - y3i;
        const auto m1r = y0r + c1 * b1r - c2 * b2r, m1i = y0i + c1 * b1i - c2 * b2i;
        // Output 2 uses the angles 144 and 288 degrees; cos 288 is cos 72, which is why c1 and c2
        // change places. Likewise sin 288 is -sin 72, hence the minus in n2.
        const auto m2r = y0r - c2 * b1r + c1 * b2r, m2i = y0i - c2 * b1i + c1 * b2i;
        auto n1r = s1 * d1r + s2 * d2r, n1i = s1 * d1i + s2 * d2i;
        auto n2r = s2 * d1r - s1 * d2r, n2i = s2 * d1i - s1 * d2i;
        if constexpr (inverse)
        {
            n1r = -n1r;
            n1i = -n1i;
            n2r = -n2r;
            n2i = -n2i;
        }
        Lane::store (r[0] + k, y0r + b1r + b2r);
        Lane::store (i[0] + k, y0i + b1i + b2i);
        Lane::store (r[1] + k, m1r + n1i); // m1 - i n1
        Lane::store (i[1] + k, m1i - n1r);
        Lane::store (r[4] + k, m1r - n1i); // m1 + i n1
        Lane::store (i[4] + k, m1i + n1r);
        Lane::store (r[2] + k, m2r + n2i); // m2 - i n2
        Lane::store (i[2] + k, m2i - n2r);
        Lane::store (r[3] + k, m2r - n2i); // m2 + i n2
        Lane::store (i[3] + k, m2i + n2r);
    }
}
} // namespace

void MixedRadixFft::setSize (int newSize)
{
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
    // run uses eight lanes only when this check passes; in other builds the flag keeps its
    // default.
    wideLanes = __builtin_cpu_supports ("x86-64-v3");
#endif
    n = std::max (0, newSize);
    steps.clear();
    // With size 0 the old tables stay as they are, and run returns before it would read them.
    if (n == 0)
    {
        p = f = 0;
        return;
    }

    p = 1;
    f = n;
    // 480 becomes p = 32 and f = 15. f can be any odd number, not just a prime.
    while (f % 2 == 0)
    {
        p *= 2;
        f /= 2;
    }

    const auto size = [] (int count) { return (size_t) std::max (count, 0); };

    // The twiddles of one radix-8 group, inputs 1 .. 7, side by side: group k of a pass of stride
    // s (k < P / 8s) uses e^(-2 pi i q k s / P) for q = 1 .. 7. One table serves every pass: entry
    // [7 k s + q - 1].
    rootRe.assign (size (7 * (p / 8)), 0.0f);
    rootIm.assign (size (7 * (p / 8)), 0.0f);
    // p / 8 is 0 below p = 8, leaving the table empty; those sizes need no radix-8 pass.
    for (int w = 0; w < p / 8; ++w)
        for (int q = 1; q < 8; ++q)
        {
            const auto index = (size_t) (7 * w + q - 1);
            unitPhasor ((long long) q * w, p, rootRe[index], rootIm[index]);
        }
    power2Work.assign (size (2 * p), 0.0f);

    // The same roots in another order, one array per q with k running along it. The last pass
    // works on neighbouring k side by side and needs them next to each other to load whole lanes.
    for (int q = 0; q < 7; ++q)
    {
        lastRe[q].assign (size (p / 8), 0.0f);
        lastIm[q].assign (size (p / 8), 0.0f);
        for (int k = 0; k < p / 8; ++k)
            unitPhasor ((long long) (q + 1) * k, p, lastRe[q][(size_t) k], lastIm[q][(size_t) k]);
    }

    work.assign (size (2 * n), 0.0f);
    endScratch.assign (size (2 * n), 0.0f);

    outerRe.assign (size ((f - 1) * p), 0.0f);
    outerIm.assign (size ((f - 1) * p), 0.0f);
    // Block 0 needs no twiddles since its factors are all 1, so block j has its row at (j - 1) p.
    // For f = 1 the table is empty.
    for (int j = 1; j < f; ++j)
        for (int i = 0; i < p; ++i)
        {
            const auto index = (size_t) (i + (j - 1) * p);
            unitPhasor ((long long) i * j, n, outerRe[index], outerIm[index]);
        }

    oddRootRe.clear();
    oddRootIm.clear();
    oddScratch.clear();
    // Sizes 3 and 5 have their constants in dft3Run and dft5Run; a larger odd f, such as 7, 9 or
    // 15, reads its roots from this table.
    if (f > 5)
    {
        oddRootRe.assign (size (f), 0.0f);
        oddRootIm.assign (size (f), 0.0f);
        for (int r = 0; r < f; ++r)
            unitPhasor (r, f, oddRootRe[(size_t) r], oddRootIm[(size_t) r]);
        oddScratch.assign (size (2 * f), 0.0f);
    }

    if (f == 1)
    {
        steps.push_back ({ StepKind::power2Whole, 0 });
        return;
    }
    // For n = 48, with p = 16 and f = 3, the list is: decimate, power-of-two blocks at 0, 16 and
    // 32, the outer twiddles, then the 3-point DFTs.
    steps.push_back ({ StepKind::decimate, 0 });
    for (int j = 0; j < f; ++j)
        steps.push_back ({ StepKind::power2Block, j * p });
    steps.push_back ({ StepKind::outerTwiddle, p });
    steps.push_back ({ f == 3 ? StepKind::dft3 : f == 5 ? StepKind::dft5 : StepKind::dftOdd, 0 });
}

// The whole transform is compiled once for the portable target and once for AVX2 with FMA, the
// better chosen when the program loads: every pass is inlined into these two entry points.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
#define SPOOLBOX_FFT_CLONES __attribute__ ((flatten, target_clones ("arch=x86-64-v3", "default")))
#else
#define SPOOLBOX_FFT_CLONES
#endif

void MixedRadixFft::forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    forwardFrom ({ inRe, inIm, false, nullptr, nullptr, nullptr }, outRe, outIm);
}

void MixedRadixFft::inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    inverseTo ({ inRe, inIm, false, nullptr, nullptr, nullptr }, outRe, outIm, nullptr);
}

// The caller has already sorted the input as decimate would: element m f + j stands at j p + m.
// That saves a pass of copying; for f = 1 both orders are the same.
void MixedRadixFft::forwardFromBlocks (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    forwardFrom ({ inRe, inIm, true, nullptr, nullptr, nullptr }, outRe, outIm);
}

void MixedRadixFft::inverseFromBlocks (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept
{
    inverseTo ({ inRe, inIm, true, nullptr, nullptr, nullptr }, outRe, outIm, nullptr);
}

// Input m is the complex pair at 2 m and 2 m + 1, multiplied by turn m before the transform.
void MixedRadixFft::forwardFromPairs (const float* pairs, const float* turnRe, const float* turnIm, float* outRe,
                                      float* outIm) noexcept
{
    forwardFrom ({ nullptr, nullptr, false, pairs, turnRe, turnIm }, outRe, outIm);
}

// The mirror of forwardFromPairs: each output is multiplied by the conjugate of its turn and
// written as a pair. The split outputs are null because run puts endScratch in their place.
void MixedRadixFft::inverseToPairs (const float* inRe, const float* inIm, bool inBlocks, const float* turnRe,
                                    const float* turnIm, float* pairs) noexcept
{
    inverseTo ({ inRe, inIm, inBlocks, nullptr, turnRe, turnIm }, nullptr, nullptr, pairs);
}

SPOOLBOX_FFT_CLONES void MixedRadixFft::forwardFrom (const Input& in, float* outRe, float* outIm) noexcept
{
    if (wideLanes)
        run<false, 8> (in, outRe, outIm, nullptr);
    else
        run<false, 4> (in, outRe, outIm, nullptr);
}

SPOOLBOX_FFT_CLONES void MixedRadixFft::inverseTo (const Input& in, float* outRe, float* outIm, float* pairs) noexcept
{
    if (wideLanes)
        run<true, 8> (in, outRe, outIm, pairs);
    else
        run<true, 4> (in, outRe, outIm, pairs);
}

template <bool inverse, int wide> void MixedRadixFft::run (Input in, float* outRe, float* outIm, float* pairs) noexcept
{
    if (n == 0)
        return;
    // p = 8 is done in one radix-8 pass, while p = 16 takes a 2-point pass and a radix-8 pass.
    const bool fusedEnds = f == 1 && p >= 16; // the power-of-two transform has at least two passes
    // No entry point gives pairs at both ends, so endScratch is free for this use, and dropping
    // the turns from in takes nothing from pairsOut.
    if (in.pairs != nullptr && ! fusedEnds)
    {
        // Turned pairs where the first pass cannot read them: unpack them first.
        float* re = endScratch.data();
        float* im = endScratch.data() + n;
        for (int m = 0; m < n; ++m)
        {
            float r = in.pairs[2 * m], i = in.pairs[2 * m + 1];
            rotate<false> (r, i, in.turnRe[m], in.turnIm[m]);
            re[m] = r;
            im[m] = i;
        }
        in = { re, im, false, nullptr, nullptr, nullptr };
    }
    if (pairs != nullptr)
    {
        // The split output is a stand-in for the passes before the last.
        outRe = endScratch.data();
        outIm = endScratch.data() + n;
    }
    const PairsOut pairsOut { pairs, in.turnRe, in.turnIm };

    if (f == 1)
    {
        if (in.pairs != nullptr)
            power2<inverse, wide> (PairsIn { in.pairs, in.turnRe, in.turnIm }, outRe, outIm,
                                   PlanarOut { outRe, outIm });
        else if (pairs != nullptr && fusedEnds)
            power2<inverse, wide> (PlanarIn { in.re, in.im }, outRe, outIm, pairsOut);
        else
            power2<inverse, wide> (PlanarIn { in.re, in.im }, outRe, outIm, PlanarOut { outRe, outIm });
    }
    else
    {
        float* workRe = work.data();
        float* workIm = work.data() + n;
        const float* blockRe = in.inBlocks ? in.re : workRe;
        const float* blockIm = in.inBlocks ? in.im : workIm;
        if (! in.inBlocks)
            decimate (in.re, in.im, workRe, workIm);
        for (int j = 0; j < f; ++j)
        {
            const int at = j * p;
            power2<inverse, wide> (PlanarIn { blockRe + at, blockIm + at }, outRe + at, outIm + at,
                                   PlanarOut { outRe + at, outIm + at });
        }
        // The 3-point stage takes a sink and can write turned pairs itself; the 5-point and odd
        // stages write split arrays, which the loop at the end packs.
        if (f == 3 && pairs != nullptr)
            dft3<inverse, wide> (outRe, outIm, pairsOut);
        else if (f == 3)
            dft3<inverse, wide> (outRe, outIm, PlanarOut { outRe, outIm });
        else if (f == 5)
            dft5<inverse, wide> (outRe, outIm);
        else
        {
            // dft3 and dft5 apply the outer twiddles as they load; dftOdd does not, so they go in
            // first.
            twiddleBlocks<inverse, wide> (outRe, outIm);
            dftOdd<inverse> (outRe, outIm);
        }
    }

    // Covers the cases where no last pass wrote the pairs: a power of two below 16, f = 5 and f
    // above 5.
    if (pairs != nullptr && ! fusedEnds && f != 3)
        for (int m = 0; m < n; ++m)
        {
            float r = outRe[m], i = outIm[m];
            rotate<true> (r, i, in.turnRe[m], in.turnIm[m]);
            pairs[2 * m] = r;
            pairs[2 * m + 1] = i;
        }
}

void MixedRadixFft::decimate (const float* inRe, const float* inIm, float* workRe, float* workIm) noexcept
{
    // decimate3 writes four values at a time, so p = 1 and p = 2 take the plain loop.
    if (f == 3 && p % 4 == 0)
    {
        decimate3 (inRe, workRe, p);
        decimate3 (inIm, workIm, p);
        return;
    }
    for (int m = 0; m < p; ++m)
        for (int j = 0; j < f; ++j)
        {
            workRe[j * p + m] = inRe[m * f + j];
            workIm[j * p + m] = inIm[m * f + j];
        }
}

template <bool inverse, int wide, typename Source, typename Sink>
void MixedRadixFft::power2 (Source in, float* outRe, float* outIm, Sink out) noexcept
{
    // One point is its own transform. It needs its own exit, as the choice below would pick an
    // 8-point pass for log2 = 0.
    if (p == 1)
    {
        float r, i;
        in.template get<Scalar> (0, r, i);
        out.template put<Scalar> (0, r, i);
        return;
    }

    int log2 = 0;
    while ((1 << log2) < p)
        ++log2;
    // Radix-8 passes, after one innermost pass of 2, 4 or 8 points that takes up the remainder.
    const int innermost = log2 % 3 == 1 ? 2 : log2 % 3 == 2 ? 4 : 8;
    const int innermostLog2 = innermost == 2 ? 1 : innermost == 4 ? 2 : 3;
    // p = 1024 has log2 = 10, which leaves 1 over, so a 2-point pass comes first and three radix-8
    // passes follow, growing the transforms from 2 to 16, 128 and 1024.
    const int passes = 1 + (log2 - innermostLog2) / 3;

    // Pass i writes the output when (passes - 1 - i) is even, else the work buffer, so that the
    // outermost pass ends in the output; the outermost pass writes it through `out`, the others
    // through the split arrays outRe, outIm.
    float* const workRe = power2Work.data();
    float* const workIm = power2Work.data() + p;
    // Adjacent passes use different buffers, so none overwrites what it still has to read. With
    // three passes the order is output, work buffer, output.
    const auto destRe = [&] (int pass) { return ((passes - 1 - pass) % 2 == 0) ? outRe : workRe; };
    const auto destIm = [&] (int pass) { return ((passes - 1 - pass) % 2 == 0) ? outIm : workIm; };
    const int eighth = p / 8;

    // Innermost stage, straight from the input: s interleaved transforms of 2, 4 or 8 points.
    int a = innermost;
    const auto innermostPass = [&] (auto dst)
    {
        const int s = p / a;
        if (innermost == 2)
            widest<wide> (s, [&]<typename Lane> { radix2Stage<Lane> (in, dst, s); });
        else if (innermost == 4)
            widest<wide> (s, [&]<typename Lane> { radix4Stage<inverse, Lane> (in, dst, s); });
        else
            widest<wide> (s,
                          [&]<typename Lane> { radix8Group<inverse, false, Lane> (in, dst, s, s, nullptr, nullptr); });
    };
    // For p of 2, 4 or 8 the first pass is also the last and has to write through out.
    if (passes == 1)
        innermostPass (out);
    else
        innermostPass (PlanarOut { destRe (0), destIm (0) });

    // Radix-8 passes outward. At size a with stride s = P / a, sub-transform t of the 8s
    // interleaved ones of the previous pass is at src[t + 8 s k]; the result of transform t
    // goes to dst[t + s k]. The strides are powers of 8, so all but the last run 8 lanes wide.
    for (int pass = 1; pass < passes; ++pass)
    {
        // a is the length of the transforms this pass completes and s the number of them: with p =
        // 1024, a runs 16, 128, 1024 and s runs 64, 8, 1.
        a *= 8;
        const int s = p / a;
        const float* sr = destRe (pass - 1);
        const float* si = destIm (pass - 1);
        float* dr = destRe (pass);
        float* di = destIm (pass);

        // Stride 1 occurs only in the last pass. With a single transform left, the lanes run over
        // k instead of t, using the tables kept in that order.
        if (s == 1)
        {
            const float* wr[7];
            const float* wi[7];
            for (int q = 0; q < 7; ++q)
            {
                wr[q] = lastRe[q].data();
                wi[q] = lastIm[q].data();
            }
            widest<wide> (eighth, [&]<typename Lane> { radix8Last<inverse, Lane> (sr, si, out, eighth, wr, wi); });
            continue;
        }

        using Wide = std::conditional_t<wide == 8, Vector8, Vector4>;
        // With p = 512 and s = 8, group k = 3 reads from 192, writes from 24 with its eight
        // results 64 apart, and takes its twiddles from entry 168.
        for (int k = 0; k < a / 8; ++k)
        {
            const auto w = (size_t) (7 * k * s);
            radix8Group<inverse, true, Wide> (PlanarIn { sr + 8 * s * k, si + 8 * s * k },
                                              PlanarOut { dr + s * k, di + s * k }, s, eighth, rootRe.data() + w,
                                              rootIm.data() + w);
        }
    }
}

template <bool inverse, int wide> void MixedRadixFft::twiddleBlocks (float* re, float* im) noexcept
{
    for (int j = 1; j < f; ++j)
    {
        const float* wr = outerRe.data() + (j - 1) * p;
        const float* wi = outerIm.data() + (j - 1) * p;
        widest<wide> (p, [&]<typename Lane> { twiddleRun<inverse, Lane> (re + j * p, im + j * p, wr, wi, p); });
    }
}

template <bool inverse, int wide, typename Sink>
void MixedRadixFft::dft3 (const float* re, const float* im, Sink out) noexcept
{
    widest<wide> (p, [&]<typename Lane> { dft3Run<inverse, Lane> (re, im, outerRe.data(), outerIm.data(), p, out); });
}

template <bool inverse, int wide> void MixedRadixFft::dft5 (float* re, float* im) noexcept
{
    widest<wide> (p, [&]<typename Lane> { dft5Run<inverse, Lane> (re, im, outerRe.data(), outerIm.data(), p); });
}

// Evaluates each f-point DFT straight from its definition, so the cost grows as n f: 7200 complex
// products for n = 480 and f = 15. The blocks must already have their outer twiddles.
template <bool inverse> void MixedRadixFft::dftOdd (float* re, float* im) noexcept
{
    float* yr = oddScratch.data();
    float* yi = oddScratch.data() + f;
    for (int k = 0; k < p; ++k)
    {
        // Copied out first because the outputs go to the same f places the inputs come from.
        for (int j = 0; j < f; ++j)
        {
            yr[j] = re[k + j * p];
            yi[j] = im[k + j * p];
        }
        for (int q = 0; q < f; ++q)
        {
            float sumR = 0.0f, sumI = 0.0f;
            for (int j = 0; j < f; ++j)
            {
                float r = yr[j], i = yi[j];
                // Powers of the root repeat after f, so the exponent is reduced to a table index:
                // for f = 7, j = 5 and q = 4 give 20, which is entry 6.
                const auto root = (size_t) ((j * q) % f);
                rotate<inverse> (r, i, oddRootRe[root], oddRootIm[root]);
                sumR += r;
                sumI += i;
            }
            // Output q of column k is bin k + q p of the full transform, so the spectrum comes out
            // in natural order.
            re[k + q * p] = sumR;
            im[k + q * p] = sumI;
        }
    }
}

} // namespace spoolbox
