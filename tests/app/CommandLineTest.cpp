/*
 * Checks how command-line words become start options, from single values up to the whole option
 * set. The small readers (readInteger, readDecimal, unquote, optionValue) are tested on their own
 * first, then readStartOptions is given whole argument lists and its result struct is compared
 * field by field. The FileSearch tests need real files, because which argument is opened depends
 * on what exists in the working folder. The last test covers the step before all this, splitting
 * one command text into arguments.
 */
#include "app/CommandLine.h"

#include "common/Fixtures.h"

#include <gtest/gtest.h>
#include <limits>

using namespace spoolbox;

namespace
{
juce::StringArray args (std::initializer_list<const char*> list)
{
    juce::StringArray a;
    for (auto* s : list)
        a.add (juce::String::fromUTF8 (s));
    return a;
}

// A folder of real files for the file search, made the working folder while it lives.
class FileSearch : public ::testing::Test
{
protected:
    // The old working folder is noted before it is changed, so that TearDown can go back to it.
    // The files hold just "x": the search is tested on names and existence, not on content.
    void SetUp() override
    {
        previous = juce::File::getCurrentWorkingDirectory();
        ASSERT_TRUE (folder.getChildFile ("sub").createDirectory().wasOk());
        for (auto* name : { "song.wav", "other.wav", "my.settings", "tape.SPOOLBOX", "batch", "with space.wav" })
            folder.getChildFile (name).replaceWithText ("x");
        folder.setAsCurrentWorkingDirectory();
    }
    // Runs before the members are destroyed, so the process has already left the folder when temp
    // ends.
    void TearDown() override { previous.setAsCurrentWorkingDirectory(); }

    spoolbox::testing::TempFolder temp;
    // A reference into temp, so temp has to stay declared above it: members are initialised in the
    // order of declaration.
    const juce::File& folder = temp.path();
    juce::File previous;
};
} // namespace

TEST (CommandLine, NumbersReadFromTheStart)
{
    // Reading takes an optional sign and the digits after it, and stops at the first other
    // character: "99abc" gives 99 and "3.9" gives 3. No digits at the very start means 0, even
    // after a blank as in " 5". Numbers too large for an int are held at its limits instead of
    // wrapping round.
    const std::pair<const char*, int> integers[] = {
        { "12", 12 },
        { "-1", -1 },
        { "+7", 7 },
        { "99abc", 99 },
        { "abc", 0 },
        { "", 0 },
        { " 5", 0 },
        { "-", 0 },
        { "3.9", 3 },
        { "99999999999999999999", std::numeric_limits<int>::max() },
        { "-99999999999999999999", std::numeric_limits<int>::min() },
    };
    for (const auto& [text, value] : integers)
        EXPECT_EQ (readInteger (text), value) << text;

    // The words "inf" and "nan" give 0, so neither can slip into later arithmetic as a number.
    const std::pair<const char*, double> decimals[] = { { "2", 2.0 },    { "1.5x", 1.5 },    { "-2", -2.0 },
                                                        { ".25", 0.25 }, { "letters", 0.0 }, { "", 0.0 },
                                                        { "inf", 0.0 },  { "nan", 0.0 } };
    for (const auto& [text, value] : decimals)
        EXPECT_DOUBLE_EQ (readDecimal (text), value) << text;
}

TEST (CommandLine, ValuesAreUnquotedOnce)
{
    EXPECT_EQ (unquote ("\"a b\""), "a b");
    EXPECT_EQ (unquote ("'x'"), "x");
    // One matching pair goes and the inner pair stays. A quote without its partner, or with one of
    // the other kind, leaves the text as it is. The single quote character below is both first and
    // last, yet it is not a pair and stays too.
    EXPECT_EQ (unquote ("\"\"x\"\""), "\"x\"");
    EXPECT_EQ (unquote ("\"half"), "\"half");
    EXPECT_EQ (unquote ("'mixed\""), "'mixed\"");
    EXPECT_EQ (unquote ("\""), "\"");

    const auto a = args ({ "--state", "'advanced'", "--skin" });
    EXPECT_TRUE (hasOption (a, "--state"));
    EXPECT_FALSE (hasOption (a, "--STATE"));
    EXPECT_EQ (optionValue (a, "--state"), "advanced");
    EXPECT_EQ (optionValue (a, "--skin"), ""); // last: no value
    // An absent option and one without a value both read as "", so telling them apart takes
    // hasOption.
    EXPECT_EQ (optionValue (a, "--scale"), "");
}

