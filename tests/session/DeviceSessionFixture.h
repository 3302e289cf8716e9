#pragma once

#include "SessionFixture.h"
#include "common/RecordSources.h"
#include "common/SoundServer.h"

namespace spoolbox::testing
{

// Sessions with audio against the private sound server of scripts/with-test-services, on the
// test's clock and idle time. The standby pre-roll is off unless the test asks for one.
class DeviceSessionTest : public SessionTest
{
protected:
    // A Session with audio whose deck records the source.
    Session& openWithAudio (const RecordSource& source, int deck = Session::simpleDeck, double preRoll = 0.0)
    {
        // Several test programs opening the server's output at the same moment can leave one
        // without it ("no channels"); that Session is made again.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            session.reset();
            session = std::make_unique<Session> (true, settingsFile);
            if (session->deviceManager().getCurrentAudioDevice() != nullptr)
                break;
            juce::Thread::sleep (200);
        }
        session->setClock (testClock());
        session->setIdleClock ([this] { return idle; });
        session->setMode (deck);
        session->setSource (source);
        session->setAlreadyRolling (preRoll);
        return *session;
    }

    // A Session with audio whose Simple deck records the sink.
    Session& openWithAudio (const PrivateSink& sink, double preRoll = 0.0)
    {
        return openWithAudio (outputSource (sink.name), Session::simpleDeck, preRoll);
    }

    // Ticks until the take being recorded has grown by the seconds.
    void recordFor (Session& s, double seconds)
    {
        const auto& take = s.recorder().take;
        const auto until = take->frames() + (juce::int64) (seconds * take->sampleRate);
        eventually ([&] { return take->frames() >= until; });
        s.timerCallback();
    }

    double idle = 0.0;
};

} // namespace spoolbox::testing
