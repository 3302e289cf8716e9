#include "Snapshot.h"

#include "Tools.h"
#include "deck/Desk.h"
#include "editor/CleanUpPanel.h"
#include "editor/FxPanel.h"
#include "editor/SongNamesPanel.h"
#include "editor/TimerPanel.h"
#include "editor/WaveformSettings.h"
#include "look/Skin.h"
#include "platform/PrivateFolder.h"
#include "session/Session.h"

namespace spoolbox
{

namespace
{
// A fresh folder that only this user can enter, in the temporary folder (shared between users
// and between runs); an empty File when none could be made.
juce::File makeSceneFolder()
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto folder = temp.getChildFile ("Spoolbox snapshot " +
                                               juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        if (createPrivateFolder (folder))
            return folder;
    }
    return {};
}

// Removes the scene's folder, whatever the run did.
struct FolderRemover
{
    juce::File folder;
    ~FolderRemover()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }
};

// The scene's panel, or none for the desk.
std::unique_ptr<juce::Component> makePanel (Session& session, SnapshotPicture picture)
{
    using namespace ui;
    switch (picture)
    {
    case SnapshotPicture::songNames:
        return std::make_unique<SongNamesPanel> (session);
    case SnapshotPicture::timer:
        return std::make_unique<TimerPanel> (session);
    case SnapshotPicture::cleanUp:
        return std::make_unique<CleanUpPanel> (session);
    case SnapshotPicture::fx:
        return std::make_unique<FxPanel> (session, 0);
    case SnapshotPicture::pitchPopup:
    {
        WaveformSettings::Values values;
        values.value = -3.0;
        values.speed = 100.0;
        values.duration = 8.0;
        values.keepTiming = true;
        values.shape = 1;
        return std::make_unique<WaveformSettings> (
            WaveformSettings::Kind::pitchTime, "Clip pitch / time", values, 12.0,
            [] (WaveformSettings::Values asked, bool) { return asked; }, [] (bool) {});
    }
    case SnapshotPicture::desk:
        break;
    }
    return nullptr;
}

juce::Image drawScene (Session& session, ui::Desk& desk, const SnapshotScene& scene, float scale)
{
    if (auto panel = makePanel (session, scene.picture))
        return panel->createComponentSnapshot (panel->getLocalBounds(), true, scale);

    auto& deck = desk.currentDeck();
    desk.setSize (deck.designWidth, deck.designHeight);
    deck.tick (1.0 / 60.0);
    deck.tick (1.0 / 60.0);
    if (scene.demoTape)
        deck.settleMeters (0.17f, 0.6f);
    return desk.createComponentSnapshot (desk.getLocalBounds(), true, scale);
}
} // namespace

bool writeSnapshot (const juce::File& file, float scale, const juce::String& state, int skinIndex)
{
    if (! (scale > 0.0f && scale <= (float) StartOptions::maxScale))
        return false;

    ui::setCurrentSkin (skinIndex);
    const FolderRemover sceneFolder { makeSceneFolder() };
    if (sceneFolder.folder == juce::File())
        return false;

    juce::Image picture;
    {
        Session session (false, sceneFolder.folder.getChildFile ("Spoolbox snapshot.settings"));
        const auto* scene = &findSnapshotScene (state);
        const bool advanced = state.startsWith ("advanced");
        prepareSnapshotSettings (session, *scene);
        const auto firstStatus = session.statusText();
        const bool firstWarning = session.statusIsWarning();
        session.setMode (advanced ? Session::advancedDeck : Session::simpleDeck);

        ui::Desk desk (session, false);
        // A desk without the Advanced deck shows every scene of it as the empty desk, with the
        // status line of a fresh start (not the desk's note of the mode it went back to).
        if (advanced && ! desk.currentDeck().isAdvancedDeck())
        {
            scene = &emptyDeskScene();
            session.setStatus (firstStatus, firstWarning);
        }

        setUpSnapshotScene (session, *scene);
        picture = drawScene (session, desk, *scene, scale);
    }
    return writePngFile (picture, file);
}

} // namespace spoolbox
