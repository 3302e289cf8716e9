#pragma once

#include "model/TapeModel.h"

namespace spoolbox
{

// 75 seconds of synthetic music (kick, hi-hat and an A major chord) in 2 channels at 48000 Hz,
// identical at every call: what the pictures show and the playback check plays.
Take::Ptr makeDemoTake();

// The tape of the playback check: one track holding the demo take at -60 dB (through the master
// volume on the Advanced deck, the clip gain on the Simple deck).
TapeState makePlaybackCheckTape (bool advanced);

inline const char* const playbackCheckName = "Playback check (at -60 dB)";

} // namespace spoolbox
