/*
 * Exercises the update check in three layers: the functions that parse a reply, compare versions
 * and judge an origin; the fetch from a local HTTP server; and the About panel that starts a check
 * and shows its answer. The fetch and panel tests talk to an UpdateServer, a child process that
 * exchanges its port, reply body and request log with the test through temporary files. Panel
 * tests store that server's address in the session's settings before the check starts, then pump
 * messages until the check button is enabled again, which marks the end of the check.
 */
#include "app/UpdateCheck.h"

#include "app/AboutPanel.h"
#include "common/Fixtures.h"
#include "common/MessagePump.h"
#include "session/Session.h"

#include <gtest/gtest.h>

namespace spoolbox
{
namespace
{

using testing::pumpUntil;
using testing::TempFolder;

const juce::String origin = "https://updates.example.org";
// An empty result means success in these tests; a failure is compared with the full sentence, so
// new wording in the update check has to be repeated here.
const char* const unreadable = "The update server's answer could not be read.";
const char* const noVersion = "The update server's answer has no version number.";

TEST (UpdateReply, ReadsAndChecksTheReply)
{
    // A good version carries the reply even when its address is dropped, so a bad address costs
    // the user the link and not the news. The bracket rows pin the nesting limit: 15 arrays inside
    // the object make 16 levels and pass, while 17 arrays fail. The 20-digit number exceeds a
    // signed 64-bit integer and spoils the whole reply, although nothing else in it is wrong.
    const struct
    {
        juce::String text;
        const char* result;
        const char* version;
        const char* download; // kept address, or ""
    } cases[] = {
        { R"j({"version":" 1.5.0 ","downloadUrl":"https://updates.example.org/get","sha256":"ab"})j", "", "1.5.0",
          "https://updates.example.org/get" },
        { R"j({"version":"1.5","downloadUrl":"HTTPS://UPDATES.Example.org:8443/get"})j", "", "1.5",
          "HTTPS://UPDATES.Example.org:8443/get" },
        // Addresses are kept only as https on the update host.
        { R"j({"version":"1.5","downloadUrl":"http://updates.example.org/get"})j", "", "1.5", "" },
        { R"j({"version":"1.5","downloadUrl":"https://evil.example.net/get"})j", "", "1.5", "" },
        { R"j({"version":"1.5","downloadUrl":"https://me@updates.example.org/get"})j", "", "1.5", "" },
        { R"j({"version":"1.5","downloadUrl":"https://updates.example.org/a b"})j", "", "1.5", "" },
        { R"j({"version":"1.5","downloadUrl":"https://updates.example.org/\"$(x)\""})j", "", "1.5", "" },
        { R"j({"version":"1.5","downloadUrl":"https://updates.example.org/\u0007"})j", "", "1.5", "" },
        { R"j({"version":"1.5","downloadUrl":"javascript:alert(1)"})j", "", "1.5", "" },
        { R"j({"version":"1.5","downloadUrl":"https://updates.example.org.evil.net/"})j", "", "1.5", "" },
        { R"j({"version":1.5})j", "", "1.5", "" },
        { R"j({"version":"1.5 beta"})j", noVersion, "1.5 beta", "" },
        { R"j({"version":"v1.5"})j", noVersion, "v1.5", "" },
        { R"j({"version":""})j", noVersion, "", "" },
        { R"j({"downloadUrl":"https://updates.example.org/"})j", noVersion, "", "" },
        { "[1,2]", unreadable, "", "" },
        { juce::String::fromUTF8 ("{\"version\":\"1.5\xff\"}", 18), unreadable, "", "" },
        { "not json", unreadable, "", "" },
        { "", unreadable, "", "" },
        { R"j({"version":"1.5","n":12345678901234567890})j", unreadable, "", "" },
        { juce::String::repeatedString ("[", 17) + juce::String::repeatedString ("]", 17), unreadable, "", "" },
        { juce::String::repeatedString ("[", 65536), unreadable, "", "" },
        { R"j({"version":"1.5","a":)j" + juce::String::repeatedString ("[", 15) +
              juce::String::repeatedString ("]", 15) + "}",
          "", "1.5", "" },
    };
    for (const auto& c : cases)
    {
        // A new UpdateInfo for each row, so that no version or address from the row before can
        // satisfy a check.
        UpdateInfo info;
        EXPECT_EQ (parseUpdateReply (c.text, info, origin), c.result) << c.text.substring (0, 80);
        if (juce::String (c.result) == "")
        {
            EXPECT_EQ (info.downloadUrl, c.download) << c.text;
        }
        // The version text is filled in even when it is refused: "v1.5" gives the noVersion
        // sentence and still lands in info.version. Code that uses UpdateInfo must therefore go by
        // the returned sentence, not by whether a version is present.
        if (juce::String (c.result) != unreadable)
        {
            EXPECT_EQ (info.version, c.version) << c.text;
        }
    }

    // Scheme and host are right here, so the length of 28 + 2048 = 2076 characters is what gets
    // the address dropped. The reply itself still succeeds.
    const auto longAddress = "https://updates.example.org/" + juce::String::repeatedString ("a", 2048);
    UpdateInfo info;
    EXPECT_EQ (parseUpdateReply (R"j({"version":"2","releaseNotesUrl":")j" + longAddress + "\"}", info, origin), "");
    EXPECT_EQ (info.releaseNotesUrl, "");
}

TEST (UpdateReply, ComparesVersionsPartByPartAsNumbers)
{
    const struct
    {
        const char* candidate;
        const char* current;
        bool newer;
    } cases[] = {
        { "1.4.13", "1.4.13", false },
        { "1.5", "1.4.13", true },
        { "1.4.9", "1.4.13", false },
        { "1.4.13", "1.4.9", true },
        { "1.04.13", "1.4.13", false },
        { "1.4.13.0", "1.4.13", false },
        { "1.4.13.1", "1.4.13", true },
        { "2", "1.99.99", true },
        { "1..2", "1.0.1", true },
        { "1..2", "1.0.2", false },
        { "", "1.4.13", false },
        { "1.4.x", "1.4.0", false },
        { "99999999999999999999.1", "99999999999999999998.9", true },
        { "1.99999999999999999999", "1.100000000000000000000", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isNewerVersion (c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST (UpdateReply, OnlyHttpsOriginsOrThisMachineAreAsked)
{
    for (auto* allowed : { "https://fernwhistle.com", "https://fernwhistle.com/", "https://a.b:8443",
                           "http://127.0.0.1:8080", "http://localhost:1", "http://[::1]:99" })
        EXPECT_TRUE (isAllowedUpdateOrigin (allowed)) << allowed;
    for (auto* refused : { "", "file:///etc/passwd", "http://fernwhistle.com", "ftp://x", "https://", "https://u@h",
                           "https://h/path", "https://h\"x", "https://h x", "http://127.0.0.2", "javascript:x" })
        EXPECT_FALSE (isAllowedUpdateOrigin (refused)) << refused;

    // A refused origin is reported with the same sentence as a server that does not answer, so
    // callers have no extra case to handle.
    UpdateInfo info;
    EXPECT_EQ (fetchUpdateInfo (info, 1000, "file:///etc/passwd"),
               "The update server could not be reached. Are you online?");
}

// The stand-in server of tests/app/update_server.py, on a free port of 127.0.0.1.
class UpdateServer
{
public:
    // The body is on disk before the process starts, so it does not matter when the script reads
    // it. Mode, body and status are fixed for the life of the process; a test that needs another
    // reply starts another server.
    UpdateServer (const juce::String& mode, const juce::String& body = {}, int status = 200)
    {
        bodyFile.replaceWithText (body);
        server.start (juce::StringArray { "/usr/bin/python3",
                                          juce::String (SPOOLBOX_SOURCE_DIR) + "/tests/app/update_server.py",
                                          portFile.getFullPathName(), logFile.getFullPathName(), mode,
                                          bodyFile.getFullPathName(), juce::String (status) },
                      0);
        // Until the script has written its port, the file is absent or empty and reads as 0.
        // Returning earlier would let origin() build an address without a port.
        testing::eventually ([this] { return portFile.loadFileAsString().getIntValue() > 0; });
    }

    // Runs before the members are destroyed, so the process is told to stop while its temporary
    // files still exist.
    ~UpdateServer() { server.kill(); }

    juce::String origin() const { return "http://127.0.0.1:" + portFile.loadFileAsString().trim(); }
    // Gives the log as it stands at the moment of the call, one entry a line and without blank
    // lines, so a test can poll it while the server runs.
    juce::StringArray requests() const
    {
        juce::StringArray lines;
        lines.addLines (logFile.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

private:
    // Must stay the first member: the file members below are initialised from it in order of
    // declaration.
    TempFolder temp;
    juce::File portFile = temp.file ("port"), logFile = temp.file ("log"), bodyFile = temp.file ("body");
    juce::ChildProcess server;
};

TEST (UpdateFetch, OneGetWithTheTwoHeadersAndNothingElse)
{
    // The address has another scheme and port than the server's own origin and is still kept,
    // because https and the same host are what count.
    UpdateServer server ("reply", R"j({"version":"1.5.2","downloadUrl":"https://127.0.0.1/download"})j");
    UpdateInfo info;
    ASSERT_EQ (fetchUpdateInfo (info, 4000, server.origin()), "");
    EXPECT_EQ (info.version, "1.5.2");
    EXPECT_EQ (info.downloadUrl, "https://127.0.0.1/download");

    const auto lines = server.requests();
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_EQ (lines[0], "GET /api/spoolbox/latest");
    // The running version 1.4.13 is spelled out here, in the box texts and in the latest-version
    // case; all of them have to follow when the application's version changes.
    EXPECT_TRUE (lines.contains ("User-Agent: Spoolbox/1.4.13")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("Accept: application/json")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("body 0"));
    // Counts request lines, so a retry or a second request to this server would fail the test even
    // if the first one was right.
    int gets = 0;
    for (const auto& line : lines)
        gets += line.startsWith ("GET ") ? 1 : 0;
    EXPECT_EQ (gets, 1);
}

TEST (UpdateFetch, EachFailureIsOneSentence)
{
    // Fills a valid reply up to an exact size with trailing blanks, which JSON ignores. The object
    // has 17 characters, so size 65536 adds 65519 blanks.
    const auto padded = [] (int size)
    {
        const juce::String json = R"j({"version":"1.5"})j";
        return json + juce::String::repeatedString (" ", size - json.length());
    };
    // The first two rows pin the size limit to the byte: 65536 is accepted, 65537 is not. With
    // status 500 even a well-formed reply is refused, so an error page cannot announce a version.
    const struct
    {
        const char* mode;
        juce::String body;
        int status;
        const char* result;
    } cases[] = {
        { "reply", padded (65536), 200, "" },
        { "reply", padded (65537), 200, "The update server's answer is not what Spoolbox expects." },
        { "reply", "<html>hello</html>", 200, unreadable },
        { "reply", R"j({"version":"new"})j", 200, noVersion },
        { "reply", R"j({"version":"9.9"})j", 500, unreadable },
        { "redirect", {}, 200, unreadable },
        { "silent", {}, 200, "The update server could not be reached. Are you online?" },
    };
    for (const auto& c : cases)
    {
        UpdateServer server (c.mode, c.body, c.status);
        UpdateInfo info;
        EXPECT_EQ (fetchUpdateInfo (info, 1500, server.origin()), c.result) << c.mode << " " << c.status;
    }

    // Nothing listens on the port any more.
    juce::String closedOrigin;
    {
        // The address has to be taken while the server lives, since origin() reads the port file.
        // The end of the block then stops the process and leaves a port that was real a moment
        // ago.
        UpdateServer gone ("reply", "{}");
        closedOrigin = gone.origin();
    }
    UpdateInfo info;
    EXPECT_EQ (fetchUpdateInfo (info, 1500, closedOrigin), "The update server could not be reached. Are you online?");
}

TEST (UpdateFetch, TheResultBoxTexts)
{
    UpdateInfo info;
    // Without any address there is nothing to open, so the buttons fall back to "OK" and "Not
    // now".
    info.version = "1.5";
    auto texts = ui::updateBoxTexts (info);
    EXPECT_EQ (texts.title, "Spoolbox 1.5 is out");
    EXPECT_EQ (texts.message,
               "You have 1.4.13. The download page opens in your browser; Spoolbox itself downloads nothing.");
    EXPECT_EQ (texts.firstButton, "OK");
    EXPECT_EQ (texts.secondButton, "Not now");

    // Each address brings its own button text, and the checksum is added as a last paragraph. The
    // host h shows that the texts are built without judging the addresses again; that is done when
    // the reply is parsed.
    info.downloadUrl = "https://h/d";
    info.releaseNotesUrl = "https://h/n";
    info.sha256 = "abc";
    texts = ui::updateBoxTexts (info);
    EXPECT_TRUE (texts.message.endsWith ("downloads nothing.\n\nSHA-256 of the download: abc"));
    EXPECT_EQ (texts.firstButton, "Open the download page");
    EXPECT_EQ (texts.secondButton, "What's new");
}

// The About panel on a Session without audio, its settings pointing the check at a stand-in.
class AboutPanelTest : public ::testing::Test
{
protected:
    // The order of these members matters: the folder comes first because the others take paths
    // from it, and the environment is set before the Session is built. Destruction runs the other
    // way, so the Session goes first.
    TempFolder temp;
    testing::ScopedEnvironment data { "XDG_DATA_HOME", temp.file ("data").getFullPathName() };
    // The fixture's bin folder comes first so that its xdg-open is found before a real one; the
    // old PATH stays behind it for everything else.
    testing::ScopedEnvironment path { "PATH", temp.file ("bin").getFullPathName() + ":" +
                                                  juce::SystemStats::getEnvironmentVariable ("PATH", {}) };
    Session session { false, temp.file ("settings.xml") };

    void SetUp() override
    {
        // A stand-in for xdg-open that writes down its arguments.
        const auto fake = temp.file ("bin").getChildFile ("xdg-open");
        fake.getParentDirectory().createDirectory();
        // Writes one line for each argument, quoted, so an address that had been split or expanded
        // by a shell would show. No byte-order mark and plain newlines, or the system would not
        // recognise the #! line.
        fake.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" +
                                  opened().getFullPathName() + "\"; done\n",
                              false, false, "\n");
        fake.setExecutePermission (true);
    }

    juce::File opened() const { return temp.file ("opened.txt"); }
};

TEST_F (AboutPanelTest, TakesFolderIsMadeThenOpenedAndTermsFollowTheFile)
{
    // A terms file that already exists is left alone; the test makes one, and deletes it
    // afterwards, just when there was none.
    const auto eula = ui::AboutPanel::termsFile();
    const bool hadTerms = eula.existsAsFile();
    {
        ui::AboutPanel panel (session);
        EXPECT_EQ (panel.termsButton().isEnabled(), hadTerms);
        EXPECT_EQ (panel.statusText(), "");

        const auto folder = session.takesFolder();
        EXPECT_FALSE (folder.exists());
        panel.takesButton().triggerClick();
        pumpUntil ([this] { return opened().existsAsFile(); });
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (opened().loadFileAsString(), folder.getFullPathName() + "\n") << panel.statusText();
    }
    if (! hadTerms)
    {
        ASSERT_TRUE (eula.replaceWithText ("terms"));
        ui::AboutPanel panel (session);
        EXPECT_TRUE (panel.termsButton().isEnabled());
        eula.deleteFile();
    }
}

TEST_F (AboutPanelTest, ACheckShowsItsAnswerAndOpensOnlyTheCheckedAddress)
{
    UpdateServer server ("reply",
                         R"j({"version":"1.5","downloadUrl":"https://127.0.0.1/get?a=1&b=$(x)","sha256":"f0"})j");
    session.settings().setValue ("updateOrigin", server.origin());

    ui::AboutPanel panel (session);
    std::vector<UpdateInfo> boxes;
    // Collects the results in place of a real box, which would wait for a user.
    panel.showResultBox = [&boxes] (const UpdateInfo& info) { boxes.push_back (info); };
    panel.checkForUpdates();
    // checkForUpdates() returns before the answer is there; the disabled button is what keeps a
    // second click from starting another check meanwhile.
    EXPECT_EQ (panel.statusText(), "Asking the site...");
    EXPECT_FALSE (panel.checkButton().isEnabled());
    ASSERT_TRUE (pumpUntil ([&] { return panel.checkButton().isEnabled(); }));
    EXPECT_EQ (panel.statusText(), "Spoolbox 1.5 is out.");
    ASSERT_EQ (boxes.size(), 1u);
    // The & and $(x) arrive unchanged. A similar address in the parse table is dropped because it
    // holds quotation marks.
    EXPECT_EQ (boxes[0].downloadUrl, "https://127.0.0.1/get?a=1&b=$(x)");
}

TEST_F (AboutPanelTest, TheLatestVersionAndAFailureAreSaidInThePanel)
{
    // Neither outcome opens a box: the latest version and a failure are both told in the status
    // line alone.
    const struct
    {
        const char* body;
        const char* status;
    } cases[] = { { R"j({"version":"1.4.13"})j", "You have the latest version, 1.4.13." }, { "[]", unreadable } };
    for (const auto& c : cases)
    {
        UpdateServer server ("reply", c.body);
        session.settings().setValue ("updateOrigin", server.origin());
        ui::AboutPanel panel (session);
        bool boxShown = false;
        panel.showResultBox = [&boxShown] (const UpdateInfo&) { boxShown = true; };
        panel.checkForUpdates();
        ASSERT_TRUE (pumpUntil ([&] { return panel.checkButton().isEnabled(); }));
        EXPECT_EQ (panel.statusText(), c.status);
        EXPECT_FALSE (boxShown);
    }
}

TEST_F (AboutPanelTest, ClosingThePanelDuringACheckDropsTheAnswer)
{
    UpdateServer server ("reply", R"j({"version":"2.0"})j");
    session.settings().setValue ("updateOrigin", server.origin());
    // Held by pointer so that the panel can be destroyed while its check is still under way.
    auto panel = std::make_unique<ui::AboutPanel> (session);
    panel->checkForUpdates();
    panel = nullptr;
    // The answer arrives for a panel that is gone: nothing happens.
    pumpUntil ([&] { return server.requests().size() > 0; });
    // Goes on pumping after the request was logged, so that an answer delivered late would still
    // reach the message loop within the test. The test passes by not crashing.
    testing::pumpFor (500);
    SUCCEED();
}

} // namespace
} // namespace spoolbox
