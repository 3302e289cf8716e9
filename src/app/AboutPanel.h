#pragma once

#include "UpdateCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox
{
class Session;
}

namespace spoolbox::ui
{

// The panel behind the deck's name badge: name, version, the takes folder and the credits, with
// keys for the takes folder, the licence and the update check (the one time Spoolbox asks the
// internet anything, and only when the key is pressed).
class AboutPanel : public juce::Component
{
public:
    static constexpr int width = 440;
    static constexpr int height = 282;

    explicit AboutPanel (Session& session);
    ~AboutPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Starts a check on a worker thread and returns at once; the answer comes back to the panel
    // on the message thread, or is dropped when the panel has closed meanwhile.
    void checkForUpdates();

    const juce::String& statusText() const noexcept { return status; }
    juce::TextButton& takesButton() noexcept { return takes; }
    juce::TextButton& termsButton() noexcept { return terms; }
    juce::TextButton& checkButton() noexcept { return check; }

    // The licence beside the program.
    static juce::File termsFile();

    // Where the result box is shown; tests answer it themselves.
    std::function<void (const UpdateInfo&)> showResultBox;

private:
    void setStatus (const juce::String& text);
    void checkAnswered (const UpdateInfo& info, const juce::String& failure);
    void openResultBox (const UpdateInfo& info);

    Session& session;
    juce::TextButton takes { "OPEN THE TAKES FOLDER" };
    juce::TextButton terms { "LICENCE TERMS" };
    juce::TextButton check { "CHECK FOR UPDATES" };
    juce::String status;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AboutPanel)
    JUCE_DECLARE_NON_COPYABLE (AboutPanel)
};

// Opens the panel in a call-out box pointing at target (screen coordinates), on the desktop; a
// click outside closes it and goes no further.
juce::CallOutBox& showAboutPanel (Session& session, juce::Rectangle<int> target);
// The panel opened last, while it is open.
AboutPanel* lastAboutPanel();

// The result box's texts for a newer version: title, message and the two buttons.
struct UpdateBoxTexts
{
    juce::String title, message, firstButton, secondButton;
};
UpdateBoxTexts updateBoxTexts (const UpdateInfo& info);

} // namespace spoolbox::ui
