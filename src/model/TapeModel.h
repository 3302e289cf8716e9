#pragma once

#include "EffectSettings.h"
#include "Take.h"

#include <juce_core/juce_core.h>
#include <memory>
#include <utility>
#include <vector>

namespace spoolbox
{

// ---------------------------------------------------------------------------------------------
// Fade shapes: 0 "Linear", 1 "S-Curve", 2 "Log (equal power)", 3 "Exponential"; any other value
// behaves as Linear and has no name.
using FadeShape = int;

float fadeGain (int shape, float x);
juce::String fadeShapeName (int shape);

// ---------------------------------------------------------------------------------------------
// The non-destructive edit list of a clip. Positions are edited frames: the concatenation of the
// segments, at the take's sample rate.
struct EditState
{
    struct Segment
    {
        juce::int64 start = 0;
        juce::int64 end = 0;
        bool reversed = false;

        juce::int64 length() const noexcept { return end - start; }
        bool operator== (const Segment&) const = default;
    };

    struct VolumeRegion
    {
        juce::int64 from = 0;
        juce::int64 to = 0;
        float db = 0.0f;

        bool operator== (const VolumeRegion&) const = default;
    };

    std::vector<Segment> segments;
    juce::int64 trimIn = 0;
    juce::int64 trimOut = 0;
    juce::int64 fadeIn = 0;
    juce::int64 fadeOut = 0;
    juce::int64 fadeInOrigin = -1;
    juce::int64 fadeOutOrigin = -1;
    int fadeInShape = 1;
    int fadeOutShape = 1;
    float gain = 0.0f;
    std::vector<VolumeRegion> volumeRegions;

    EditState() = default;
    explicit EditState (juce::int64 sourceLength);

    juce::int64 length() const noexcept;
    void normalise();
    void cut (juce::int64 a, juce::int64 b);
    void keep (juce::int64 a, juce::int64 b);
    void reverse (juce::int64 a, juce::int64 b);
    void addVolumeChange (juce::int64 a, juce::int64 b, float db);
    float regionGain (juce::int64 a, juce::int64 b) const;
    void splitAt (juce::int64 position);
    juce::int64 sourcePosition (juce::int64 position) const;
    std::vector<juce::int64> segmentJoins() const;
    float gainAt (juce::int64 position) const;
    float clipGain() const noexcept;

    bool operator== (const EditState&) const = default;
};

// ---------------------------------------------------------------------------------------------
// The reverb's fields (mix, size, decay...) are the track mix's own.
struct TrackMix : ReverbSettings
{
    float volume = 0.0f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;
    EqSettings eq;
    CompSettings comp;
    float pitch = 0.0f;
    bool pitchKeepTempo = true;
    float speed = 1.0f;

    float rateFactor() const;
    bool reverbOn() const noexcept { return mix > 0.0005f; }
    // Frames the reverb rings on after the track's last clip, 0 when the reverb is off; finite
    // and bounded for any field values.
    juce::int64 reverbTail (double rate) const;

    bool operator== (const TrackMix&) const = default;
};

struct MasterMix
{
    float volume = 0.0f;
    EqSettings eq;
    CompSettings comp;
    float tape = 0.0f;

    bool operator== (const MasterMix&) const = default;
};

// The temporary volume of the highlighted range before it is applied as an edit.
struct SelectionVolume
{
    int trackId = 0;
    juce::int64 start = 0;
    juce::int64 end = 0;
    juce::int64 fadeIn = 0;
    juce::int64 fadeOut = 0;
    float db = 0.0f;
    int fadeInShape = 1;
    int fadeOutShape = 1;

    float gainAt (juce::int64 position) const;
    bool operator== (const SelectionVolume&) const = default;
};

// ---------------------------------------------------------------------------------------------
// One placement of a take on a track.
struct Clip
{
    Take::Ptr take;
    juce::String takeName;
    EditState edit;
    float clipPitch = 0.0f;
    bool clipKeepTempo = true;
    float clipSpeed = 1.0f;
    juce::int64 offset = 0;

    float rateFactor() const;
    // Take frames per timeline frame.
    double resampleRatio (double tapeRate, float trackFactor) const;
    // The timeline position of an edited position on a track of that rate factor (a clip being
    // dragged onto another track takes that track's factor).
    double editedToTimeline (double editedPosition, double tapeRate, float trackFactor) const;

    bool operator== (const Clip&) const = default;
};

using TimeRange = std::pair<juce::int64, juce::int64>;

struct Track
{
    Clip firstClip;
    int id = 0;
    juce::String name;
    TrackMix mix;
    std::vector<Clip> furtherClips;

    Clip& clip (int index);
    const Clip& clip (int index) const;
    int clipCount() const noexcept;
    int addClip (Clip c);
    void removeClip (int index);
    void clearClips();
    bool hasAudio() const;
    TimeRange clipRange (int index, double tapeRate) const;
    bool overlaps (const Clip& candidate, double tapeRate, int replacing) const;
    TimeRange extent (double tapeRate) const;
    // A position in take frames of the first clip as a timeline position.
    double toTimeline (double position, double tapeRate) const;

    bool operator== (const Track&) const = default;
};

struct TapeState
{
    SelectionVolume preview;
    std::vector<Track> tracks;
    MasterMix master;
    double rate = 48000.0;
    int nextTrackId = 1;

    Track& addTrack();
    int clipCount() const;
    int trackIndexById (int id) const;
    bool anySolo() const;
    bool hasAudio() const;
    TimeRange extent() const;

    bool operator== (const TapeState&) const = default;

    using Ptr = std::shared_ptr<const TapeState>;
};

constexpr int maxTracks = 16;
constexpr int maxClips = 256;

} // namespace spoolbox
