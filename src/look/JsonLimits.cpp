#include "JsonLimits.h"

#include <cstring>

namespace spoolbox::ui
{

namespace
{

// Walks the text byte by byte (brackets, quotes, digits and the backslash are single bytes in
// UTF-8, and no byte of a longer character looks like one), so text that is not valid UTF-8 is
// walked safely too. Strings are skipped as the parser reads them: either quote opens one (it
// takes single quotes too), only the same quote ends it, and a backslash takes the byte after it.
template <typename OutsideStrings> bool scanOutsideStrings (const juce::String& text, OutsideStrings&& visit)
{
    const char* bytes = text.toRawUTF8();
    const size_t length = std::strlen (bytes);
    char quote = 0;
    bool escaped = false;
    for (size_t i = 0; i < length; ++i)
    {
        const char c = bytes[i];
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        if (visit (c, quote != 0))
            return true;
    }
    return false;
}

} // namespace

bool nestsTooDeep (const juce::String& text, int limit)
{
    int depth = 0;
    return scanOutsideStrings (text,
                               [&depth, limit] (char c, bool)
                               {
                                   if (c == '[' || c == '{')
                                       return ++depth > limit;
                                   if (c == ']' || c == '}')
                                       --depth;
                                   return false;
                               });
}

bool holdsOverlongInteger (const juce::String& text)
{
    int run = 0;
    return scanOutsideStrings (text,
                               [&run] (char c, bool inString)
                               {
                                   run = (! inString && c >= '0' && c <= '9') ? run + 1 : 0;
                                   return run >= 19;
                               });
}

} // namespace spoolbox::ui
