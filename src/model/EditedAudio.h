#pragma once

#include "TapeModel.h"

namespace spoolbox
{

// Renders count edited frames from start into numDest destination channels, with the edit
// list's segment order, join crossfades, clip gain, fades and volume regions. Allocates
// nothing: safe on the audio callback. Returns count.
int renderEdited (const Take& take, const EditState& edit, juce::int64 start, int count, float* const* dest,
                  int numDest);

// Fills one work buffer per take channel with the unweighted edited audio (no gains).
void readEditedSource (const Take& take, const EditState& edit, juce::int64 start, int count, float* const* work);

// Largest sample magnitude of the kept range with fades and volume regions but at 0 dB clip gain.
float peakOfEdited (const Take& take, EditState edit);

// The same value as peakOfEdited, found without reading every sample: wherever the gain holds
// still and the audio is the take's own frames, the take's min/max summaries give the peak;
// only fades, volume-region ramps and segment crossfades are rendered sample by sample.
float fastPeakOfEdited (const Take& take, EditState edit);

} // namespace spoolbox
