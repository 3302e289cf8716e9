/*
 * Runs the exact-value panel as a loop. A control writes its new number into values and calls
 * apply, which hands them to the apply callback, takes the returned values as the ones in force
 * and has refreshFields show them. Those writes to the controls are silent, or they would start
 * the loop again. The dragging flag, shared by the slider callbacks, apply and the destructor,
 * makes a whole drag one gesture and a change outside a drag a gesture of its own.
 */
#include "editor/WaveformSettings.h"

#include "look/Fonts.h"
#include "model/TapeModel.h"

#include <cmath>

namespace spoolbox::ui
{

// All controls exist for every kind; those the kind doesn't use are just not added, so
// refreshFields and resized may still touch them.
WaveformSettings::WaveformSettings (Kind k, juce::String t, Values v, double lengthMs, ApplyCallback a,
                                    GestureCallback gesture)
    : kind (k), title (std::move (t)), values (v), applyCallback (std::move (a)), gestureCallback (std::move (gesture))
{
    // The reset button starts 44 px above the bottom, so each height leaves room for the lowest
    // control: at 190 it starts at 146, below the shape box that ends at 120.
    setSize (340, kind == Kind::pitchTime ? 300 : kind == Kind::fade ? 190 : 150);

    valueSlider.setComponentID ("handle-value");
    valueSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    valueSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 88, 25);
    if (kind == Kind::volume)
    {
        valueSlider.setRange (-60.0, 24.0, 0.01);
        valueSlider.setTextValueSuffix (" dB");
    }
    else if (kind == Kind::pitchTime)
    {
        valueSlider.setRange (-12.0, 12.0, 0.01);
        valueSlider.setTextValueSuffix (" st");
    }
    else
    {
        // A zero length would give an empty range, so the upper end is at least 0.01 ms.
        valueSlider.setRange (0.0, std::max (lengthMs, 0.01), 0.01);
        valueSlider.setTextValueSuffix (" ms");
    }
    valueSlider.setValue (values.value, juce::dontSendNotification);
    valueSlider.onDragStart = [this]
    {
        // From here on apply opens no gesture of its own, because the drag is already one.
        dragging = true;
        if (gestureCallback)
            gestureCallback (true);
    };
    valueSlider.onDragEnd = [this]
    {
        if (gestureCallback)
            gestureCallback (false);
        dragging = false;
    };
    valueSlider.onValueChange = [this]
    {
        values.value = valueSlider.getValue();
        apply (false);
    };
    addAndMakeVisible (valueSlider);

    resetButton.setComponentID ("handle-reset");
    resetButton.onClick = [this]
    {
        // Zero is neutral for each kind: 0 dB, 0 semitones or no fade. The fade shape and the
        // duration are left as they are here; the callback may return a new duration.
        values.value = 0.0;
        if (kind == Kind::pitchTime)
        {
            values.speed = 100.0;
            values.keepTiming = true;
        }
        apply (false);
    };
    addAndMakeVisible (resetButton);

    if (kind == Kind::pitchTime)
    {
        keepTimingToggle.setComponentID ("keep-tempo");
        keepTimingToggle.setTooltip ("Change pitch without changing playback speed or clip length. Untick for "
                                     "tape-style pitch and speed together.");
        keepTimingToggle.onClick = [this]
        {
            values.keepTiming = keepTimingToggle.getToggleState();
            apply (false);
        };
        addAndMakeVisible (keepTimingToggle);
        speedEditor.setComponentID ("clip-speed");
        durationEditor.setComponentID ("clip-duration");
        for (auto* editor : { &speedEditor, &durationEditor })
        {
            editor->setInputRestrictions (12, "0123456789.");
            const bool isDuration = editor == &durationEditor;
            editor->onReturnKey = [this, editor, isDuration] { readField (*editor, isDuration); };
            editor->onFocusLost = [this, editor, isDuration] { readField (*editor, isDuration); };
            addAndMakeVisible (*editor);
        }
    }
    if (kind == Kind::fade)
    {
        shapeBox.setComponentID ("fade-shape");
        // Item ids are the shape plus 1, because a ComboBox uses id 0 for no selection.
        for (int shape = 0; shape < 4; ++shape)
            shapeBox.addItem (fadeShapeName (shape), shape + 1);
        shapeBox.onChange = [this]
        {
            values.shape = shapeBox.getSelectedId() - 1;
            apply (false);
        };
        addAndMakeVisible (shapeBox);
    }
    refreshFields();
}

WaveformSettings::~WaveformSettings()
{
    // The box closed in the middle of a slider drag: the gesture still has to end.
    if (dragging && gestureCallback)
        gestureCallback (false);
}

void WaveformSettings::readField (juce::TextEditor& editor, bool isDuration)
{
    const auto text = editor.getText().trim();
    const double number = text.getDoubleValue();
    // Text that is no number parses as 0, so it is refused along with empty input, and the field
    // goes back to the value in force.
    if (text.isEmpty() || ! std::isfinite (number) || number <= 0.0)
    {
        refreshFields();
        return;
    }
    if (isDuration)
    {
        // The duration is passed on without an upper limit; true tells the callback that the
        // duration, not the speed, was typed.
        values.duration = number;
        apply (true);
    }
    else
    {
        // A typed 250 becomes 200 and a typed 30 becomes 50.
        values.speed = juce::jlimit (50.0, 200.0, number);
        apply (false);
    }
}

void WaveformSettings::apply (bool durationTyped)
{
    if (! dragging && gestureCallback)
        gestureCallback (true);
    // The callback may correct or derive values, so its answer replaces the request.
    if (applyCallback)
        values = applyCallback (values, durationTyped);
    if (! dragging && gestureCallback)
        gestureCallback (false);
    refreshFields();
}

void WaveformSettings::refreshFields()
{
    valueSlider.setValue (values.value, juce::dontSendNotification);
    keepTimingToggle.setToggleState (values.keepTiming, juce::dontSendNotification);
    speedEditor.setText (juce::String (values.speed, 2), false);
    durationEditor.setText (juce::String (values.duration, 4), false);
    shapeBox.setSelectedId (values.shape + 1, juce::dontSendNotification);
}

void WaveformSettings::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff211c19));
    g.setColour (juce::Colour (0xfff5e9da));
    g.setFont (uiFont (15.0f, juce::Font::bold));
    g.drawText (title, juce::Rectangle<int> (14, 12, 312, 28), juce::Justification::centredLeft, true);
    g.setFont (uiFont (12.0f));
    if (kind != Kind::pitchTime)
        return;
    g.drawText ("Speed (%)", juce::Rectangle<int> (14, 130, 190, 26), juce::Justification::centredLeft, false);
    g.drawText ("Duration (seconds)", juce::Rectangle<int> (14, 169, 190, 26), juce::Justification::centredLeft, false);
    g.drawFittedText ("0.01 semitone = 1 cent. Speed: 50-200%.\nTrack pitch and effects still apply.",
                      juce::Rectangle<int> (14, 208, 312, 40), juce::Justification::centredLeft, 2);
}

void WaveformSettings::resized()
{
    // The places of the toggle and the shape box overlap, which doesn't matter as no kind shows
    // both.
    valueSlider.setBounds (14, 48, 312, 32);
    resetButton.setBounds (240, getHeight() - 44, 86, 28);
    keepTimingToggle.setBounds (14, 88, 312, 28);
    speedEditor.setBounds (214, 130, 112, 26);
    durationEditor.setBounds (214, 169, 112, 26);
    shapeBox.setBounds (14, 94, 312, 26);
}

} // namespace spoolbox::ui
