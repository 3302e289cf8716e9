#pragma once

// Helpers of the Batch Convert tests: a stand-in for the conversion of one file, a panel on a
// Session without audio, and fixture files.

#include "common/Fixtures.h"
#include "editor/BatchConvertPanel.h"
#include "formats/MediaTestSupport.h"
#include "session/Session.h"

#include <gtest/gtest.h>
#include <mutex>

namespace spoolbox::testing
{

// Converts by writing a small file named after the source; fails the sources named in `failing`,
// and stands still inside the source named `holdAt` until released or cancelled.
struct StandInConversion
{
    juce::StringArray failing;
    juce::String holdAt;
    std::atomic<bool> holding { false }; // it stands still inside holdAt now
    std::atomic<bool> release { false };

    std::mutex lock;
    juce::StringArray converted; // the names of the sources it was given, in order

    batch::Outcome convert (const juce::File& source, const batch::Settings& settings, const batch::Progress& progress)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            converted.add (source.getFileName());
        }
        for (int step = 1; step <= 4; ++step)
            if (! progress (step * 0.1))
                return { {}, true, {}, {} };
        if (source.getFileNameWithoutExtension() == holdAt)
        {
            holding = true;
            while (! release)
            {
                if (! progress (0.5))
                {
                    holding = false;
                    return { {}, true, {}, {} };
                }
                juce::Thread::sleep (2);
            }
            holding = false;
        }
        if (failing.contains (source.getFileNameWithoutExtension()))
            return { "The stand-in refused it.", false, {}, {} };
        settings.destination.createDirectory();
        const auto output = settings.destination.getChildFile (source.getFileNameWithoutExtension() + ".mp3");
        output.replaceWithText ("converted");
        return { {}, false, output, "Tagged by the stand-in" };
    }

    juce::StringArray calls()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return converted;
    }

    batch::Converter::ConvertFunction function()
    {
        return [this] (const juce::File& source, const batch::Settings& settings, const batch::TakenTest&,
                       const batch::Progress& progress) { return convert (source, settings, progress); };
    }
};

inline void writeTone (const juce::File& file, double seconds = 0.2, double rate = 48000.0, int channels = 2)
{
    ASSERT_TRUE (writeWav (file, rate, channels, (juce::int64) (seconds * rate), toneMix)) << file.getFullPathName();
}

// A panel on a Session without audio whose settings live in a fresh temporary folder.
class PanelTest : public ::testing::Test
{
protected:
    std::unique_ptr<ui::BatchConvertPanel> makePanel (batch::Converter::ConvertFunction convert = nullptr)
    {
        auto panel =
            std::make_unique<ui::BatchConvertPanel> (session, convert ? std::move (convert) : standIn.function());
        panel->setSize (960, 740);
        return panel;
    }

    // Ticks the panel until the converter is idle and the panel has seen it.
    static void tickUntilIdle (ui::BatchConvertPanel& panel)
    {
        ASSERT_TRUE (eventually ([&panel] { return ! panel.converter.scanning && ! panel.converter.converting; }));
        panel.timerCallback();
        panel.timerCallback();
    }

    // The Session's settings file, read in this one place.
    juce::PropertiesFile& stored() { return session.settings(); }

    TempFolder temp;
    juce::File settingsFile = temp.file ("test.settings");
    Session session { false, settingsFile };
    StandInConversion standIn;
};

} // namespace spoolbox::testing
