#include "../../fuzz/TagReaderFuzzing.h"

#include <gtest/gtest.h>

// Replays the tag reader fuzzer's seeds (and whatever it found worth keeping there) in every build.
TEST (TagFuzzCorpus, EverySeedReadsCleanly)
{
    const auto folder = juce::File (SPOOLBOX_SOURCE_DIR).getChildFile ("fuzz/corpus/tags");
    const auto seeds = folder.findChildFiles (juce::File::findFiles, false);
    ASSERT_GE (seeds.size(), 5);
    int withTags = 0;
    for (const auto& seed : seeds)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (seed.loadFileAsData (data));
        spoolbox::fuzzing::readTagsFromBytes (static_cast<const juce::uint8*> (data.getData()), data.getSize());
        withTags += spoolbox::readTags (seed, {}).isEmpty() ? 0 : 1;
    }
    EXPECT_GE (withTags, 5); // the seeds reach the readers' inner parts
}
