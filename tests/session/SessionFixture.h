#pragma once

#include "SessionTestAccess.h"
#include "common/Fixtures.h"
#include "session/Session.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace juce
{
inline void PrintTo (const String& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
} // namespace juce

namespace spoolbox::testing
{

// A Session without audio on a settings file of its own, with the per-user folders moved into a
// private temporary folder and a clock that the test sets.
class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = temp.path();
        ::setenv ("XDG_DATA_HOME", folder.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        settingsFile = folder.getChildFile ("test.settings");
    }

    void TearDown() override { session.reset(); }

    // Makes (or remakes) the Session, without audio unless asked; the previous one saves its
    // settings first.
    Session& open (bool withAudio = false)
    {
        session.reset();
        session = std::make_unique<Session> (withAudio, settingsFile);
        session->setClock (testClock());
        return *session;
    }

    // The injected clock, read from now and ms.
    Session::Clock testClock()
    {
        Session::Clock c;
        c.now = [this] { return now; };
        c.milliseconds = [this] { return ms; };
        return c;
    }

    // Writes settings keys before the Session opens the file.
    void writeSettings (const juce::StringPairArray& values)
    {
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile file (settingsFile, o);
        for (const auto& key : values.getAllKeys())
            file.setValue (key, values[key]);
        ASSERT_TRUE (file.save());
    }

    std::unique_ptr<juce::PropertiesFile> readSettings() const
    {
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        return std::make_unique<juce::PropertiesFile> (settingsFile, o);
    }

    // Advances the injected clock.
    void advance (double seconds)
    {
        now = now + juce::RelativeTime::seconds (seconds);
        ms += seconds * 1000.0;
    }

    TempFolder temp;
    juce::File folder, settingsFile;
    juce::Time now { 2026, 0, 2, 9, 5, 7, 0, true }; // 2 January 2026, 09:05:07 local time
    double ms = 1.0e6;
    std::unique_ptr<Session> session;
};

// A mono take of the given number of frames at the given rate.
inline Take::Ptr makeTake (juce::int64 frames, double rate = 48000.0)
{
    auto take = Take::create (rate, 1, (double) frames / rate + 1.0);
    std::vector<float> zeros (4096, 0.0f);
    const float* src[1] = { zeros.data() };
    for (juce::int64 done = 0; done < frames;)
        done += take->append (src, (int) std::min<juce::int64> (4096, frames - done));
    return take;
}

inline Clip makeClip (Take::Ptr take, juce::int64 offset = 0, const juce::String& name = "Take A")
{
    Clip c;
    c.edit = EditState (take->frames());
    c.take = std::move (take);
    c.takeName = name;
    c.offset = offset;
    return c;
}

// A Session (made by the test's open()) whose tape holds the take on its first track, stopped.
inline Session& holdTake (Session& s, Take::Ptr take)
{
    TapeState t = *s.tape();
    t.tracks[0].firstClip = makeClip (std::move (take), 0, "Take 1");
    s.commit (t, true);
    s.setTransport (TransportState::stopped);
    return s;
}

// Runs the tick until a job, a load or an opening has ended. The bound is generous: the
// sanitizer builds run a job many times slower.
inline void runUntilIdle (Session& s)
{
    const double end = juce::Time::getMillisecondCounterHiRes() + 300000.0;
    while ((s.state() == TransportState::busy || s.state() == TransportState::loading) &&
           juce::Time::getMillisecondCounterHiRes() < end)
    {
        juce::Thread::sleep (2);
        s.timerCallback();
    }
    ASSERT_NE (s.state(), TransportState::busy);
    ASSERT_NE (s.state(), TransportState::loading);
}

// A Session holding one take of the suite's length on its first track, for the jobs that work
// on it; finish() waits until the job or the opening has ended.
class TakeSessionTest : public SessionTest
{
protected:
    explicit TakeSessionTest (juce::int64 frames) : takeFrames (frames) {}

    Session& withTake() { return holdTake (open(), makeTake (takeFrames)); }
    void finish (Session& s) { runUntilIdle (s); }

    const juce::int64 takeFrames;
};

// Counts the change messages a Session sends (delivered with dispatchPendingMessages).
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int take()
    {
        broadcaster.dispatchPendingMessages();
        const int n = count;
        count = 0;
        return n;
    }
    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

} // namespace spoolbox::testing
