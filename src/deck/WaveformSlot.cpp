/*
 * Wraps a new WaveformView as a slot whose calls reach the view it owns.
 */
#include "WaveformSlot.h"

#include "editor/WaveformView.h"

namespace spoolbox::ui
{

WaveformSlot makeTakeWaveform (Session& session)
{
    auto view = std::make_unique<WaveformView> (session);
    // Taken before the move; the calls are valid only while that view lives.
    auto* v = view.get();
    return { std::move (view), [v] { v->refresh(); }, [v] (double factor) { v->zoomBy (factor, -1.0); },
             [v] { v->zoomToFit(); } };
}

} // namespace spoolbox::ui
