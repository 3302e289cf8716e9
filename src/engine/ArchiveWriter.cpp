/*
 * Writes float audio through a C stdio stream behind a fixed-size header that is rewritten in
 * place. create opens the stream and flushes a header for zero frames; write then interleaves and
 * appends samples, and flush pushes them out before it updates the header. Both report through
 * fail, whose sticky flag stops later writes and tells the destructor to shorten the file. Two
 * counters carry the state: frames is what stdio accepted, flushed is what the header covers.
 */
#include "ArchiveWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace spoolbox
{

namespace
{
// Shifting byte by byte gives little-endian order on any host: 0x12345678 is stored as 78 56 34
// 12. The caller must have sized h already.
void put32 (std::vector<juce::uint8>& h, size_t at, juce::uint32 v)
{
    for (int i = 0; i < 4; ++i)
        h[at + (size_t) i] = (juce::uint8) (v >> (8 * i));
}

void put16 (std::vector<juce::uint8>& h, size_t at, juce::uint32 v)
{
    h[at] = (juce::uint8) v;
    h[at + 1] = (juce::uint8) (v >> 8);
}

void put64 (std::vector<juce::uint8>& h, size_t at, juce::uint64 v)
{
    put32 (h, at, (juce::uint32) v);
    put32 (h, at + 4, (juce::uint32) (v >> 32));
}

void putTag (std::vector<juce::uint8>& h, size_t at, const char* tag)
{
    // Copies exactly four characters, leaving out the terminating null.
    std::memcpy (h.data() + at, tag, 4);
}
} // namespace

std::vector<juce::uint8> ArchiveWriter::header (double sampleRate, int channels, juce::int64 frames)
{
    const juce::uint32 blockAlign = (juce::uint32) channels * 4;
    const juce::uint64 dataBytes = (juce::uint64) frames * blockAlign;
    // The RIFF size leaves out its own tag and size field, 8 bytes. Example: 1000 stereo frames
    // are 8000 data bytes, so this is 94 - 8 + 8000 = 8086.
    const juce::uint64 riffBytes = (juce::uint64) headerBytes - 8 + dataBytes;
    // This size exceeds dataBytes by 86, so when it fits in 32 bits the data size and the frame
    // count below fit too.
    const bool rf64 = riffBytes > 0xFFFFFFFFull;
    const auto rate = (juce::uint32) juce::roundToInt (sampleRate);

    std::vector<juce::uint8> h ((size_t) headerBytes, 0);
    putTag (h, 0, rf64 ? "RF64" : "RIFF");
    put32 (h, 4, rf64 ? 0xFFFFFFFFu : (juce::uint32) riffBytes);
    putTag (h, 8, "WAVE");
    // Room for the 64-bit sizes; a plain RIFF file carries it as padding.
    putTag (h, 12, rf64 ? "ds64" : "JUNK");
    // 28 bytes in both forms, which keeps every later offset, and the start of the audio at 94,
    // unchanged when a growing file turns into RF64.
    put32 (h, 16, 28);
    if (rf64)
    {
        put64 (h, 20, riffBytes);
        put64 (h, 28, dataBytes);
        put64 (h, 36, (juce::uint64) frames);
        put32 (h, 44, 0);
    }
    putTag (h, 48, "fmt ");
    put32 (h, 52, 18);
    put16 (h, 56, 3); // IEEE float
    put16 (h, 58, (juce::uint32) channels);
    put32 (h, 60, rate);
    put32 (h, 64, rate * blockAlign);
    put16 (h, 68, blockAlign);
    put16 (h, 70, 32);
    put16 (h, 72, 0);
    putTag (h, 74, "fact");
    put32 (h, 78, 4);
    put32 (h, 82, rf64 ? 0xFFFFFFFFu : (juce::uint32) frames);
    putTag (h, 86, "data");
    put32 (h, 90, rf64 ? 0xFFFFFFFFu : (juce::uint32) dataBytes);
    return h;
}

bool ArchiveWriter::isDiskFull (int error) noexcept
{
    return error == ENOSPC || error == EDQUOT;
}

std::unique_ptr<ArchiveWriter> ArchiveWriter::create (const juce::File& file, double sampleRate, int channels,
                                                      int* error)
{
    int unused = 0;
    int& code = error != nullptr ? *error : unused;
    code = 0;
    // The limit of two channels matches the interleaving buffer in write. The negated comparison
    // also rejects a NaN rate. Refused arguments return null with the code still 0.
    if (channels < 1 || channels > 2 || ! (sampleRate > 0.0))
        return nullptr;
    // "x": fail rather than open a file that exists.
    errno = 0;
    std::FILE* stream = std::fopen (file.getFullPathName().toRawUTF8(), "wbx");
    if (stream == nullptr)
    {
        code = errno;
        return nullptr;
    }
    std::unique_ptr<ArchiveWriter> writer (new ArchiveWriter (stream, file, sampleRate, channels));
    // The constructor only buffers the header; flushing here makes a file that can't be written
    // fail now instead of during recording.
    if (! writer->flush())
    {
        code = writer->error();
        writer.reset();
        file.deleteFile(); // ours, just made, and unusable
        return nullptr;
    }
    return writer;
}

ArchiveWriter::ArchiveWriter (std::FILE* s, const juce::File& file, double rate, int channels)
    : stream (s), target (file), sampleRate (rate), numChannels (channels), streamBuffer (16384)
{
    // Must come before any other operation on the stream. The buffer is a member, so it outlives
    // the stream, which the destructor body closes.
    std::setvbuf (stream, streamBuffer.data(), _IOFBF, streamBuffer.size());
    const auto h = header (sampleRate, numChannels, 0);
    errno = 0;
    if (std::fwrite (h.data(), 1, h.size(), stream) != h.size())
        fail();
}

ArchiveWriter::~ArchiveWriter()
{
    flush();
    // Closing may still push out buffered bytes, so the file is shortened only afterwards.
    std::fclose (stream);
    if (failed)
    {
        // What the failed writes left behind the flushed frames is not covered by the header.
        std::error_code ignored;
        std::filesystem::resize_file (target.getFullPathName().toStdString(),
                                      (std::uintmax_t) (headerBytes + flushed * numChannels * 4), ignored);
    }
}

// Keeps the first failure's error number. Callers zero errno before their stdio calls, so a stale
// value isn't picked up; EIO stands in when the library sets none. Returns false so that callers
// can return it directly.
bool ArchiveWriter::fail() noexcept
{
    if (! failed)
        errorCode = errno != 0 ? errno : EIO;
    failed = true;
    return false;
}

bool ArchiveWriter::write (const float* const* channels, int count)
{
    if (failed)
        return false;
    constexpr int chunk = 1024;
    float interleaved[chunk * 2];
    for (int done = 0; done < count;)
    {
        // Example: 2500 frames go out as 1024, 1024 and 452. A zero count skips the loop and
        // succeeds.
        const int n = std::min (chunk, count - done);
        if (numChannels == 1)
            std::memcpy (interleaved, channels[0] + done, sizeof (float) * (size_t) n);
        else
            for (int i = 0; i < n; ++i)
            {
                interleaved[2 * i] = channels[0][done + i];
                interleaved[2 * i + 1] = channels[1][done + i];
            }
        const size_t items = (size_t) n * (size_t) numChannels;
        errno = 0;
        if (std::fwrite (interleaved, sizeof (float), items, stream) != items)
            return fail();
        frames += n;
        done += n;
    }
    return true;
}

bool ArchiveWriter::flush()
{
    if (failed)
        return false;
    const long end = (long) (headerBytes + frames * numChannels * 4);
    const auto h = header (sampleRate, numChannels, frames);
    errno = 0;
    // The order matters: samples leave the buffer before the header that counts them, and the
    // second seek returns to the end so that the next write appends instead of overwriting audio.
    if (std::fflush (stream) != 0 || std::fseek (stream, 0, SEEK_SET) != 0 ||
        std::fwrite (h.data(), 1, h.size(), stream) != h.size() || std::fseek (stream, end, SEEK_SET) != 0 ||
        std::fflush (stream) != 0)
        return fail();
    flushed = frames;
    return true;
}

} // namespace spoolbox
