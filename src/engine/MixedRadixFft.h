#pragma once

#include <vector>

namespace spoolbox
{

// Unnormalised complex FFT in single precision on split arrays (real parts, imaginary parts),
// for sizes n = P x F with P a power of two and F odd. F = 1, 3 and 5 have hand-written kernels;
// any other odd factor falls back to a direct F-point DFT across the power-of-two blocks.
//
// forward:  X[k] = sum over m of x[m] e^(-2 pi i k m / n)
// inverse:  the same with e^(+2 pi i k m / n); neither divides by n.
//
// The power-of-two part is an auto-sorting (Stockham) radix-8 transform whose innermost stage has
// 2, 4 or 8 points, so results come out in natural order. The outer twiddles are applied by the
// 3- and 5-point steps in the same pass. Nothing allocates after setSize.
// Input and output may be the same arrays.
class MixedRadixFft
{
public:
    enum class StepKind
    {
        power2Whole,  // the power-of-two transform of the whole input (F = 1)
        decimate,     // input[m F + j] -> work block j
        power2Block,  // the power-of-two transform of work block j into output block j
        outerTwiddle, // output element j P + i (j >= 1) times e^(-+2 pi i i j / n)
        dft3,         // 3-point DFT across the blocks, in place
        dft5,         // 5-point DFT across the blocks, in place
        dftOdd        // direct F-point DFT across the blocks, in place
    };

    struct Step
    {
        StepKind kind;
        int offset; // first element the step works on (block j x P for power2Block)
    };

    MixedRadixFft() = default;
    explicit MixedRadixFft (int points) { setSize (points); }

    // Builds the tables and the plan for n points; 0 (or less) leaves an empty plan. Allocates.
    void setSize (int n);

    int size() const noexcept { return n; }
    int powerOfTwo() const noexcept { return p; }
    int oddFactor() const noexcept { return f; }
    // The steps a transform takes, in order.
    const std::vector<Step>& plan() const noexcept { return steps; }

    void forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;
    void inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    // The same transforms of an input already split the way the plan's decimate step splits it:
    // element m at [(m % F) P + m / F], so that a caller that writes its input anyway saves that
    // pass. For F = 1 these are forward and inverse. Input and output must not overlap.
    void forwardFromBlocks (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;
    void inverseFromBlocks (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    // The forward transform of z[m] = (pairs[2m] + i pairs[2m + 1]) turn[m], m < n: complex
    // values stored as pairs, each turned on the way in.
    void forwardFromPairs (const float* pairs, const float* turnRe, const float* turnIm, float* outRe,
                           float* outIm) noexcept;

    // The inverse transform X of the input (split into blocks when inBlocks), written as pairs
    // turned on the way out: pairs[2m] + i pairs[2m + 1] = X[m] conj turn[m].
    void inverseToPairs (const float* inRe, const float* inIm, bool inBlocks, const float* turnRe, const float* turnIm,
                         float* pairs) noexcept;

private:
    // Where a transform reads: split arrays (re, im), possibly in blocks, or turned pairs.
    struct Input
    {
        const float* re;
        const float* im;
        bool inBlocks;
        const float* pairs;
        const float* turnRe;
        const float* turnIm;
    };

    void forwardFrom (const Input& in, float* outRe, float* outIm) noexcept;
    void inverseTo (const Input& in, float* outRe, float* outIm, float* pairs) noexcept;

    // The steps of the plan, in order; the output goes to pairs when that is given.
    template <bool inverse, int wide> void run (Input in, float* outRe, float* outIm, float* pairs) noexcept;

    void decimate (const float* inRe, const float* inIm, float* workRe, float* workIm) noexcept;

    template <bool inverse, int wide, typename Source, typename Sink>
    void power2 (Source in, float* outRe, float* outIm, Sink out) noexcept;

    template <bool inverse, int wide> void twiddleBlocks (float* re, float* im) noexcept;

    template <bool inverse, int wide, typename Sink> void dft3 (const float* re, const float* im, Sink out) noexcept;

    template <bool inverse, int wide> void dft5 (float* re, float* im) noexcept;

    template <bool inverse> void dftOdd (float* re, float* im) noexcept;

    int n = 0;
    int p = 0; // largest power of two dividing n
    int f = 0; // n / p, odd

    // Power-of-two transform: e^(-2 pi i q w / P) at [7 w + q - 1] for w < P/8, q = 1 .. 7 (the
    // seven twiddles of a radix-8 group side by side), and a 2P work buffer.
    std::vector<float> rootRe, rootIm;
    std::vector<float> power2Work;

    // Twiddles of the last radix-8 pass (stride 1), laid out contiguously for straight loops:
    // e^(-2 pi i q k / P) for q = 1 .. 7 and k < P/8.
    std::vector<float> lastRe[7], lastIm[7];

    // Work buffer of the mixed-radix plan: n real parts, then n imaginary parts.
    std::vector<float> work;

    // Split values for the transforms from or to pairs where no pass can take them directly.
    std::vector<float> endScratch;

    // Outer twiddles W[i + (j - 1) P] = e^(-2 pi i i j / n), i < P, 1 <= j < F.
    std::vector<float> outerRe, outerIm;

    // Direct odd-factor DFT: e^(-2 pi i r / F) for r < F, and F complex values of scratch.
    std::vector<float> oddRootRe, oddRootIm, oddScratch;

    std::vector<Step> steps;

    // Eight lanes where the machine has AVX2 (the build the transform's entry points pick there);
    // four elsewhere, where eight would spill the 16 SSE registers in the radix-8 passes.
    bool wideLanes = false;
};

} // namespace spoolbox
