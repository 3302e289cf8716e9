#pragma once

#include "look/SmallKey.h"
#include "session/Session.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace spoolbox::ui
{

// Sets the record timer: when recording starts (now or at a time of day) and when it stops (by
// hand, after a duration or at a time of day). The panel only edits; the Session runs the timer.
class TimerPanel : public juce::Component
{
public:
    static constexpr int width = 420;
    static constexpr int height = 236;

    explicit TimerPanel (Session& session);
    ~TimerPanel() override;

    static juce::CallOutBox& launch (Session& session, juce::Component& target);

    // stop false: 0 NOW, 1 AT; stop true: 0 UNTIL STOP, 1 FOR, 2 UNTIL.
    void choose (bool stop, int index);
    bool buildTimer (Session::RecordTimer& timer, juce::String& complaint) const;
    void setTimer();
    void turnOff();
    // The summary line as painted, and whether it is a complaint.
    juce::String summary (bool& complaint) const;

    SmallKey nowKey { "NOW" }, atKey { "AT" };
    SmallKey untilStopKey { "UNTIL STOP" }, forKey { "FOR" }, untilKey { "UNTIL" };
    juce::TextEditor startBox, stopBox;
    SmallKey setKey { "SET THE TIMER" }, offKey { "TURN IT OFF" };

    int startChoice() const noexcept { return startIndex; }
    int stopChoice() const noexcept { return stopIndex; }
    const juce::String& hintText() const noexcept { return hint; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void style (juce::TextEditor& box);
    void close();

    Session& session;
    int startIndex = 1;
    int stopIndex = 1;
    juce::String hint;
    juce::String forValue, untilValue;

    JUCE_DECLARE_NON_COPYABLE (TimerPanel)
};

} // namespace spoolbox::ui
