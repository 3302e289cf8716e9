// The probe of a source file, the extension lists and the texts that describe sources.

#include "batch/Conversion.h"
#include "formats/TakeLoader.h"
#include "model/TimeText.h"
#include "platform/RegularFile.h"

namespace spoolbox::batch
{

namespace
{
const char* const badHeaderText = "The file's header doesn't make sense - it may be damaged.";
const char* const noAudioReadableText = "It has no audio Spoolbox can read - it may be cut off or damaged.";
const char* const noAudioText = "It holds no audio.";
const char* const cutShortText = "It is shorter than its header says - it has been cut off or damaged.";

// Rates that a file may claim; anything outside is a damaged header.
constexpr double lowestRate = 8.0;
// Both limits are themselves allowed.
constexpr double highestRate = 768000.0;

// A "codec" entry in the metadata wins over the reader's name. probeReader() compares the result
// with fixed spellings to tell lossy formats and to pick the length check, so changing a spelling
// here changes those too. An unknown format is cut to its first word.
juce::String shortFormatName (const juce::AudioFormatReader& reader)
{
    const auto codec = reader.metadataValues.getValue ("codec", {});
    if (codec.isNotEmpty())
        return codec;
    const auto name = reader.getFormatName();
    const auto lower = name.toLowerCase();
    if (lower.contains ("wav"))
        return "WAV";
    if (lower.contains ("aiff"))
        return "AIFF";
    if (lower.contains ("flac"))
        return "FLAC";
    if (lower.contains ("ogg"))
        return "OGG";
    if (lower.contains ("mp3"))
        return "MP3";
    return name.upToFirstOccurrenceOf (" ", false, false);
}
} // namespace

void registerBatchFormats (juce::AudioFormatManager& formats)
{
    registerReadFormats (formats);
}

const juce::StringArray& readableExtensions()
{
    // Lower case with the leading dot: callers lower a file's extension before they look it up.
    // The same list feeds the patterns of sourcePatterns().
    static const juce::StringArray list { ".wav", ".wave", ".aif", ".aiff", ".aifc", ".flac", ".ogg", ".oga",
                                          ".mp3", ".m4a",  ".aac", ".mp4",  ".m4b",  ".wma",  ".opus" };
    return list;
}

const juce::StringArray& unsupportedExtensions()
{
    static const juce::StringArray list { ".ape", ".wv", ".mka", ".ac3", ".caf", ".amr", ".tta", ".mpc", ".dts" };
    return list;
}

// Gives "*.wav;*.wave;*.aif" and so on, in the list's order.
juce::String sourcePatterns()
{
    juce::StringArray patterns;
    for (const auto& extension : readableExtensions())
        patterns.add ("*" + extension);
    return patterns.joinIntoString (";");
}

// An empty text means that the file may be opened.
juce::String sourceRefusal (const juce::File& file)
{
    const auto kind = checkOutsideFile (file);
    return kind == FileKind::missing ? juce::String ("The file is not there any more.") : refusalFor (kind, {});
}

SourceInfo probeSource (const juce::File& file)
{
    // Asked before any reader is created, so a refused file is never opened for decoding.
    if (auto refusal = sourceRefusal (file); refusal.isNotEmpty())
    {
        SourceInfo info;
        info.error = std::move (refusal);
        return info;
    }
    juce::AudioFormatManager formats;
    registerBatchFormats (formats);
    // The reader belongs to this function and is only lent to probeReader(), which also takes the
    // null that comes back when no format accepts the file.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    return probeReader (file, reader.get());
}

// Fills in what the reader claims first and judges it afterwards, so a refused file with a reader
// still carries its format, rate and length beside the error.
SourceInfo probeReader (const juce::File& file, juce::AudioFormatReader* reader)
{
    SourceInfo info;
    if (reader == nullptr)
    {
        info.error = unreadableReason (file);
        return info;
    }

    info.formatName = shortFormatName (*reader);
    info.sampleRate = reader->sampleRate;
    info.channels = (int) reader->numChannels;
    info.length = reader->lengthInSamples;
    info.bitsPerSample = (int) reader->bitsPerSample;
    info.isFloat = reader->usesFloatingPointData;
    info.lossy = juce::StringArray { "MP3", "OGG", "AAC", "WMA", "Opus" }.contains (info.formatName);
    // With 0 bits describeSource() names no bit depth and the length check below is passed over.
    if (reader->getFormatName().contains ("Media Foundation"))
        info.bitsPerSample = 0;
    info.needsMixdown = info.channels > 2;
    // Without the entry this is 0, which stereoDownmix() takes as a cue to use its default for the
    // channel count.
    info.channelMask = reader->metadataValues.getValue ("ChannelMask", "0").getIntValue();

    // The negated comparison also catches a rate that is not a number.
    if (info.channels < 1 || ! (info.sampleRate >= lowestRate) || info.sampleRate > highestRate)
        info.error = badHeaderText;
    else if (info.length <= 0)
        info.error = file.getSize() > 4096 ? noAudioReadableText : noAudioText;
    else if (! info.lossy && info.bitsPerSample > 0 && (info.formatName == "WAV" || info.formatName == "AIFF"))
    {
        // Worked out in doubles, so absurd header values can't overflow. Two channels of 16 bits
        // and 44100 samples promise 2 * 2 * 44100 = 176400 bytes; with the 64 bytes of leeway, a
        // file under 176336 bytes is refused.
        const auto promised = (double) info.channels * (double) (info.bitsPerSample / 8) * (double) info.length;
        if ((double) file.getSize() + 64.0 < promised)
            info.error = cutShortText;
    }
    // ok follows from the error alone, so each check above only has to set a text.
    info.ok = info.error.isEmpty();
    return info;
}

// Goes by the extension alone; the file isn't opened again. The order runs from the specific
// sentences to the general one.
juce::String unreadableReason (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".opus")
        return "Spoolbox could not decode this Opus file - it may be damaged.";
    if (juce::StringArray { ".m4a", ".m4b", ".aac", ".mp4", ".wma" }.contains (extension))
        return "FFmpeg could not decode this file - it may be damaged, or use a codec FFmpeg does not have.";
    // Drops the dot for the sentence: ".ape" becomes "APE files".
    if (extension.isNotEmpty() && unsupportedExtensions().contains (extension))
        return extension.substring (1).toUpperCase() + " files can't be read by Spoolbox.";
    return "Spoolbox can't read this file, or it is damaged. Try WAV, AIFF, FLAC, Ogg Vorbis, MP3 or M4A / AAC / ALAC.";
}

