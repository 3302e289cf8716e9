#pragma once

#include "engine/CleanUp.h"
#include "look/SmallKey.h"

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace spoolbox
{
class Session;
}

namespace spoolbox::ui
{

// What CLEAN UP takes out of the take (mains hum, clicks, hiss) and how strongly. The panel only
// chooses: it keeps the choices in the settings and hands them to the Session's clean-up job.
class CleanUpPanel : public juce::Component
{
public:
    static constexpr int width = 440;
    static constexpr int height = 300;
    static constexpr int rows = 3;
    static constexpr int keysPerRow = 4;

    explicit CleanUpPanel (Session& session);
    ~CleanUpPanel() override;

    // Opens the panel in a call-out box pointing at the target; a click outside closes it.
    static juce::CallOutBox& launch (Session& session, juce::Component& target);

    void choose (int row, int key);
    CleanUpSettings settings() const;
    void cleanUp();

    int choice (int row) const { return choices[(size_t) row]; }
    SmallKey& key (int row, int index) { return *keys[(size_t) row][(size_t) index]; }
    SmallKey& cleanUpButton() { return cleanUpKey; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::String title() const;

    Session& session;
    std::array<std::array<std::unique_ptr<SmallKey>, keysPerRow>, rows> keys;
    SmallKey cleanUpKey { "CLEAN UP THE TAKE" };
    std::array<int, rows> choices {};

    JUCE_DECLARE_NON_COPYABLE (CleanUpPanel)
};

} // namespace spoolbox::ui
