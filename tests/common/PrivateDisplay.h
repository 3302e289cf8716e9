#pragma once

#include "common/Fixtures.h"

#include <juce_core/juce_core.h>
#include <memory>

namespace spoolbox::testing
{

// An X display of the test's own (Xvfb), for tests that take what the whole display shares, such
// as system-wide keys, so that tests running at the same time do not meet. DISPLAY points at it
// for the object's life.
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        // Numbers well above those of a desktop (:0, which a program without DISPLAY falls back
        // to) and of scripts/with-test-services. Two tests that pick one number at once both
        // start a server; the second one leaves at once, so a server still running a moment
        // after its socket appeared is ours.
        const int first = 400 + juce::Random::getSystemRandom().nextInt (400);
        for (int n = first; n < first + 60 && xvfb == nullptr; ++n)
        {
            if (juce::File ("/tmp/.X" + juce::String (n) + "-lock").exists())
                continue;
            auto server = std::make_unique<juce::ChildProcess>();
            if (! server->start (juce::StringArray { "Xvfb", ":" + juce::String (n), "-screen", "0", "640x480x24",
                                                     "-nolisten", "tcp", "-noreset" },
                                 0))
                return;
            const auto socket = juce::File ("/tmp/.X11-unix/X" + juce::String (n));
            eventually ([&] { return socket.exists() || ! server->isRunning(); }, 5000);
            juce::Thread::sleep (300);
            if (socket.exists() && server->isRunning())
            {
                xvfb = std::move (server);
                display = std::make_unique<ScopedEnvironment> ("DISPLAY", ":" + juce::String (n));
            }
            else
                server->kill();
        }
    }

    ~PrivateDisplay()
    {
        display = nullptr;
        if (xvfb != nullptr)
            xvfb->kill();
    }

    bool ready() const { return xvfb != nullptr; }

private:
    std::unique_ptr<juce::ChildProcess> xvfb;
    std::unique_ptr<ScopedEnvironment> display;
};

} // namespace spoolbox::testing