TEST (CommandLine, ToolPrecedenceAndOwnOptions)
{
    using Tool = StartOptions::Tool;
    // Snapshot wins although it stands last: the order of the tools is fixed and does not follow
    // the order of the arguments. Without it, the next case shows writeSkin going before icon.
    auto o = readStartOptions (
        args ({ "--icon", "/tmp/i.png", "--write-skin", "/tmp/s.tapecolors", "--snapshot", "/tmp/p.png" }));
    EXPECT_EQ (o.tool, Tool::snapshot);
    EXPECT_EQ (o.toolFile, juce::File ("/tmp/p.png"));
    EXPECT_EQ (o.state, "demo");

    o = readStartOptions (args ({ "--icon", "/tmp/i.png", "--write-skin", "/tmp/s.tapecolors", "--skin", "4" }));
    EXPECT_EQ (o.tool, Tool::writeSkin);
    EXPECT_EQ (o.toolFile, juce::File ("/tmp/s.tapecolors"));
    EXPECT_EQ (o.skinIndex, 4);

    // A tool reads only its own options: another tool's bad value does not stop it.
    o = readStartOptions (args ({ "--write-skin", "/tmp/s.tapecolors", "--scale", "1e999", "--size", "999999" }));
    EXPECT_TRUE (o.toolValuesOk);

    // With a tool chosen, the automation option beside it is ignored.
    o = readStartOptions (args ({ "--icon", "/tmp/i.png", "--qa-play" }));
    EXPECT_EQ (o.tool, Tool::icon);
    EXPECT_FALSE (o.qaPlay);

    // A tool without its file is still chosen, with an empty toolFile, so the caller can tell this
    // from an ordinary start.
    o = readStartOptions (args ({ "--write-skin" }));
    EXPECT_EQ (o.tool, Tool::writeSkin);
    EXPECT_EQ (o.toolFile, juce::File());
}

TEST (CommandLine, SnapshotScaleAndIconSizeAreBounded)
{
    struct ScaleCase
    {
        const char* value;
        bool ok;
        float scale;
    };
    // Zero, negative and unreadable scales fall back to 1, while a scale above 16 is refused
    // through toolValuesOk. 16 itself still passes and 16.01 does not; 1e999 is beyond a double's
    // range and is refused as well. The scale in the refused rows is not compared.
    const ScaleCase scales[] = { { nullptr, true, 1.0f },  { "2", true, 2.0f },      { "0", true, 1.0f },
                                 { "-2", true, 1.0f },     { "abc", true, 1.0f },    { "16", true, 16.0f },
                                 { "16.01", false, 1.0f }, { "1e999", false, 1.0f }, { "0.5", true, 0.5f } };
    for (const auto& c : scales)
    {
        auto a = args ({ "--snapshot", "out.png" });
        if (c.value != nullptr)
            a.addArray (args ({ "--scale", c.value }));
        const auto o = readStartOptions (a);
        EXPECT_EQ (o.toolValuesOk, c.ok) << (c.value ? c.value : "absent");
        if (c.ok)
        {
            EXPECT_FLOAT_EQ (o.scale, c.scale) << (c.value ? c.value : "absent");
        }
    }

    struct SizeCase
    {
        const char* value;
        bool ok;
        int size;
    };
    // The same pattern for the icon: 512 stands in for zero, negative or unreadable sizes, and
    // 8192 is the last size accepted. 99999999999 does not fit an int and must be refused, not
    // wrapped into the valid range.
    const SizeCase sizes[] = { { nullptr, true, 512 }, { "0", true, 512 },         { "letters", true, 512 },
                               { "-5", true, 512 },    { "64", true, 64 },         { "8192", true, 8192 },
                               { "8193", false, 0 },   { "99999999999", false, 0 } };
    for (const auto& c : sizes)
    {
        auto a = args ({ "--icon", "icon.png" });
        if (c.value != nullptr)
            a.addArray (args ({ "--size", c.value }));
        const auto o = readStartOptions (a);
        EXPECT_EQ (o.toolValuesOk, c.ok) << (c.value ? c.value : "absent");
        if (c.ok)
        {
            EXPECT_EQ (o.iconSize, c.size) << (c.value ? c.value : "absent");
        }
    }

    EXPECT_EQ (readStartOptions (args ({ "--snapshot", "p.png", "--state", "" })).state, "demo");
    EXPECT_EQ (readStartOptions (args ({ "--snapshot", "p.png", "--state", "fx", "--skin", "-1" })).state, "fx");
    // The skin number is passed on as read; no upper limit is applied at this stage.
    EXPECT_EQ (readStartOptions (args ({ "--snapshot", "p.png", "--skin", "99" })).skinIndex, 99);
}