bool mentionsWebMediaExtensions (const juce::String& message)
{
    return message.contains ("Web Media Extensions");
}

juce::String formatKilohertz (double rate)
{
    auto text = juce::String (rate / 1000.0, 2);
    // 44100 gives "44.10" and then "44.1"; 48000 gives "48.00", "48." and then "48". Zeros are
    // only cut behind a decimal point, or a whole number such as 100 would shrink to 1.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text + " kHz";
}

juce::String describeChannels (int channels)
{
    if (channels == 1)
        return "mono";
    if (channels == 2)
        return "stereo";
    return juce::String (channels) + " channels";
}

// Reads like "WAV 16-bit, 44.1 kHz, stereo" followed by the duration. Lossy formats have no bit
// depth to show, and the duration is left out when there is no rate to divide by.
juce::String describeSource (const SourceInfo& info)
{
    auto text = info.formatName;
    if (! info.lossy && info.bitsPerSample > 0)
        text << " " << info.bitsPerSample << (info.isFloat ? "-bit float" : "-bit");
    text << ", " << formatKilohertz (info.sampleRate) << ", " << describeChannels (info.channels);
    if (info.sampleRate > 0.0)
        text << ", " << formatClock ((double) info.length / info.sampleRate, false);
    return text;
}

} // namespace spoolbox::batch
