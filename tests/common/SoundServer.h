#pragma once

#include "common/Fixtures.h"
#include "engine/CaptureSources.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace spoolbox::testing
{

// True under scripts/with-test-services, whose private sound server has outputs.
inline bool haveSoundServer()
{
    return std::getenv ("PULSE_SERVER") != nullptr && ! listOutputs().empty();
}

// A tool's trimmed output (pactl and the like).
inline juce::String toolOutput (const juce::StringArray& args, int timeoutMs = 20000)
{
    juce::String out;
    runTool (args, &out, timeoutMs);
    return out.trim();
}

} // namespace spoolbox::testing

#define NEED_SERVER()                                                                                                  \
    if (! spoolbox::testing::haveSoundServer())                                                                        \
    GTEST_SKIP() << "needs the sound server of scripts/with-test-services"
