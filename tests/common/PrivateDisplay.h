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
        // Xvfb picks a free display itself and says which once it is ready, so two tests that
        // start at the same time never share one.
        auto server = std::make_unique<juce::ChildProcess>();
        if (! server->start (juce::StringArray { "Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten",
                                                 "tcp", "-noreset" },
                             juce::ChildProcess::wantStdOut))
            return;
        juce::String number;
        char c = 0;
        while (server->readProcessOutput (&c, 1) == 1 && c != '\n')
            number += c;
        if (number.trim().isEmpty() || ! number.trim().containsOnly ("0123456789"))
        {
            server->kill();
            return;
        }
        xvfb = std::move (server);
        display = std::make_unique<ScopedEnvironment> ("DISPLAY", ":" + number.trim());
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
