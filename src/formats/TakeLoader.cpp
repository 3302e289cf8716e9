#include "TakeLoader.h"

#include "formats/CheckedFormats.h"
#include "formats/GaplessMp3.h"
#include "formats/MediaReader.h"
#include "formats/OpusAudioFormat.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace spoolbox
{

namespace
{
constexpr int loadBlock = 65536;
const char* const damagedText = "Part of the file could not be read; Spoolbox kept what it could.";
const char* const spoolFullText =
    "The disk that holds the takes has no room for the whole file; Spoolbox kept what it could.";

// Ogg Vorbis and Opus keep several channels in Vorbis order (FL, FC, FR, ...); the right
// front channel of a 3, 5, 6, 7 or 8-channel stream is the third.
int rightChannelIndex (const juce::AudioFormatReader& r)
{
    const bool vorbisOrder = r.getFormatName() == "Ogg-Vorbis file" || r.getFormatName() == "Opus file";
    const int n = (int) r.numChannels;
    if (n < 2)
        return 0;
    if (vorbisOrder && n != 2 && n != 4 && n <= 8)
        return 2;
    return 1;
}

// Runs one job at a time on a thread of its own (in place when no thread can be had): the
// loader's appends, while it decodes the next block. What a job throws comes out of the wait for
// it; a job still running when this goes is waited for.
class SideWorker
{
public:
    SideWorker()
    {
        try
        {
            thread = std::thread ([this] { loop(); });
        }
        catch (...)
        {
        }
    }

    ~SideWorker()
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            quitting = true;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
    }

    // Starts job; the one before must have been waited for.
    void start (std::function<bool()> job)
    {
        if (! thread.joinable())
        {
            finish (job);
            return;
        }
        {
            const std::lock_guard<std::mutex> l (lock);
            next = std::move (job);
            busy = true;
        }
        changed.notify_all();
    }

    // The result of the job started last, once it has ended; true when none was started.
    bool wait()
    {
        std::unique_lock<std::mutex> l (lock);
        changed.wait (l, [this] { return ! busy; });
        if (auto e = std::exchange (failure, nullptr))
            std::rethrow_exception (e);
        return std::exchange (result, true);
    }

private:
    void finish (const std::function<bool()>& job)
    {
        result = false;
        failure = nullptr;
        try
        {
            result = job();
        }
        catch (...)
        {
            failure = std::current_exception();
        }
    }

    void loop()
    {
        std::unique_lock<std::mutex> l (lock);
        for (;;)
        {
            changed.wait (l, [this] { return quitting || next != nullptr; });
            if (next == nullptr)
                return;
            // Only wait reads the outcome, and only once busy is false again.
            l.unlock();
            finish (next);
            l.lock();
            next = nullptr;
            busy = false;
            changed.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    std::function<bool()> next;
    bool busy = false, quitting = false, result = true;
    std::exception_ptr failure;
    std::thread thread;
};

// The bytes of one frame in a file of uncompressed samples (WAV, AIFF); 0 for other files.
juce::int64 bytesPerStoredFrame (const juce::AudioFormatReader& r)
{
    const auto name = r.getFormatName();
    if (name != "WAV file" && name != "AIFF file")
        return 0;
    return (juce::int64) r.numChannels * std::max (1, (int) r.bitsPerSample / 8);
}
} // namespace

void registerReadFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new CheckedFlacFormat(), false);
    formats.registerFormat (new CheckedVorbisFormat(), false);
    formats.registerFormat (new OpusAudioFormat(), false);
    formats.registerFormat (new GaplessMp3Format(), false);
    registerMediaFoundationFormat (formats); // FFmpeg's formats, tried last
}

juce::String openFilePatterns()
{
    return "*.wav;*.mp3;*.flac;*.aif;*.aiff;*.ogg;" + mediaFoundationPatterns();
}

bool isLoadableFile (const juce::File& file)
{
    juce::StringArray patterns;
    patterns.addTokens (openFilePatterns(), ";", "");
    const auto name = file.getFileName();
    for (const auto& p : patterns)
        if (p.isNotEmpty() && name.matchesWildcard (p, true))
            return true;
    return false;
}

juce::int64 truncatedWavFrames (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return -1;
    char riff[4], wave[4];
    if (in.read (riff, 4) != 4 || in.read (wave, 4) != 4 || in.read (wave, 4) != 4)
        return -1;
    const bool rf64 = std::memcmp (riff, "RF64", 4) == 0;
    if ((! rf64 && std::memcmp (riff, "RIFF", 4) != 0) || std::memcmp (wave, "WAVE", 4) != 0)
        return -1;
    const juce::int64 fileSize = in.getTotalLength();
    int blockAlign = 0;
    juce::int64 bigDataSize = -1; // the data size of an RF64 file's ds64 chunk
    for (int guard = 0; guard < 1000 && ! in.isExhausted(); ++guard)
    {
        char id[4];
        if (in.read (id, 4) != 4)
            return -1;
        auto size = (juce::int64) (juce::uint32) in.readInt();
        const juce::int64 body = in.getPosition();
        if (std::memcmp (id, "ds64", 4) == 0 && size >= 16)
        {
            in.readInt64(); // RIFF size
            bigDataSize = in.readInt64();
        }
        else if (std::memcmp (id, "fmt ", 4) == 0 && size >= 16)
        {
            in.readShort(); // format tag
            in.readShort(); // channels
            in.readInt();   // rate
            in.readInt();   // bytes per second
            blockAlign = (juce::uint16) in.readShort();
        }
        else if (std::memcmp (id, "data", 4) == 0)
        {
            // A size of 0xFFFFFFFF stands for "see ds64" in RF64, and for "up to the end" in a
            // file whose writer never came back to fill it in.
            if (rf64 && size == 0xffffffff)
                size = bigDataSize < 0 ? fileSize : bigDataSize;
            if (blockAlign <= 0 || body + size <= fileSize)
                return -1;
            return (fileSize - body) / blockAlign;
        }
        if (! in.setPosition (body + size + (size & 1)))
            return -1;
    }
    return -1;
}

