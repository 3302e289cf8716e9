/*
 * Builds the context menu of a waveform and carries out the chosen item. showContextMenu sends the
 * pitch, volume and selection handles to their settings panels; for other targets, menuContext
 * records what lay under the pointer, buildMenu makes the items from it and menuChosen receives
 * both the id and that record. The menu is asynchronous, so the session can change while it is
 * open, and menuChosen compares tape, take and clip with the record before it acts. The item ids
 * tie buildMenu to the switch in menuChosen and must match in both.
 */
#include "editor/SessionReads.h"
#include "editor/WaveformView.h"
#include "look/ApproximatelyEqual.h"

#include <cmath>

namespace spoolbox::ui
{

namespace
{
const char* const timelineChanged = "The timeline changed. Open the clip menu again.";
}

WaveformView::MenuContext WaveformView::menuContext (Target t, juce::Point<float> pointer) const
{
    MenuContext c;
    c.target = t;
    const auto edit = viewEdit();
    const double atPointer = xToTimeline (pointer.x);
    const auto e = (juce::int64) session.timelineToEdited (trackIndex, atPointer, shownClip());
    c.editedPointer = e;
    // Both ranges include their first sample and exclude their last bound: with trimIn 1000 and a
    // fade in of 500, samples 1000 to 1499 count. Where the fades overlap, the fade in wins
    // because it is tested first below.
    const bool inFadeIn = edit.fadeIn > 0 && edit.trimIn <= e && e < edit.trimIn + edit.fadeIn;
    const bool inFadeOut = edit.fadeOut > 0 && edit.trimOut - edit.fadeOut <= e && e < edit.trimOut;
    if (t == Target::fadeInHandle || (t == Target::waveform && inFadeIn))
        c.fadeMenu = c.fadeInMenu = true;
    else if (t == Target::fadeOutHandle || (t == Target::waveform && inFadeOut))
        c.fadeMenu = true;
    c.pointer = std::llround (atPointer);
    const auto& dividers = reads::dividers (session);
    // The hovered index is checked against the list before use. The position is kept beside it so
    // that the divider can be found again if its index shifts.
    if (t == Target::albumDivider && hoverDivider >= 0 && hoverDivider < (int) dividers.size())
    {
        c.divider = hoverDivider;
        c.dividerPosition = dividers[(size_t) hoverDivider];
    }
    // Kept only for comparison in menuChosen, which never reads through it.
    c.take = viewTake().get();
    c.clip = clipIndex;
    c.tape = reads::tapePtr (session);
    return c;
}

juce::PopupMenu WaveformView::buildMenu (const MenuContext& c) const
{
    juce::PopupMenu m;
    const auto edit = viewEdit();
    if (laneMode)
    {
        // A split needs the pointer strictly inside the trimmed range, so that there is something
        // on both sides of it.
        m.addItem (41, "Split clip here\tS at playhead",
                   c.editedPointer > edit.trimIn && c.editedPointer < edit.trimOut);
        m.addItem (40, "Delete clip\tDel / Backspace");
        m.addSeparator();
    }
    if (c.fadeMenu)
    {
        m.addSectionHeader (c.fadeInMenu ? "Fade in" : "Fade out");
        const int current = c.fadeInMenu ? edit.fadeInShape : edit.fadeOutShape;
        // Shapes 0 to 3 become ids 1 to 4, because id 0 is what a menu reports when it closes
        // without a choice. menuChosen takes the 1 off again.
        for (int shape = 0; shape < 4; ++shape)
            m.addItem (shape + 1, fadeShapeName (shape), true, shape == current);
        m.addSeparator();
        m.addItem (9, c.fadeInMenu ? "No fade in" : "No fade out");
        // A fade menu ends here; the general items below belong to the plain waveform menu.
        return m;
    }
    const bool highlight = reads::hasHighlight (session);
    m.addItem (10, "Cut the selection\tDel", highlight);
    m.addItem (11, "Keep only the selection\tK", highlight);
    m.addItem (20, "Turn the selection up 1 dB\tUp", highlight);
    m.addItem (21, "Turn the selection down 1 dB\tDown", highlight);
    // A gain within 0.01 dB of zero counts as zero, so a tiny rounding remainder does not enable
    // the item.
    m.addItem (22, "The selection back to 0 dB", highlight && std::abs (session.selectionGain()) > 0.01f);
    if (reads::advanced (session))
        m.addItem (23, "Reverse the selection\tV", highlight);
    m.addSeparator();
    m.addItem (12, "Select all\tCtrl+A");
    m.addItem (13, "Normalize to -1 dBFS\tN");
    m.addItem (14, "Volume back to 0 dB", ! approximatelyEqual (edit.gain, 0.0f));
    m.addItem (15, "Remove the fades", edit.fadeIn > 0 || edit.fadeOut > 0);
    m.addItem (24, "Remove every volume change in selections", ! edit.volumeRegions.empty());
    m.addSeparator();
    m.addItem (16, "Undo\tCtrl+Z", reads::canUndo (session));
    m.addItem (17, "Redo\tCtrl+Y", reads::canRedo (session));
    m.addSeparator();
    if (c.divider >= 0)
        m.addItem (31, "Remove this album divider");
    else
        m.addItem (30, "Add an album divider here");
    m.addSeparator();
    m.addItem (18, "Zoom to fit\tF");
    return m;
}

void WaveformView::showContextMenu (Target t)
{
    if (! session.canEdit())
        return;
    // The clip's own fade handles are not in this list: they get the menu with the fade shapes.
    switch (t)
    {
    case Target::pitchHandle:
    case Target::gainHandle:
    case Target::selectionFadeInHandle:
    case Target::selectionFadeOutHandle:
    case Target::selectionVolumeHandle:
        openHandleSettings (t);
        return;
    default:
        break;
    }
    const auto context = menuContext (t, lastMouse);
    // The callback holds its own copy of the context and a SafePointer, since the view may be
    // deleted before the menu closes.
    buildMenu (context).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                                       [safe = juce::Component::SafePointer<WaveformView> (this), context] (int id)
                                       {
                                           if (auto* view = safe.getComponent())
                                               view->menuChosen (id, context);
                                       });
}

