// Every control and display drawn into a picture: different for two skins, the same at every run,
// and close to its reviewed reference (tests/look/reference). Set SPOOLBOX_WRITE_REFERENCES=1 to
// write new references, then look at them before keeping them.

#include "ControlTesting.h"
#include "look/CassetteView.h"
#include "look/CounterDisplay.h"
#include "look/Icon.h"
#include "look/LampSwitch.h"
#include "look/MeterBar.h"
#include "look/ModeSwitch.h"
#include "look/PianoKey.h"
#include "look/Skin.h"
#include "look/SmallKey.h"
#include "look/TapeFader.h"
#include "look/TapeKnob.h"
#include "look/ToggleKey.h"
#include "look/VuMeter.h"

#include <cmath>

using namespace spoolbox::ui;

namespace
{
// One picture of the table. draw builds its control anew at each call, so no needle, level or reel
// state is carried from one picture to the next, and it paints with the skin that is current at
// that moment.
struct Widget
{
    // Also names the reference picture, so a renamed entry is compared with a different reference.
    const char* name;
    std::function<juce::Image()> draw;
};

// The callers set the state of the control first; this gives it a size and renders it without a
// window.
template <typename Control> juce::Image drawn (Control& control, int w, int h)
{
    control.setSize (w, h);
    return spoolbox::testing::render (control);
}

std::vector<Widget> widgets()
{
    return {
        { "PianoKey",
          []
          {
              PianoKey key ("REC", 0, true);
              PianoKey play ("PLAY", 1, false);
              play.setLatched (true);
              // Two keys share the picture: 60 pixels, a gap of 4 and another 60 make 124.
              // setOrigin moves the drawing by 64, so the second key lands after the gap.
              juce::Image image (juce::Image::ARGB, 124, 96, true);
              juce::Graphics g (image);
              key.setSize (60, 96);
              play.setSize (60, 96);
              key.paintEntireComponent (g, true);
              g.setOrigin (64, 0);
              play.paintEntireComponent (g, true);
              return image;
          } },
        { "SmallKey",
          []
          {
              SmallKey key ("MARK");
              // The key is switched on without telling any listener, as only its look matters
              // here.
              key.setToggleState (true, juce::dontSendNotification);
              return drawn (key, 84, 28);
          } },
        { "LampSwitch",
          []
          {
              LampSwitch lamp ("LOOP");
              lamp.setToggleState (true, juce::dontSendNotification);
              return drawn (lamp, 110, 20);
          } },
        { "ToggleKey",
          []
          {
              ToggleKey on ("SOLO", juce::Colour (0xffe8c547)), off ("MUTE", juce::Colour (0xffe05a47));
              on.setToggleState (true, juce::dontSendNotification);
              on.setSize (52, 22);
              off.setSize (52, 22);
              // The lit and the unlit key side by side: 52 + 4 + 52 = 108, with the second one
              // drawn from x = 56.
              juce::Image image (juce::Image::ARGB, 108, 22, true);
              juce::Graphics g (image);
              on.paintEntireComponent (g, true);
              g.setOrigin (56, 0);
              off.paintEntireComponent (g, true);
              return image;
          } },
        { "ModeSwitch",
          []
          {
              ModeSwitch mode;
              mode.setAdvanced (true);
              return drawn (mode, 180, 28);
          } },
        { "TapeKnob",
          []
          {
              TapeKnob knob;
              knob.arcOrigin = 0.5;
              knob.setValue (0.8);
              return drawn (knob, 76, 76);
          } },
        { "TapeFader",
          []
          {
              TapeFader fader;
              fader.setValue (-6.0);
              return drawn (fader, 64, 200);
          } },
        { "MeterBar",
          []
          {
              MeterBar bar;
              // A gain of 1.05 is about +0.4 dBFS and lights all 16 segments. One second later the
              // level has fallen 24 dB to about -23.6 dBFS, which is 8 segments, while the peak is
              // still within its hold of 1.2 s. The picture therefore shows the bar and a separate
              // peak segment at the top.
              bar.setLevel (1.05f, 0.0);
              bar.setLevel (0.0f, 1.0);
              return drawn (bar, 14, 132);
          } },
        { "VuMeter",
          []
          {
              VuMeter meter ("L");
              // Two seconds of ticks let the sprung needle come to rest, so the picture does not
              // catch it in mid-swing. 0 VU lies at -14 dBFS, so -12 dBFS rests at +2 VU, and the
              // steady peak of 0.97 keeps the lamp lit.
              for (int tick = 0; tick < 120; ++tick)
                  meter.setLevel (std::pow (10.0f, -12.0f / 20.0f), 0.97f, 1.0 / 60.0);
              return drawn (meter, 322, 152);
          } },
        { "CounterDisplay",
          []
          {
              CounterDisplay counter;
              CounterDisplay::State s;
              s.position = 83.4;
              s.duration = 75.0;
              s.selection = 8.5;
              s.recording = true;
              s.busy = true;
              s.progress = 0.42;
              s.status = "Recorded 01:15.0. SAVE keeps it as WAV or MP3.";
              // The whole state is handed over as fixed values, with no clock or recorder behind
              // it, which lets the picture repeat exactly.
              counter.setState (s);
              return drawn (counter, 660, 110);
          } },
        { "CassetteView",
          []
          {
              CassetteView view;
              view.setLabel ("Late show intro", true, false);
              // The reels are moved by fixed amounts and not by elapsed time, so they stand at the
              // same angle in each run.
              view.advanceReels (0.3, 1.0f, 0.4);
              return drawn (view, 360, 240);
          } },
        { "Icon", [] { return drawIcon (128); } },
    };
}

// Restores the first skin when a test ends.
struct SkinGuard
{
    ~SkinGuard() { setCurrentSkin (0); }
};
} // namespace

TEST (Pictures, DifferBySkinAndRepeatExactly)
{
    SkinGuard guard;
    for (const auto& widget : widgets())
    {
        // Needed in each pass, because the pass before ended on skin 3.
        setCurrentSkin (0);
        const auto first = widget.draw();
        const auto again = widget.draw();
        setCurrentSkin (3);
        const auto otherSkin = widget.draw();
        EXPECT_TRUE (spoolbox::testing::sameImage (first, again)) << widget.name;
        // More than one pixel in 50 has to differ. For the knob, 76 x 76 = 5776 pixels, so at
        // least 116 must change; a control that ignored the skin would give 0.
        EXPECT_GT (spoolbox::testing::differingPixels (first, otherSkin, 8), first.getWidth() * first.getHeight() / 50)
            << widget.name;
    }
}

TEST (Pictures, MatchTheReviewedReferences)
{
    SkinGuard guard;
    // The references are compared under the first skin only, so a change to its colours shows up
    // here for the controls that use them.
    setCurrentSkin (0);
    for (const auto& widget : widgets())
        spoolbox::testing::expectLikeReference ("look", widget.name, widget.draw());
}
