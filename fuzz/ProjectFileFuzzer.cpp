// libFuzzer target for the project-file reader: every input is written to a file and opened as a
// tape. Build and run it with
//   fuzz/build-project-fuzzer build   (after scripts/build has made build/libspoolbox_juce_core.a)
//   build/project-fuzzer -max_total_time=300 -rss_limit_mb=4096 fuzz/corpus/project-found fuzz/corpus/project

#include "ProjectReaderFuzzing.h"

namespace
{
// The one file the inputs are written to, removed when the fuzzer exits.
struct InputFile
{
    const juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("spoolbox-project-fuzz-" + juce::Uuid().toString() + ".spoolbox");
    ~InputFile() { file.deleteFile(); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const InputFile input;
    spoolbox::TapeState tape;
    const auto result = spoolbox::fuzzing::openProjectFromBytes (input.file, data, size, tape);
    if (! spoolbox::fuzzing::projectReadIsSound (result, tape))
        __builtin_trap();
    return 0;
}
