#pragma once

#include "model/Take.h"

#include <functional>
#include <vector>

namespace spoolbox
{

// What CLEAN UP should do; filled by the clean-up panel and the Session.
struct CleanUpSettings
{
    int humMode = 0;                      // 0 off, 1 find the mains frequency, 2 50 Hz, 3 60 Hz
    int humHarmonics = 8;                 // notches, fundamental included
    int clickStrength = 0;                // 0 off, 1 gentle, 2 medium, 3 strong
    float hissReduction = 0.0f;           // dB, 0 off
    juce::int64 hissFrom = 0, hissTo = 0; // take frames to learn the hiss from; equal = none
};

// What CLEAN UP did, for the status line.
struct CleanUpReport
{
    int humHz = 0;
    bool humRequested = false;
    int clicksFixed = 0;
    bool hissReduced = false;
    bool hissFromSelection = false;
    float hissLevel = -200.0f;
    juce::String note;
};

// Progress from 0 to 1; returns false to stop.
using CleanUpProgress = std::function<bool (double)>;

// Cleans the take into a new one of the same rate, channels and capacity; empty when stopped.
Take::Ptr cleanUpTake (const Take& source, const CleanUpSettings& settings, CleanUpReport& report,
                       const CleanUpProgress& progress);

// 50 or 60 when the take has a clear mains hum, else 0.
int detectMains (const Take& take);

// The steps, exposed for tests.
std::vector<std::vector<float>> analysisExcerpts (const Take& take);
std::vector<float> hannWindow (int length);
double goertzelPower (const std::vector<float>& x, const std::vector<float>& window, double rate, double frequency);
double humScore (const std::vector<std::vector<float>>& excerpts, const std::vector<float>& window, double rate,
                 double mains);

struct NotchSection
{
    double b0, b1, b2, a1, a2;
};
std::vector<NotchSection> buildHumNotches (double rate, double frequency, int count);
// Runs the channel through each notch in turn, each from zero state.
void applyNotches (const std::vector<NotchSection>& notches, float* samples, int count);

// Finds and repairs clicks in one channel's buffer; returns the clicks counted (those that start
// inside the useful region [u0, u1)). Real data lies in [d0, d1).
int findClicks (float* x, int n, int u0, int u1, int d0, int d1, double rate, int strength);
// Order-P predictor coefficients (x[t] ~ sum a[j-1] x[t-j]); false when the run is unusable.
bool linearPrediction (const float* x, int n, int order, std::vector<double>& coefficients);
// Fills x[a, b) from the audio on both sides.
void repairGap (float* x, int a, int b);

} // namespace spoolbox
