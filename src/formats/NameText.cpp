/*
 * Filters text one character at a time: a shared helper asks the caller's rule about each
 * character, and the two public functions differ only in the rule they hand it.
 */
#include "NameText.h"

namespace spoolbox
{

namespace
{
bool isXmlChar (juce::juce_wchar c)
{
    if (c < 0x20)
        return c == 0x09 || c == 0x0a || c == 0x0d;
    return ! (c >= 0xd800 && c <= 0xdfff) && c != 0xfffe && c != 0xffff && c <= 0x10ffff;
}

// The rule must give the same answer each time it sees a character: text that needs changing goes
// through it twice, first up to the first character to change, then again from the start to build
// the copy.
template <typename Keep> juce::String filtered (const juce::String& text, Keep&& keep)
{
    bool clean = true;
    for (auto p = text.getCharPointer(); clean && ! p.isEmpty();)
        clean = keep (p.getAndAdvance()) == 1;
    if (clean)
        return text;

    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        switch (keep (c))
        {
        case 1:
            out += c;
            break;
        case 2:
            out += ' ';
            break;
        default:
            break;
        }
    }
    return out;
}
} // namespace

// XML allows line breaks but a name does not keep them: "a\tb\nc" becomes "a bc".
juce::String cleanName (const juce::String& text)
{
    // 1 keeps the character, 2 puts a space in its place, 0 drops it.
    return filtered (text, [] (juce::juce_wchar c) { return c == '\t' ? 2 : (c < 0x20 || ! isXmlChar (c) ? 0 : 1); });
}

juce::String xmlSafeText (const juce::String& text)
{
    return filtered (text, [] (juce::juce_wchar c) { return isXmlChar (c) ? 1 : 0; });
}

} // namespace spoolbox
