#pragma once

#include <juce_core/juce_core.h>

namespace spoolbox
{

// What an XML text would make the parser build, counted without building it. The counts err on
// the high side (every run of text and every processing instruction counts as an element), so a
// text within the limits cannot make the parser build more. The nesting depth is only sound for
// texts that are not malformed: the scan reads tags as strictly as the parser's well-formed
// path, and anything the parser would read otherwise (a stray quote or character in a tag, an
// attribute without a quoted value, an unknown entity) marks the text malformed instead, for
// the parser may nest where the scan would not.
struct XmlCounts
{
    int elements = 0;
    int attributes = 0;
    int tracks = 0;            // "Track" elements, wherever they stand
    int clips = 0;             // "Clip" elements
    int segments = 0;          // "Segment" elements
    int gains = 0;             // "Gain" elements
    int depth = 0;             // deepest nesting of elements
    bool declarations = false; // "<!DOCTYPE" or any other "<!" markup but comments and CDATA
    bool malformed = false;    // see above
};

// Scans UTF-8 text. Stops early, with the counts so far, once the elements pass maxElements or the
// attributes pass maxAttributes or a declaration or a malformed construct is met, so the scan of a hostile text costs
// no more than that of a text at the limits.
XmlCounts countXml (const char* text, size_t size, int maxElements, int maxAttributes);

} // namespace spoolbox
