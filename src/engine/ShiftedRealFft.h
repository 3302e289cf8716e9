#pragma once

#include "engine/MixedRadixFft.h"

#include <complex>
#include <vector>

namespace spoolbox
{

// Real-input transform of even size N whose N/2 bins sit at the half-integer frequencies
// (k + 1/2) / N, built on a complex MixedRadixFft of N/2 points:
//
// forward:  X[k] = sum over n of x[n] e^(-2 pi i (k + 1/2) n / N),  k = 0 .. N/2 - 1
// inverse:  x = the real signal whose half-bin spectrum is X, times N,
//
// so inverse (forward (x)) = N x. Nothing allocates after setSize.
class ShiftedRealFft
{
public:
    ShiftedRealFft() = default;
    explicit ShiftedRealFft (int size) { setSize (size); }

    // Prepares for N points (an odd N is rounded down); 0 leaves an empty transform. Allocates.
    void setSize (int size);

    int size() const noexcept { return n; }
    int binCount() const noexcept { return n / 2; }

    // Steps of one transform: preparation, the complex transform's plan, finishing.
    int stepCount() const noexcept { return n == 0 ? 0 : (int) complexFft.plan().size() + 2; }
    const MixedRadixFft& complexTransform() const noexcept { return complexFft; }

    // N real samples in, N/2 complex bins out.
    void forward (const float* input, std::complex<float>* bins) noexcept;

    // N/2 complex bins in, N real samples out.
    void inverse (const std::complex<float>* bins, float* output) noexcept;

private:
    MixedRadixFft complexFft;
    int n = 0;

    // Input and output of the complex transform: N/2 real parts, then N/2 imaginary parts.
    std::vector<float> complexIn, complexOut;

    // Post-twiddles T[k] = e^(-i (2 pi (k + 1/2) / N + pi / 2)), k = 0 .. N/4.
    std::vector<float> postRe, postIm;

    // Pre-twiddles V[m] = e^(-2 pi i m / N), m < N/2, and for three blocks the same in their order.
    std::vector<float> preRe, preIm, preBlockRe, preBlockIm;

    // The complex transform has three blocks of a multiple of 8 points: its input is written
    // straight into them (MixedRadixFft::forwardFromBlocks), saving its decimating pass.
    bool inThirds = false;
};

} // namespace spoolbox
