/*
 * Turns the process's arguments into a StartOptions value. readStartOptions looks for a tool
 * option first and returns as soon as it has read that tool's values; otherwise it fills in the
 * automation flags, the settings file and the file to open. The small readers beneath it report no
 * errors: a missing or unreadable value comes back empty or 0, and the caller puts its default in
 * place. Only a scale or icon size beyond its bounds is flagged, through toolValuesOk.
 */
#include "CommandLine.h"

#include <cmath>
#include <limits>

namespace spoolbox
{

bool hasOption (const juce::StringArray& args, const juce::String& option)
{
    return args.contains (option);
}

juce::String optionValue (const juce::StringArray& args, const juce::String& option)
{
    const int index = args.indexOf (option);
    // The next argument is taken as it stands, even when it begins with dashes itself.
    return index >= 0 && index + 1 < args.size() ? unquote (args[index + 1]) : juce::String();
}

juce::String unquote (const juce::String& text)
{
    const auto first = text[0];
    // Both ends must carry the same quote, and a lone quote character is kept because two are
    // needed. Only the outer pair goes, so quotes further in survive.
    if (text.length() >= 2 && (first == '"' || first == '\'') && text.getLastCharacter() == first)
        return text.substring (1, text.length() - 1);
    return text;
}

int readInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    juce::int64 value = 0;
    // One more than the largest int, so that -2147483648 can still be reached. Holding the value
    // here at each digit also keeps the 64-bit sum from overflowing: "99999999999" stops at
    // 2147483648 and is returned as 2147483647. Reading ends at the first other character, so
    // "12px" gives 12.
    constexpr juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin (limit, value * 10 + (*p - '0'));

    if (negative)
        return (int) juce::jmax ((juce::int64) std::numeric_limits<int>::min(), -value);
    return (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), value);
}

double readDecimal (const juce::String& text)
{
    // Only what reads as a number: "inf", "nan" and letters give 0.
    auto p = text.getCharPointer();
    // This only peeks past one sign and one point to find a digit; the whole text is parsed
    // afterwards. "-.5" passes and gives -0.5, while ".x" gives 0.
    if (*p == '-' || *p == '+')
        ++p;
    if (*p == '.')
        ++p;
    if (! (*p >= '0' && *p <= '9'))
        return 0.0;
    return text.getDoubleValue();
}

juce::File pathValue (const juce::String& text)
{
    // Without this test an empty text would name the working folder itself.
    if (text.isEmpty())
        return {};
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

juce::StringArray splitCommandText (const juce::String& text)
{
    juce::StringArray tokens;
    // The tokens keep their quotes until unquote removes them. Runs of blanks leave empty tokens,
    // which are dropped before that step, so a quoted empty text still counts as an argument.
    tokens.addTokens (text, " \t\r\n", "\"");
    juce::StringArray result;
    for (const auto& token : tokens)
        if (token.isNotEmpty())
            result.add (unquote (token));
    return result;
}

juce::File findFileToOpen (const juce::StringArray& args)
{
    // An option that takes a value must be listed here, or its value could be mistaken for the
    // file to open. With "--settings a.xml song.wav" the second argument is skipped and song.wav
    // is tried.
    static const juce::StringArray optionsWithValues { "--settings",   "--snapshot", "--scale", "--state",   "--skin",
                                                       "--write-skin", "--icon",     "--size",  "--qa-batch" };
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg.startsWith ("--"))
        {
            if (optionsWithValues.contains (arg))
                ++i;
            continue;
        }
        const auto path = unquote (arg);
        if (path.isEmpty())
            continue;
        const auto file = pathValue (path);
        if (file.existsAsFile())
            return file;
    }
    return {};
}

StartOptions readStartOptions (const juce::StringArray& args)
{
    StartOptions o;
    using Tool = StartOptions::Tool;

    if (hasOption (args, "--snapshot"))
    {
        o.tool = Tool::snapshot;
        o.toolFile = pathValue (optionValue (args, "--snapshot"));
        const double scale = readDecimal (optionValue (args, "--scale"));
        // An overflowing number reads as infinite and is refused here. A scale of 20 clears the
        // flag and falls back to 1, while 0, a negative or a missing scale also gives 1 but leaves
        // the flag set.
        o.toolValuesOk = std::isfinite (scale) && scale <= StartOptions::maxScale;
        o.scale = scale > 0.0 && o.toolValuesOk ? (float) scale : 1.0f;
        const auto state = optionValue (args, "--state");
        o.state = state.isNotEmpty() ? state : juce::String ("demo");
        o.skinIndex = readInteger (optionValue (args, "--skin"));
        return o;
    }
    if (hasOption (args, "--write-skin"))
    {
        o.tool = Tool::writeSkin;
        o.toolFile = pathValue (optionValue (args, "--write-skin"));
        o.skinIndex = readInteger (optionValue (args, "--skin"));
        return o;
    }
    if (hasOption (args, "--icon"))
    {
        o.tool = Tool::icon;
        o.toolFile = pathValue (optionValue (args, "--icon"));
        const int size = readInteger (optionValue (args, "--size"));
        o.toolValuesOk = size <= StartOptions::maxIconSize;
        // A size of 9000 clears the flag and a missing one does not; both end up as 512.
        o.iconSize = size >= 1 && o.toolValuesOk ? size : 512;
        return o;
    }

    o.qaPlay = hasOption (args, "--qa-play");
    o.qaLoadMenu = hasOption (args, "--qa-load-menu");
    o.qaAbout = hasOption (args, "--qa-about");
    o.qaAboutCheck = o.qaAbout && hasOption (args, "--qa-about-check");
    o.qaBatch = hasOption (args, "--qa-batch");
    o.qaBatchFolder = o.qaBatch ? pathValue (optionValue (args, "--qa-batch")) : juce::File();
    o.qaBatchConvert = o.qaBatch && hasOption (args, "--qa-batch-convert");
    // The check and convert flags are not needed here, as each is set only together with its main
    // option.
    o.automation = o.qaPlay || o.qaBatch || o.qaLoadMenu || o.qaAbout;
    o.settingsFile = pathValue (optionValue (args, "--settings"));
    o.fileToOpen = findFileToOpen (args);
    return o;
}

} // namespace spoolbox