TakeLoader::TakeLoader() : juce::Thread ("Spoolbox loader")
{
    registerReadFormats (formats);
}

TakeLoader::~TakeLoader()
{
    stopThread (5000);
    reader = nullptr;
    take = nullptr;
}

void TakeLoader::stop()
{
    stopThread (5000);
}

juce::String TakeLoader::takeError()
{
    const juce::ScopedLock sl (lock);
    auto e = error;
    error.clear();
    return e;
}

juce::String TakeLoader::load (const juce::File& file)
{
    stop();
    reader = nullptr;
    // A pipe or a device named like a sound file would block the open, a folder would make a
    // header scan spin: only a regular file we may read goes to a reader.
    if (const auto kind = checkOutsideFile (file); kind != FileKind::readable && kind != FileKind::missing)
        return refusalFor (kind, file.getFileName());
    reader.reset (formats.createReaderFor (file));
    if (reader == nullptr)
        return "Spoolbox can't read " + file.getFileName() +
               " - it opens WAV, MP3, FLAC, AIFF, Ogg, M4A / AAC and WMA files.";
    if (reader->lengthInSamples <= 0 || reader->sampleRate <= 0 || reader->numChannels < 1)
    {
        reader = nullptr;
        return file.getFileName() + " holds no audio.";
    }
    if (reader->sampleRate < 8.0 || reader->sampleRate > 768000.0)
    {
        const auto rate = juce::String (reader->sampleRate, 0);
        reader = nullptr;
        return "Spoolbox can't read " + file.getFileName() + " - its sample rate of " + rate +
               " Hz lies outside 8 to 768000 Hz.";
    }
    take = Take::create (reader->sampleRate, (int) std::min (reader->numChannels, 2u), 86400.0);
    framesToRead = std::min (take->capacity, reader->lengthInSamples);
    framesPresent = truncatedWavFrames (file);
    // Whatever a WAV or AIFF header claims, the file cannot hold more frames than its bytes.
    if (const auto bytes = bytesPerStoredFrame (*reader); bytes > 0)
        framesToRead = std::min (framesToRead, file.getSize() / bytes);
    {
        const juce::ScopedLock sl (lock);
        error.clear();
    }
    startThread();
    return {};
}

void TakeLoader::run()
{
    juce::String problem;
    try
    {
        problem = readAll();
    }
    catch (const std::bad_alloc&)
    {
        problem = "There is not enough memory to load this file; Spoolbox kept what it could.";
    }
    catch (...)
    {
        problem = damagedText;
    }
    if (problem.isNotEmpty())
    {
        const juce::ScopedLock sl (lock);
        error = problem;
    }
    reader = nullptr;
}

juce::String TakeLoader::readAll()
{
    const int fileChannels = (int) reader->numChannels;
    const int right = rightChannelIndex (*reader);
    bool damaged = false;
    juce::int64 readable = framesToRead;
    if (framesPresent >= 0 && framesPresent < readable)
    {
        readable = framesPresent;
        damaged = true;
    }

    // Two buffers: while the take appends one on a helper thread, the reader decodes into the
    // other. One append at a time, each waited for before the next starts, so the take still has
    // a single writer.
    std::array<juce::AudioBuffer<float>, 2> buffers;
    for (auto& b : buffers)
        b.setSize (std::max (2, fileChannels), loadBlock);
    const auto append = [this, &buffers, fileChannels, right] (int which, int n)
    {
        const float* srcs[2] = { buffers[(size_t) which].getReadPointer (0),
                                 buffers[(size_t) which].getReadPointer (fileChannels > 1 ? right : 0) };
        return take->append (srcs, n) == n;
    };
    SideWorker appending; // declared after the buffers: a pending append ends before they go
    const auto appended = [&appending] { return appending.wait(); };

    int which = 0;
    for (juce::int64 pos = 0; pos < readable; pos += loadBlock)
    {
        if (threadShouldExit())
            return appended() ? juce::String() : juce::String (spoolFullText);
        const int n = (int) std::min<juce::int64> (loadBlock, readable - pos);
        auto* const* dest = buffers[(size_t) which].getArrayOfWritePointers();
        if (! reader->read (dest, fileChannels, pos, n))
        {
            // The stream stopped decoding in this block: keep the frames before the damage.
            if (! appended())
                return spoolFullText;
            const int sound = framesBeforeFailure (*reader, pos, n);
            if (sound > 0 && reader->read (dest, fileChannels, pos, sound) && ! append (which, sound))
                return spoolFullText;
            return damagedText;
        }
        // The take is never short of the capacity: a short append means its spool ran out of disk.
        if (! appended())
            return spoolFullText;
        appending.start ([&append, which, n] { return append (which, n); });
        which ^= 1;
    }
    if (! appended())
        return spoolFullText;
    return damaged ? juce::String (damagedText) : juce::String();
}

} // namespace spoolbox
