#pragma once

#include <vector>

namespace spoolbox
{

// A windowed-sinc resampler for one channel of a stream, fed and drained in pieces. The kernel spans 100 zero
// crossings on each side and cuts off just below the lower of the two Nyquist frequencies: when the ratio is
// above 1 (downsampling) it is widened by the ratio, so that nothing above the output's Nyquist frequency
// folds back into the band.
//
// The output lags the input: drop the first outputDelay (ratio) outputs, and the next output falls exactly on
// the first input.
class StreamResampler
{
public:
    // Makes exactly n output samples at the ratio (input samples per output sample), reading input from
    // in[consumed] onwards and advancing consumed by what it took. It takes at most 1 + n x ratio inputs.
    void process (double ratio, float* out, int n, const float* in, int& consumed);

    // The half width of the kernel in input samples for a ratio (about 103, or 103 x ratio when downsampling).
    static int halfWidth (double ratio);

    // The number of outputs made before the one that falls on the first input.
    static int outputDelay (double ratio);

private:
    void prepare (double ratio);

    std::vector<float> history; // the last 2 x half width inputs, stored twice so a window is contiguous
    double position = 1.0;      // fractional read position in input samples
    int writeIndex = 0;         // slot of the next input, also the oldest one
    int size = 0;               // 2 x half width
    double preparedRatio = 0.0;
};

} // namespace spoolbox
