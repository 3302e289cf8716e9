#pragma once

#include "model/Take.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace spoolbox
{

// Reads one sound file into a new take on the "Spoolbox loader" thread. The Session starts a
// load, watches the take grow and takes the result (and takeError) when the thread has ended.
class TakeLoader : public juce::Thread
{
public:
    TakeLoader();
    ~TakeLoader() override;

    // Empty when the load has started, else the sentence for the status line.
    juce::String load (const juce::File& file);
    // Ends a running load; what was read so far stays in the take.
    void stop();
    juce::String takeError();

    void run() override;

    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> reader;
    Take::Ptr take;
    juce::int64 framesToRead = 0;

private:
    // The body of run: reads the file into the take; the message for the Session, or empty.
    juce::String readAll();

    juce::CriticalSection lock;
    juce::String error;
    // Frames the file really holds, when its header announces more (a cut-off WAV); -1 if unknown.
    juce::int64 framesPresent = -1;

    JUCE_DECLARE_NON_COPYABLE (TakeLoader)
};

// The open dialog's wildcard list.
juce::String openFilePatterns();
// True when the file's name matches one of openFilePatterns, ignoring case.
bool isLoadableFile (const juce::File& file);
// Registers every format the program reads, in the order a file is tried.
void registerReadFormats (juce::AudioFormatManager& formats);

// Where a WAV or RF64 file's data chunk announces more frames than the file holds (a cut-off
// file, or a size the writer never filled in), the frames it does hold; -1 when the file is not
// such a WAV.
juce::int64 truncatedWavFrames (const juce::File& file);

} // namespace spoolbox
