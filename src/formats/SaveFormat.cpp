/*
 * Maps a format number to its file extension, its menu text and whether the source's sample rate
 * is kept, without any shared state.
 */
#include "formats/SaveFormat.h"

namespace spoolbox
{

juce::String extensionFor (int format)
{
    switch (format)
    {
    case mp3:
        return ".mp3";
    case ogg:
        return ".ogg";
    case aac:
        return ".m4a";
    case flac16:
    case flac24:
        return ".flac";
    // Covers the three WAV formats as well as unknown values.
    default:
        return ".wav";
    }
}

juce::String describeSaveOptions (const SaveOptions& options)
{
    switch (options.format)
    {
    case wav16:
        return "WAV 16-bit";
    case wav24:
        return "WAV 24-bit";
    case wav32Float:
        return "WAV 32-bit float";
    // Only the lossy formats show kbps; the others ignore it.
    case mp3:
        return "MP3 " + juce::String (options.kbps) + " kbps";
    case ogg:
        return "OGG " + juce::String (options.kbps) + " kbps";
    case aac:
        return "AAC " + juce::String (options.kbps) + " kbps";
    case flac16:
        return "FLAC 16-bit";
    case flac24:
        return "FLAC 24-bit";
    default:
        return {};
    }
}

bool keepsSampleRate (int format)
{
    // Unknown values give true, in line with their fallback to WAV.
    return format != mp3 && format != aac;
}

} // namespace spoolbox
