#pragma once

#include "BatchConvertPanel.h"

namespace spoolbox::ui
{

// The Batch Convert window beside the main window; its only content is a BatchConvertPanel.
class BatchConvertWindow : public juce::DocumentWindow
{
public:
    // Builds and shows the window; onClose is called, asynchronously and once, when it closes.
    BatchConvertWindow (Session&, std::function<void()> onClose,
                        batch::Converter::ConvertFunction convert = batch::convertFile);
    ~BatchConvertWindow() override;

    // Asks first while converting.
    void closeButtonPressed() override;
    // Hides the window and posts onClose.
    void close();

    BatchConvertPanel* panel = nullptr; // owned as the content
    std::function<void()> onClose;

    // Shows the question before closing; replaced by tests, which answer it themselves.
    std::function<void (const juce::MessageBoxOptions&, std::function<void (int)>)> ask =
        [] (const juce::MessageBoxOptions& options, std::function<void (int)> answer)
    { juce::AlertWindow::showAsync (options, std::move (answer)); };

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (BatchConvertWindow)
    JUCE_DECLARE_NON_COPYABLE (BatchConvertWindow)
};

// The one Batch Convert window of a Session, which both the desk and the main window's
// command-line action open through these calls.
// Opens the window (when there is none) or brings it to the front with the keyboard focus.
BatchConvertWindow& showBatchConvertWindow (Session&);
// The Session's window, or null.
BatchConvertWindow* batchConvertWindowOf (const Session&);
// Deletes the Session's window at once, without asking; its owner calls it before the Session goes.
void deleteBatchConvertWindow (const Session&);

} // namespace spoolbox::ui