TEST (CommandLine, AutomationNeedsItsMainOptions)
{
    // The two options that refine a check count for nothing without the main option they belong
    // to. With "--qa-about" and "--qa-batch" present, further down, both take effect.
    EXPECT_FALSE (readStartOptions (args ({ "--qa-about-check" })).automation);
    EXPECT_FALSE (readStartOptions (args ({ "--qa-about-check" })).qaAboutCheck);
    EXPECT_FALSE (readStartOptions (args ({ "--qa-batch-convert" })).automation);
    EXPECT_FALSE (readStartOptions (args ({ "--qa-batch-convert" })).qaBatchConvert);
    EXPECT_FALSE (readStartOptions (args ({ "--unknown", "--settings", "s" })).automation);
    for (auto* option : { "--qa-play", "--qa-load-menu", "--qa-about", "--qa-batch" })
        EXPECT_TRUE (readStartOptions (args ({ option })).automation) << option;

    const auto o =
        readStartOptions (args ({ "--qa-about", "--qa-about-check", "--qa-batch", "/music", "--qa-batch-convert" }));
    EXPECT_TRUE (o.qaAboutCheck);
    EXPECT_TRUE (o.qaBatchConvert);
    EXPECT_EQ (o.qaBatchFolder, juce::File ("/music"));
    EXPECT_EQ (o.tool, StartOptions::Tool::none);
}

TEST_F (FileSearch, OptionValuesAndFoldersAreNeverOpened)
{
    // The value after "--settings" or "--qa-batch" is skipped even when it names a file.
    auto o = readStartOptions (args ({ "--settings", "my.settings", "song.wav" }));
    // my.settings exists and stands before song.wav, so it would be the file found if option
    // values were searched too.
    EXPECT_EQ (o.fileToOpen, folder.getChildFile ("song.wav"));
    EXPECT_EQ (o.settingsFile, folder.getChildFile ("my.settings"));

    o = readStartOptions (args ({ "--qa-batch", "batch", "--qa-play", "other.wav" }));
    // "--qa-play" takes no value, so the word after it is still a candidate, unlike "batch" after
    // "--qa-batch".
    EXPECT_EQ (o.fileToOpen, folder.getChildFile ("other.wav"));

    // A folder and a missing name are passed over, and the first existing file wins over later
    // ones.
    EXPECT_EQ (readStartOptions (args ({ "sub", "missing.wav", "song.wav", "other.wav" })).fileToOpen,
               folder.getChildFile ("song.wav"));
    EXPECT_EQ (readStartOptions (args ({ "--qa-play", "--unknown", "other.wav" })).fileToOpen,
               folder.getChildFile ("other.wav")); // an unknown option is skipped alone
    EXPECT_EQ (readStartOptions (args ({ "\"with space.wav\"" })).fileToOpen, folder.getChildFile ("with space.wav"));
    EXPECT_EQ (
        readStartOptions (args ({ folder.getChildFile ("tape.SPOOLBOX").getFullPathName().toRawUTF8() })).fileToOpen,
        folder.getChildFile ("tape.SPOOLBOX"));
    // song.wav exists, but as the value of "--settings" it is used up and nothing is left to open.
    EXPECT_EQ (readStartOptions (args ({ "--settings", "song.wav" })).fileToOpen, juce::File());
    EXPECT_EQ (readStartOptions (args ({ "sub" })).fileToOpen, juce::File());
    EXPECT_EQ (readStartOptions (args ({ "--settings" })).settingsFile, juce::File());
}

TEST (CommandLine, CommandTextSplitsAtBlanksOutsideQuotes)
{
    // Tabs and line ends separate like spaces, and a run of them counts as one gap, so blanks at
    // either end add no empty items. The quotes are dropped, the blank inside them stays.
    EXPECT_EQ (splitCommandText ("  a.wav\t\"my song.wav\"\r\nb  "),
               juce::StringArray ({ "a.wav", "my song.wav", "b" }));
    EXPECT_TRUE (splitCommandText ("   ").isEmpty());
}
