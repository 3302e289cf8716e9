#pragma once

#include "batch/Converter.h"
#include "look/LampSwitch.h"
#include "look/SmallKey.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace spoolbox
{
class Session;
}

namespace spoolbox::ui
{

// Starts a file chooser and hands its results (empty when nothing was chosen) to the callback.
// The panel launches every chooser through one of these, so tests can answer without a dialog.
using ChooserLauncher =
    std::function<void (juce::FileChooser&, int flags, std::function<void (const juce::Array<juce::File>&)>)>;
// The framework's asynchronous launch.
void launchFileChooser (juce::FileChooser&, int flags, std::function<void (const juce::Array<juce::File>&)>);

// The content of the Batch Convert window: the list of files with their progress and outcome,
// the choices of format, bit rate and folder, and the keys that drive one batch::Converter,
// which the panel follows by polling it every 100 ms.
class BatchConvertPanel : public juce::Component,
                          public juce::FileDragAndDropTarget,
                          public juce::ListBoxModel,
                          public juce::Timer
{
public:
    explicit BatchConvertPanel (Session&, batch::Converter::ConvertFunction convert = batch::convertFile);
    ~BatchConvertPanel() override;

    // Queues files and folders for the converter's scan; ignored while converting.
    void addFiles (const juce::Array<juce::File>& filesOrFolders);
    // CONVERT ALL; ignored while scanning or converting.
    void startConverting();
    // As CONVERT ALL, but while a scan runs, converting starts on the first tick after it ended.
    void startConvertingWhenScanned();
    juce::String statusText() const;
    // Copies the converter's list and sets the keys' enabled and visible states.
    void refresh();
    void chooseFiles (bool folder);
    void chooseDestination();
    void removeSelected();
    void formatChanged();
    int chosenFormat() const; // a SaveFormat
    void openOutputFolder();

    // FileDragAndDropTarget
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& paths, int x, int y) override;

    // ListBoxModel (BatchConvertList.cpp)
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    juce::String getTooltipForRow (int row) override;
    void selectedRowsChanged (int lastRowSelected) override;

    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;
    void paint (juce::Graphics&) override; // BatchConvertLayout.cpp
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // Whether the converter waits for a recording of the Session.
    bool heldForRecording() const { return converter.sessionRecording.load(); }

    Session& session;
    batch::Converter converter;
    std::vector<batch::Item> items; // the copy the list shows
    int lastChange = -1;
    int lastProgress = -1;
    bool wasConverting = false, wasScanning = false;
    bool batchFinished = false;
    bool dragHover = false;
    bool startWhenScanned = false;
    float spinAngle = 0.0f;
    int lastScrolledRow = -1;
    juce::String message;

    SmallKey addFilesKey { "ADD FILES..." }, addFolderKey { "ADD FOLDER..." }, removeKey { "REMOVE" },
        clearKey { "CLEAR" }, changeKey { "CHANGE..." }, convertKey { "CONVERT ALL" }, cancelKey { "CANCEL" },
        openFolderKey { "OPEN OUTPUT FOLDER" }, opusKey { "GET THE OPUS CODEC" };
    LampSwitch subfoldersSwitch { "INCLUDE SUBFOLDERS" }, downmixSwitch { "MIX DOWN TO STEREO" };
    juce::ComboBox formatBox, qualityBox;
    juce::ListBox list { "Files", this };
    juce::File destination;
    std::unique_ptr<juce::FileChooser> chooser;
    ChooserLauncher launchChooser = launchFileChooser;

private:
    juce::PropertiesFile& settings();
    bool sessionRecords() const;
    juce::String folderSummary() const;
    juce::String runSummary() const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BatchConvertPanel)
    JUCE_DECLARE_NON_COPYABLE (BatchConvertPanel)
};

// A round lamp with a tick or a cross, as the list shows a row's outcome.
void drawStatusLamp (juce::Graphics&, juce::Point<float> centre, float radius, juce::Colour colour, bool tick);

// The FORMAT box's ids (1 to 8) and the SaveFormat each stands for.
int saveFormatOfChoice (int id);
int choiceOfSaveFormat (int format);
// The note painted under the FORMAT box for a choice.
juce::String formatNote (int id);

// The sound-file patterns of ADD FILES...: each in lower and in upper case, as GTK's filters
// match case.
juce::String chooserPatterns();

// The address GET THE OPUS CODEC opens, a setting of the build.
juce::String opusCodecPage();

} // namespace spoolbox::ui
