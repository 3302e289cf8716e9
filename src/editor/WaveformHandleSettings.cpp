/*
 * Opens a settings panel for a waveform handle and writes the panel's values back to the session.
 * createHandleSettings reads the starting values with handleValues and keeps what the panel was
 * opened for in a HandleScope that both callbacks share. Each change goes through stillValid
 * before applyValues touches the temporary selection, the clip's pitch and speed, or the clip's
 * edit. After a change the scope takes over the current tape, so the next check compares against
 * the panel's own result.
 */
#include "editor/SessionReads.h"
#include "editor/WaveformView.h"

#include <cmath>

namespace spoolbox::ui
{

namespace
{
using Target = WaveformView::Target;

// No flag stands for a fade out: a target that is neither pitch, volume nor fade in is handled as
// one. The code therefore tests pitch and volume before it looks at fadeIn.
struct HandleKind
{
    bool pitch = false, volume = false, fadeIn = false, selection = false;
};

HandleKind classify (Target t)
{
    HandleKind k;
    k.pitch = t == Target::pitchHandle;
    k.volume = t == Target::gainHandle || t == Target::selectionVolumeHandle;
    k.fadeIn = t == Target::fadeInHandle || t == Target::selectionFadeInHandle;
    k.selection =
        t == Target::selectionFadeInHandle || t == Target::selectionFadeOutHandle || t == Target::selectionVolumeHandle;
    return k;
}

// What a panel was opened for; shared by its two callbacks.
struct HandleScope
{
    // The panel can outlive the view, so the pointer must be tested before use.
    juce::Component::SafePointer<WaveformView> view;
    Target target = Target::none;
    HandleKind kind;
    // Compared by identity to notice that the timeline was changed from elsewhere since the panel
    // opened or last applied a value.
    TapeState::Ptr tape;
    TimeRange highlight;
    WaveformSettings::Values initial;
};
} // namespace

// Reads the present state in the panel's units: decibels, milliseconds, percent and seconds.
// Selection fades are counted at the session's rate and clip fades at the take's rate, so 2400
// samples at 48000 Hz give 50 ms. Without a take the session's rate stands in.
WaveformSettings::Values WaveformView::handleValues (Target t) const
{
    const auto kind = classify (t);
    WaveformSettings::Values v;
    const auto* clip = viewClip();
    const auto edit = viewEdit();
    const auto selection = session.selectionVolume();
    const double sessionRate = session.sampleRate();
    const auto take = viewTake();
    const double takeRate = take != nullptr ? take->sampleRate : sessionRate;
    if (kind.pitch)
        v.value = clip != nullptr ? clip->clipPitch : 0.0;
    else if (kind.volume)
        v.value = kind.selection ? selection.db : edit.gain;
    else if (kind.selection)
        v.value = (double) (kind.fadeIn ? selection.fadeIn : selection.fadeOut) * 1000.0 / sessionRate;
    else
        v.value = (double) (kind.fadeIn ? edit.fadeIn : edit.fadeOut) * 1000.0 / takeRate;
    // Without a clip, keepTiming and speed keep the defaults of Values.
    if (clip != nullptr)
    {
        v.keepTiming = clip->clipKeepTempo;
        v.speed = clip->clipSpeed * 100.0;
    }
    // The trim points are positions in the edited clip, so both are mapped to the timeline before
    // subtracting; the difference is then the length on the timeline, in seconds.
    v.duration = (session.editedToTimeline (trackIndex, (double) edit.trimOut, shownClip()) -
                  session.editedToTimeline (trackIndex, (double) edit.trimIn, shownClip())) /
                 sessionRate;
    if (kind.selection)
        v.shape = kind.fadeIn ? selection.fadeInShape : selection.fadeOutShape;
    else
        v.shape = kind.fadeIn ? edit.fadeInShape : edit.fadeOutShape;
    return v;
}

namespace
{
bool stillValid (const HandleScope& scope, Session& session)
{
    auto* view = scope.view.getComponent();
    if (view == nullptr || ! session.canEdit())
        return false;
    // applyValues changes the selected clip, so on the Advanced deck the selection must still be
    // the clip of this view. Otherwise a value typed here would land on another clip.
    if (reads::advanced (session) &&
        ! (reads::selectedTrack (session) == view->track() && session.selectedClipIndex() == view->clip()))
        return false;
    if (reads::tapePtr (session) != scope.tape)
        return false;
    // The highlight matters only to the selection handles; a clip's own settings stay valid when
    // it moves.
    return ! scope.kind.selection || reads::highlight (session) == scope.highlight;
}

// Returns the values read back from the session, so rounding and limits become visible to the
// caller. When the scope no longer holds, nothing is changed and the initial values are returned.
WaveformSettings::Values applyValues (HandleScope& scope, Session& session, WaveformSettings::Values v,
                                      bool durationTyped)
{
    if (! stillValid (scope, session))
        return scope.initial;
    auto& view = *scope.view.getComponent();
    const auto& kind = scope.kind;
    if (kind.selection)
    {
        auto s = session.selectionVolume();
        if (kind.volume)
            s.db = (float) v.value;
        else
        {
            const auto n = (juce::int64) std::llround (session.sampleRate() * v.value * 0.001);
            if (kind.fadeIn)
            {
                // A fade gets at most what the other one leaves. In a selection of 48000 samples
                // with a fade out of 40000, a request of 200 ms at 48000 Hz is 9600 samples and is
                // cut to 8000.
                s.fadeIn = std::min (s.end - s.start - s.fadeOut, n);
                s.fadeInShape = v.shape;
            }
            else
            {
                s.fadeOut = std::min (s.end - s.start - s.fadeIn, n);
                s.fadeOutShape = v.shape;
            }
        }
        session.setSelectionVolume (s);
    }
    else if (kind.pitch)
    {
        const auto* clip = session.selectedClipOf (reads::tape (session));
        if (clip != nullptr)
        {
            float pitch = clip->clipPitch, speed = clip->clipSpeed;
            bool keep = clip->clipKeepTempo;
            if (durationTyped)
            {
                // A typed duration has no bound of its own: the speed it asks for is held to what
                // the speed field allows.
                const double now = view.handleValues (scope.target).duration;
                // Speed and duration are inversely related: at speed 1, typing 8 for a clip of 10
                // seconds gives 1.25, while typing 2 asks for 5 and is held at 2. Pitch and tempo
                // keeping stay as the clip has them.
                speed = (float) juce::jlimit (0.5, 2.0, (double) speed * (now / v.duration));
            }
            else
            {
                pitch = (float) v.value;
                speed = (float) (v.speed * 0.01);
                keep = v.keepTiming;
            }
            session.setClipPitch (pitch, keep, speed);
        }
    }
    else
    {
        EditState edit = session.currentEdit();
        if (kind.volume)
            edit.gain = (float) v.value;
        else
        {
            const auto take = session.selectedTake();
            const double rate = take != nullptr ? take->sampleRate : session.sampleRate();
            const auto n = (juce::int64) std::llround (v.value * 0.001 * rate);
            // The other fade takes up room only when its origin is -1. In a trimmed clip of 96000
            // samples, a fade of 24000 with origin -1 leaves 72000, and with another origin the
            // full 96000. The floor of 0 keeps the limit from turning negative.
            const auto room = [&edit] (juce::int64 other, juce::int64 otherOrigin)
            { return std::max<juce::int64> (edit.trimOut - edit.trimIn - (otherOrigin == -1 ? other : 0), 0); };
            if (kind.fadeIn)
            {
                edit.fadeIn = std::min (n, room (edit.fadeOut, edit.fadeOutOrigin));
                edit.fadeInOrigin = -1;
                edit.fadeInShape = v.shape;
            }
            else
            {
                edit.fadeOut = std::min (n, room (edit.fadeIn, edit.fadeInOrigin));
                edit.fadeOutOrigin = -1;
                edit.fadeOutShape = v.shape;
            }
        }
        session.setEdit (edit);
    }
    // The change above may have replaced the tape. Without taking the new pointer, the next value
    // from the same panel would fail stillValid.
    scope.tape = reads::tapePtr (session);
    view.repaint();
    return view.handleValues (scope.target);
}
} // namespace

std::unique_ptr<juce::Component> WaveformView::createHandleSettings (Target t)
{
    // The empty result tells openHandleSettings to show nothing.
    if (! session.canEdit())
        return {};
    const auto kind = classify (t);
    const auto panelKind = kind.pitch    ? WaveformSettings::Kind::pitchTime
                           : kind.volume ? WaveformSettings::Kind::volume
                                         : WaveformSettings::Kind::fade;
    const juce::String title =
        juce::String (kind.selection ? "Temporary selection " : "Clip ") + (kind.pitch    ? "pitch / time"
                                                                            : kind.volume ? "volume"
                                                                            : kind.fadeIn ? "fade in"
                                                                                          : "fade out");
    // The length available to the handle: the highlight at the session's rate, or the trimmed clip
    // at the take's rate. A clip of 96000 samples at 48000 Hz gives 2000 ms.
    double lengthMs = 0.0;
    if (kind.selection)
    {
        const auto h = reads::highlight (session);
        lengthMs = (double) (h.second - h.first) * 1000.0 / session.sampleRate();
    }
    else
    {
        const auto edit = viewEdit();
        const auto take = viewTake();
        lengthMs = (double) (edit.trimOut - edit.trimIn) * 1000.0 /
                   (take != nullptr ? take->sampleRate : session.sampleRate());
    }
    // Both callbacks hold the same scope, so the tape that apply records is also the one gesture
    // checks against.
    auto scope = std::make_shared<HandleScope>();
    scope->view = this;
    scope->target = t;
    scope->kind = kind;
    scope->tape = reads::tapePtr (session);
    scope->highlight = reads::highlight (session);
    scope->initial = handleValues (t);

    // The callbacks capture the session and not this, so they can run after the view is gone and
    // find that out through the scope. The session itself must outlive the panel.
    auto& s = session;
    auto apply = [scope, &s] (WaveformSettings::Values v, bool durationTyped)
    { return applyValues (*scope, s, v, durationTyped); };
    auto gesture = [scope, &s] (bool begin)
    {
        if (scope->view == nullptr || scope->kind.selection)
            return;
        // Only a begin needs a valid scope. An end is passed on while the view exists, so a
        // gesture is still closed if the timeline changed in the middle of it.
        if (! begin)
            s.endGesture();
        else if (stillValid (*scope, s))
            s.beginGesture();
    };
    return std::make_unique<WaveformSettings> (panelKind, title, scope->initial, lengthMs, std::move (apply),
                                               std::move (gesture));
}

void WaveformView::openHandleSettings (Target t)
{
    auto panel = createHandleSettings (t);
    if (panel == nullptr)
        return;
    const auto p = handlePosition (t);
    // A square of 16 pixels centred on the handle gives the box an area to point at. With no
    // parent component the box expects screen coordinates, hence the conversion below.
    const auto area = juce::Rectangle<float> (p.x - 8.0f, p.y - 8.0f, 16.0f, 16.0f).toNearestInt();
    juce::CallOutBox::launchAsynchronously (std::move (panel), localAreaToGlobal (area), nullptr);
}

} // namespace spoolbox::ui
