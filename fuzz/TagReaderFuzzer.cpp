// libFuzzer target for the ID3, FLAC and MPEG-4 tag readers. Build and run it with
//   fuzz/build-tag-fuzzer build   (after scripts/build has made build/libspoolbox_juce_core.a)
//   build/tag-fuzzer -max_total_time=300 fuzz/corpus/tags-found fuzz/corpus/tags

#include "TagReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    spoolbox::fuzzing::readTagsFromBytes (data, size);
    return 0;
}
