#pragma once

// What the tag reader fuzzer runs on each input; the seed corpus is replayed through it by a test.

#include "formats/FlacTags.h"
#include "formats/Id3.h"
#include "formats/Mp4Tags.h"
#include "formats/RiffInfo.h"
#include "formats/TagReading.h"

namespace spoolbox::fuzzing
{

inline void readTagsFromBytes (const juce::uint8* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    readId3 (in);
    readFlacTags (in);
    readMp4Tags (in);
    readRiffInfo (in);
    if (size > 0)
    {
        decodeId3Text (data[0] & 3, data + 1, size - 1);
        juce::MemoryBlock block (data, size);
        removeUnsynchronisation (block);
        repairUtf8 (tagio::decodeUtf8 (data, size));
    }
}

} // namespace spoolbox::fuzzing
