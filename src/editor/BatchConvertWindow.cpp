/*
 * Keeps at most one conversion window per Session in a map keyed by the Session's address, and
 * opens, finds and deletes it there. The window closes in two stages: close() hides it and posts
 * onClose, and the posted callback then erases the map entry, which deletes the window. While a
 * batch is converting, the close button goes through a question first. Deleting through
 * deleteBatchConvertWindow skips both the question and onClose.
 */
#include "BatchConvertWindow.h"

#include "look/Skin.h"

#include <map>

namespace spoolbox::ui
{

BatchConvertWindow::BatchConvertWindow (Session& session, std::function<void()> closed,
                                        batch::Converter::ConvertFunction convert)
    : juce::DocumentWindow ("Batch Convert - Spoolbox", currentSkin().band,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      onClose (std::move (closed))
{
    setUsingNativeTitleBar (true);
    panel = new BatchConvertPanel (session, std::move (convert));
    // The window owns the panel from here on, and the raw pointer is only a shortcut to it. The
    // false keeps the window from resizing itself to fit its content.
    setContentOwned (panel, false);
    setResizable (true, false);
    setResizeLimits (800, 540, 3000, 2400);

    int width = 960, height = 760;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        // Leaves a margin of 40 by 60 pixels on a small display, though never below the resize
        // limits: a 1280 by 720 user area gives 960 by 660, while one 700 wide gives 660, raised
        // to 800 below.
        width = juce::jmin (960, display->userArea.getWidth() - 40);
        height = juce::jmin (760, display->userArea.getHeight() - 60);
    }
    centreWithSize (juce::jmax (800, width), juce::jmax (540, height));
    setVisible (true);
}

BatchConvertWindow::~BatchConvertWindow()
{
    // Deletes the panel while the window's own members still exist.
    clearContentComponent();
}

void BatchConvertWindow::closeButtonPressed()
{
    if (! panel->converter.converting)
    {
        close();
        return;
    }
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle ("Batch Convert")
                       .withMessage ("Stop converting and close? The files done so far are kept; the one being "
                                     "converted is left out.")
                       .withButton ("Stop and close")
                       .withButton ("Keep converting")
                       .withAssociatedComponent (this);
    ask (options,
         [weak = juce::WeakReference<BatchConvertWindow> (this)] (int result)
         {
             if (auto* window = weak.get(); window != nullptr && result == 1)
             {
                 window->panel->converter.cancel();
                 window->close();
             }
         });
}

void BatchConvertWindow::close()
{
    setVisible (false);
    // The callback may delete this window, so it must not run inside one of its methods. The
    // exchange empties onClose, so a second close() posts nothing.
    if (onClose)
        juce::MessageManager::callAsync (std::exchange (onClose, nullptr));
}

// ---------------------------------------------------------------------------------------------
namespace
{
// The open windows by their Session. The owners delete theirs before their Session goes, so
// none is left at exit; should one be, it is let go rather than deleted after the framework.
struct OpenWindows
{
    ~OpenWindows()
    {
        // Releasing leaves the map with null pointers, so its own destructor deletes no window.
        for (auto& [session, window] : windows)
            window.release();
    }
    std::map<const Session*, std::unique_ptr<BatchConvertWindow>> windows;
};

std::map<const Session*, std::unique_ptr<BatchConvertWindow>>& openWindows()
{
    static OpenWindows open;
    return open.windows;
}
} // namespace

BatchConvertWindow& showBatchConvertWindow (Session& session)
{
    // Inserts an empty slot for a new Session. The reference stays valid because a std::map does
    // not move its entries.
    auto& slot = openWindows()[&session];
    if (slot == nullptr)
    {
        const auto* key = &session;
        // The window closed: it goes, unless its place was already given to another.
        slot = std::make_unique<BatchConvertWindow> (session, nullptr);
        // Set after construction because the callback needs the window's own address to compare
        // with.
        slot->onClose = [key, window = slot.get()]
        {
            auto& open = openWindows();
            if (const auto found = open.find (key); found != open.end() && found->second.get() == window)
                open.erase (found);
        };
    }
    slot->setMinimised (false);
    slot->setVisible (true);
    slot->toFront (true);
    return *slot;
}

BatchConvertWindow* batchConvertWindowOf (const Session& session)
{
    // Uses find rather than the index operator, so asking never adds an entry.
    const auto& open = openWindows();
    const auto found = open.find (&session);
    return found != open.end() ? found->second.get() : nullptr;
}

void deleteBatchConvertWindow (const Session& session)
{
    // A callback already posted by close() then finds no matching entry and does nothing.
    openWindows().erase (&session);
}

} // namespace spoolbox::ui
