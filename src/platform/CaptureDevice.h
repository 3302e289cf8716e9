#pragma once

#include <juce_core/juce_core.h>
#include <memory>

namespace spoolbox
{

// How a capture stream lays out its samples, in the terms of a WAV format header.
struct WaveFormat
{
    static constexpr int tagPcm = 1;
    static constexpr int tagFloat = 3;
    static constexpr int tagExtensible = 0xFFFE;

    int formatTag = 0;
    int channels = 0;
    double sampleRate = 0.0;
    int bitsPerSample = 0;         // container size
    int extensionSize = 0;         // 22 for the extensible form
    juce::uint32 subFormatTag = 0; // extensible: the sample tag inside the sub-format
    juce::uint32 channelMask = 0;  // extensible: speaker bits, one per channel in channel order
};

// Why a capture step failed, in kinds that the recorder words for the user.
struct CaptureError
{
    enum Kind
    {
        none,
        notFound,          // the output does not exist (any more)
        deviceChanged,     // the output went away while in use
        unsupportedFormat, // the server refused the stream format
        deviceInUse,       // the output is held by another client
        serverNotRunning,  // no sound server, or the connection ended
        timedOut,          // the server did not answer in time
        other
    };

    Kind kind = none;
    int code = 0;        // the server's own error number
    juce::String detail; // the server's own text for it

    bool failed() const noexcept { return kind != none; }
};

// One packet of captured audio. Positions count 100 ns units of the backend's clock.
struct CapturePacket
{
    const void* data = nullptr; // interleaved frames in the stream's format; null = silence
    int frames = 0;
    bool discontinuity = false;  // audio was lost before this packet
    bool silent = false;         // treat the packet as silence
    bool timestampError = false; // the position is not reliable
    juce::int64 position = 0;    // capture time of the first frame
};

// The volume control of the output being captured, read from a cache the server keeps current.
class EndpointVolume
{
public:
    virtual ~EndpointVolume() = default;
    virtual bool hardwareVolume() = 0;
    virtual bool read (float& scalar, float& levelDb, bool& muted) = 0;
};

// One open capture: device loopback of an output, or the mixed streams of programs.
// Only the capture thread calls it.
class CaptureStream
{
public:
    virtual ~CaptureStream() = default;

    virtual bool format (WaveFormat& out) = 0;
    virtual bool start (CaptureError& error) = 0;
    // Keeps the output's stream running while nothing plays; false when there is none to run.
    virtual bool startKeepAlive() = 0;
    virtual void stop() = 0;

    // Returns when a packet may be ready or after the time-out.
    virtual void waitForPackets (int timeoutMs) = 0;
    // Frames of the next packet, 0 when none is ready, -1 on failure.
    virtual int nextPacketFrames (CaptureError& error) = 0;
    // The next packet; its data stays valid until releasePacket.
    virtual bool getPacket (CapturePacket& packet, CaptureError& error) = 0;
    virtual void releasePacket() = 0;

    // The volume of the captured output; null for program capture.
    virtual EndpointVolume* endpointVolume() = 0;
};

// The sound server as the recorder sees it. Called on the capture thread.
class CaptureBackend
{
public:
    struct Output
    {
        juce::String id, name;
    };

    virtual ~CaptureBackend() = default;

    virtual bool connect (CaptureError& error) = 0;
    // The output with this id, or the default output for an empty id.
    virtual bool findOutput (const juce::String& id, Output& output, CaptureError& error) = 0;
    virtual std::unique_ptr<CaptureStream> openOutput (const Output& output, CaptureError& error) = 0;

    virtual bool supportsProgramCapture() = 0;
    virtual bool isProgramRunning (const juce::String& program) = 0;
    // The default output's rate; 0 when unknown.
    virtual double defaultOutputRate() = 0;
    // Everything but this process (program empty), or every stream of the named program, mixed
    // as two float channels at the rate given; streams that start later are followed.
    virtual std::unique_ptr<CaptureStream> openPrograms (const juce::String& program, double sampleRate,
                                                         CaptureError& error) = 0;

    // The clock of packet positions, in 100 ns units.
    virtual juce::int64 now() = 0;
};

// The backend on the desktop's sound server.
CaptureBackend& soundServerCapture();

} // namespace spoolbox
