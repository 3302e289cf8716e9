/*
 * Turns FFmpeg's error codes and local files into text its callers can use, and switches its log
 * off.
 */
#include "formats/FfmpegSupport.h"

extern "C"
{
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace spoolbox::ffmpeg
{

juce::String errorText (int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror (code, text, sizeof (text)) < 0)
        return "error " + juce::String (code);
    return juce::String::fromUTF8 (text);
}

void quietLogs()
{
    // The language runs this initialiser once; a second thread arriving meanwhile waits for it.
    static const bool done = []
    {
        av_log_set_level (AV_LOG_QUIET);
        return true;
    }();
    juce::ignoreUnused (done);
}

juce::String fileUrl (const juce::File& file)
{
    return "file:" + file.getFullPathName();
}

} // namespace spoolbox::ffmpeg
