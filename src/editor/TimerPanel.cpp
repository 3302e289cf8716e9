/*
 * Edits a record timer in a small panel and hands the result to the session. The keys call choose,
 * which keeps the start and stop choices, the enabled boxes and the remembered texts in step.
 * buildTimer turns that state into a RecordTimer or a complaint, and both the painted summary and
 * setTimer rely on it, so they judge the input by the same rules. The choices and texts reach the
 * stored settings only when setTimer succeeds.
 */
#include "TimerPanel.h"

#include "PanelLook.h"
#include "look/Fonts.h"
#include "look/Skin.h"
#include "model/TimeText.h"

namespace spoolbox::ui
{

namespace
{

enum StopChoice
{
    // These values are the indices the stop keys pass to choose and the numbers kept in the
    // settings, so they must stay in the order of the keys.
    untilStop = 0,
    forDuration = 1,
    untilTime = 2
};

// A take holds at most a day: the recorder stops there.
constexpr double longestRecording = 24.0 * 3600.0;

const juce::Colour complaintColour (0xffffa08a);

} // namespace

TimerPanel::TimerPanel (Session& sessionToUse) : session (sessionToUse)
{
    auto& stored = session.settings();
    // Stored numbers are clamped, so a value out of range still selects an existing key.
    startIndex = juce::jlimit (0, 1, stored.getIntValue ("timerStartChoice", 1));
    stopIndex = juce::jlimit (0, 2, stored.getIntValue ("timerStopChoice", 1));

    int k = 0;
    for (auto* key : { &nowKey, &atKey })
    {
        addAndMakeVisible (key);
        key->setWantsKeyboardFocus (false);
        // The capture takes k before it is increased, so nowKey passes 0 and atKey passes 1. The
        // order of the list therefore decides what each key means.
        key->onClick = [this, index = k++] { choose (false, index); };
    }
    k = 0;
    for (auto* key : { &untilStopKey, &forKey, &untilKey })
    {
        addAndMakeVisible (key);
        key->setWantsKeyboardFocus (false);
        key->onClick = [this, index = k++] { choose (true, index); };
    }

    addAndMakeVisible (startBox);
    style (startBox);
    startBox.setText (stored.getValue ("timerStartAt", "21:00"), juce::dontSendNotification);

    addAndMakeVisible (stopBox);
    style (stopBox);
    // A missing timerForValue falls back to timerStopValue, an entry that setTimer does not write.
    forValue = stored.getValue ("timerForValue", stored.getValue ("timerStopValue", "1:00"));
    untilValue = stored.getValue ("timerUntilValue", "23:00");
    // The box must hold the text of the stored choice before choose runs below, because choose
    // first saves the box into the value of the current choice. An empty box here would wipe the
    // remembered text.
    stopBox.setText (stopIndex == untilTime ? untilValue : forValue, juce::dontSendNotification);

    for (auto* key : { &setKey, &offKey })
    {
        addAndMakeVisible (key);
        key->setWantsKeyboardFocus (false);
    }
    setKey.onClick = [this] { setTimer(); };
    offKey.onClick = [this] { turnOff(); };
    offKey.setEnabled (session.timer().on);

    choose (false, startIndex);
    choose (true, stopIndex);
    setSize (width, height);
}

TimerPanel::~TimerPanel() = default;

juce::CallOutBox& TimerPanel::launch (Session& session, juce::Component& target)
{
    return launchPanelBox (std::make_unique<TimerPanel> (session), target.getScreenBounds());
}

void TimerPanel::style (juce::TextEditor& box)
{
    stylePanelTextBox (box, {});
    box.setFont (monoFont (16.0f));
    box.setJustification (juce::Justification::centred);
    box.setColour (juce::TextEditor::textColourId, currentSkin().vfd);
    box.onTextChange = [this] { repaint(); };
}

// Switches one of the two choices without telling the session. An index out of range is clamped to
// the nearest key.
void TimerPanel::choose (bool stop, int index)
{
    if (! stop)
    {
        startIndex = juce::jlimit (0, 1, index);
        nowKey.setToggleState (startIndex == 0, juce::dontSendNotification);
        atKey.setToggleState (startIndex == 1, juce::dontSendNotification);
        startBox.setEnabled (startIndex == 1);
    }
    else
    {
        // FOR and UNTIL share one box, so its text is saved under the old choice before stopIndex
        // changes. After typing 2:15 under FOR, a click on UNTIL puts 2:15 into forValue, and
        // going back to FOR shows it again.
        if (stopIndex == forDuration)
            forValue = stopBox.getText();
        else if (stopIndex == untilTime)
            untilValue = stopBox.getText();

        stopIndex = juce::jlimit (0, 2, index);
        untilStopKey.setToggleState (stopIndex == untilStop, juce::dontSendNotification);
        forKey.setToggleState (stopIndex == forDuration, juce::dontSendNotification);
        untilKey.setToggleState (stopIndex == untilTime, juce::dontSendNotification);
        stopBox.setEnabled (stopIndex != untilStop);

        // A remembered text that does not parse is replaced by a default, so either choice starts
        // from a usable value. UNTIL STOP leaves the text in the disabled box, where buildTimer
        // does not read it.
        if (stopIndex == forDuration)
            stopBox.setText (parseDuration (forValue) > 0.0 ? forValue : juce::String ("1:00"),
                             juce::dontSendNotification);
        else if (stopIndex == untilTime)
            stopBox.setText (parseTimeOfDay (untilValue) >= 0 ? untilValue : juce::String ("23:00"),
                             juce::dontSendNotification);
    }
    hint.clear();
    repaint();
}

// Fills timer from the current choices. When it returns false, complaint holds the text to show
// and timer is only partly filled, so callers must not use it. With UNTIL STOP, seconds stays as
// the reset timer has it.
bool TimerPanel::buildTimer (Session::RecordTimer& timer, juce::String& complaint) const
{
    const auto now = session.now();
    timer = {};
    timer.on = true;
    if (startIndex == 0)
        timer.start = now;
    else
    {
        const int m = parseTimeOfDay (startBox.getText());
        if (m < 0)
        {
            complaint = "Type the time to start as 21:30.";
            return false;
        }
        timer.start = timeOnDay (m, now);
    }

    if (stopIndex == forDuration)
    {
        const double seconds = parseDuration (stopBox.getText());
        // Written as a negated comparison so that a result that is not a number is refused along
        // with zero and negative ones.
        if (! (seconds > 0.0))
        {
            complaint = "Type how long as 1:30 (an hour and a half) or 45 (minutes).";
            return false;
        }
        // The limit itself is allowed: 24:00 comes to 86400 seconds and passes.
        if (seconds > longestRecording)
        {
            complaint = "A recording can be up to 24 hours: type 24:00 or less.";
            return false;
        }
        timer.seconds = seconds;
    }
    else if (stopIndex == untilTime)
    {
        const int m = parseTimeOfDay (stopBox.getText());
        if (m < 0)
        {
            complaint = "Type the time to stop as 23:00.";
            return false;
        }
        // The stop time is resolved against the start of the recording, not against the present
        // moment, so seconds counts from when recording begins.
        const auto end = timeOnDay (m, timer.start);
        timer.seconds = (end - timer.start).inSeconds();
    }
    return true;
}

juce::String TimerPanel::summary (bool& complaint) const
{
    // A hint left by a refused setTimer comes before a newly built summary; choose clears it.
    complaint = hint.isNotEmpty();
    if (complaint)
        return hint;
    Session::RecordTimer timer;
    juce::String problem;
    if (! buildTimer (timer, problem))
    {
        complaint = true;
        return problem;
    }
    juce::String text = "REC ";
    if (startIndex == 0)
        text << "now";
    else
        text << "at " << timer.start.formatted ("%H:%M")
             << (timer.start.getDayOfMonth() == session.now().getDayOfMonth() ? " today" : " tomorrow");
    // A start at 21:00 with 5400 seconds gives a stop time of 22:30 in the brackets. A length that
    // is not above zero reads as stopping by hand.
    if (timer.seconds > 0.0)
        text << ", STOP after " << formatClock (timer.seconds, false) << " (at "
             << (timer.start + juce::RelativeTime::seconds (timer.seconds)).formatted ("%H:%M") << ")";
    else
        text << ", STOP by hand";
    return text;
}

void TimerPanel::setTimer()
{
    // Everything is checked first: on a complaint nothing is stored, the session keeps its timer
    // and the panel stays open with the hint.
    Session::RecordTimer timer;
    juce::String complaint;
    if (! buildTimer (timer, complaint))
    {
        hint = complaint;
        repaint();
        return;
    }
    auto& stored = session.settings();
    stored.setValue ("timerStartChoice", startIndex);
    stored.setValue ("timerStopChoice", stopIndex);
    stored.setValue ("timerStartAt", startBox.getText());
    // choose saves the box text only when a choice is left, so the text of the current choice has
    // to be picked up here before both values are stored.
    if (stopIndex == forDuration)
        forValue = stopBox.getText();
    else if (stopIndex == untilTime)
        untilValue = stopBox.getText();
    stored.setValue ("timerForValue", forValue);
    stored.setValue ("timerUntilValue", untilValue);
    session.setTimer (timer);
    close();
}

void TimerPanel::turnOff()
{
    // A default RecordTimer replaces the current one. The choices and typed texts are not stored
    // on this path.
    session.setTimer ({});
    close();
}

void TimerPanel::close()
{
    // Outside a CallOutBox there is nothing to dismiss, so setTimer and turnOff also work on a
    // panel that stands alone.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void TimerPanel::resized()
{
    // The rows at 46 and 96 are repeated in paint for the REC and STOP labels, and the summary is
    // drawn between the stop row and the bottom keys, so a move here needs the same move there.
    nowKey.setBounds (90, 46, 70, 28);
    atKey.setBounds (166, 46, 52, 28);
    startBox.setBounds (226, 46, 90, 28);
    untilStopKey.setBounds (90, 96, 100, 28);
    forKey.setBounds (196, 96, 52, 28);
    untilKey.setBounds (254, 96, 64, 28);
    stopBox.setBounds (326, 96, 80, 28);
    setKey.setBounds (90, 166, 170, 32);
    offKey.setBounds (268, 166, 138, 32);
}

void TimerPanel::paint (juce::Graphics& g)
{
    paintPanelBackground (g, getLocalBounds().toFloat());
    const auto& skin = currentSkin();
    g.setColour (skin.wave);
    g.setFont (uiFont (14.0f, juce::Font::bold));
    g.drawText ("TIMER", juce::Rectangle<int> (16, 12, 200, 20), juce::Justification::centredLeft);

    g.setColour (skin.bandText);
    g.setFont (uiFont (12.0f, juce::Font::bold));
    g.drawText ("REC", juce::Rectangle<int> (16, 46, 70, 28), juce::Justification::centredLeft);
    g.drawText ("STOP", juce::Rectangle<int> (16, 96, 70, 28), juce::Justification::centredLeft);

    bool complaint = false;
    const auto line = summary (complaint);
    g.setColour (complaint ? complaintColour : skin.vfd);
    g.setFont (uiFont (11.5f));
    g.drawFittedText (line, juce::Rectangle<int> (90, 132, 314, 28), juce::Justification::centredLeft, 2);

    g.setColour (skin.bandText.withAlpha (0.45f));
    g.setFont (uiFont (9.0f));
    g.drawText ("Keep Spoolbox open. The PC is kept awake until it is done.",
                juce::Rectangle<int> (16, getHeight() - 24, getWidth() - 32, 14), juce::Justification::centredLeft);
}

} // namespace spoolbox::ui