void WaveformView::menuChosen (int id, const MenuContext& c)
{
    if (id == 0)
        return;
    // Positions in the context refer to the tape as it was when the menu opened, so a different
    // tape means the choice is dropped with a message.
    if (reads::tapePtr (session) != c.tape)
    {
        session.setStatus (timelineChanged, false);
        return;
    }
    // The view may have been given another clip or take in the meantime; the choice is then
    // dropped silently.
    if (viewTake().get() != c.take || clipIndex != c.clip)
        return;
    // The lane's clip has to be selected before currentEdit is read below, so that the edit
    // belongs to the clip the menu was opened on.
    if (laneMode)
        session.selectClip (trackIndex, clipIndex, reads::clipPicked (session));

    EditState edit = session.currentEdit();
    switch (id)
    {
    case 41:
        session.splitClip (trackIndex, clipIndex, c.pointer);
        break;
    case 40:
        session.deleteClip (trackIndex, clipIndex);
        break;
    // On a fade in menu, id 3 sets fadeInShape to 2.
    case 1:
    case 2:
    case 3:
    case 4:
        (c.fadeInMenu ? edit.fadeInShape : edit.fadeOutShape) = id - 1;
        session.applyEdit (edit);
        break;
    // Only the length goes to 0; the shape stays in the edit.
    case 9:
        (c.fadeInMenu ? edit.fadeIn : edit.fadeOut) = 0;
        session.applyEdit (edit);
        break;
    case 10:
        session.cutSelection();
        break;
    case 11:
        session.keepSelection();
        break;
    case 20:
        session.changeSelectionGain (1.0f);
        break;
    case 21:
        session.changeSelectionGain (-1.0f);
        break;
    case 22:
        // The call takes a relative change, so a selection at +3 dB is changed by -3 to reach 0.
        session.changeSelectionGain (-session.selectionGain());
        break;
    case 23:
        session.reverseSelection();
        break;
    case 12:
        session.selectAll();
        break;
    case 13:
        session.normalize();
        break;
    case 14:
        edit.gain = 0.0f;
        session.applyEdit (edit);
        break;
    case 15:
        edit.fadeIn = edit.fadeOut = 0;
        session.applyEdit (edit);
        break;
    case 24:
        edit.volumeRegions.clear();
        session.applyEdit (edit);
        break;
    case 16:
        session.undo();
        break;
    case 17:
        session.redo();
        break;
    case 31:
    {
        // Dividers live outside the tape: remove the one the menu was opened on only when it still
        // stands where it stood then.
        const auto& dividers = reads::dividers (session);
        int index = -1;
        // The remembered index is tried first, then the position. If the divider was third and the
        // first one has since been removed, the index no longer matches and the search finds it as
        // second.
        if (c.divider >= 0 && c.divider < (int) dividers.size() && dividers[(size_t) c.divider] == c.dividerPosition)
            index = c.divider;
        else
            for (size_t i = 0; i < dividers.size() && index < 0; ++i)
                if (dividers[i] == c.dividerPosition)
                    index = (int) i;
        if (index < 0)
            session.setStatus (timelineChanged, false);
        else
            session.removeDivider (index);
        break;
    }
    case 30:
        // Uses the timeline position from when the menu was opened, not where the mouse is now.
        session.addDivider (c.pointer);
        break;
    case 18:
        zoomToFit();
        break;
    default:
        break;
    }
    repaint();
}

} // namespace spoolbox::ui
