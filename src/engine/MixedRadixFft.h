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
// The power-of-two part is an auto-sorting (Stockham) radix-4 transform with one radix-2 stage
// when log2 P is odd, so results come out in natural order. Nothing allocates after setSize.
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
    const std::vector<Step>& plan() const noexcept { return steps; }

    void forward (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;
    void inverse (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

private:
    template <bool inverse> void run (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    template <bool inverse> void power2 (const float* inRe, const float* inIm, float* outRe, float* outIm) noexcept;

    template <bool inverse> void twiddleBlocks (float* re, float* im) noexcept;

    template <bool inverse> void dft3 (float* re, float* im) noexcept;

    template <bool inverse> void dft5 (float* re, float* im) noexcept;

    template <bool inverse> void dftOdd (float* re, float* im) noexcept;

    int n = 0;
    int p = 0; // largest power of two dividing n
    int f = 0; // n / p, odd

    // Power-of-two transform: e^(-2 pi i k / P) for k < 3P/4, and a 2P work buffer.
    std::vector<float> rootRe, rootIm;
    std::vector<float> power2Work;

    // Twiddles of the last radix-4 pass (stride 1), laid out contiguously for straight loops:
    // e^(-2 pi i q k / P) for q = 1, 2, 3 and k < P/4.
    std::vector<float> lastRe[3], lastIm[3];

    // Work buffer of the mixed-radix plan: n real parts, then n imaginary parts.
    std::vector<float> work;

    // Outer twiddles W[i + (j - 1) P] = e^(-2 pi i i j / n), i < P, 1 <= j < F.
    std::vector<float> outerRe, outerIm;

    // Direct odd-factor DFT: e^(-2 pi i r / F) for r < F, and F complex values of scratch.
    std::vector<float> oddRootRe, oddRootIm, oddScratch;

    std::vector<Step> steps;
};

} // namespace spoolbox
