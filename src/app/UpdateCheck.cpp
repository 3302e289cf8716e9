/*
 * Asks an update server for the newest version and decides what in its reply may be used. The
 * origin is checked before a request is made, the reply is read under size and time limits, and
 * the parser then fills the result and blanks addresses that are not on the origin's host.
 * Comparing versions is a separate step for the caller. Failures come back as sentences for the
 * user, and an empty text means success.
 */
#include "UpdateCheck.h"

#include "Program.h"
#include "look/JsonLimits.h"

#ifndef SPOOLBOX_UPDATE_ORIGIN
#define SPOOLBOX_UPDATE_ORIGIN "https://fernwhistle.com"
#endif

namespace spoolbox
{

namespace
{

const char* const unreachable = "The update server could not be reached. Are you online?";
const char* const unreadable = "The update server's answer could not be read.";

bool startsWithIgnoringCase (const juce::String& text, const char* prefix)
{
    return text.startsWithIgnoreCase (prefix);
}

// The authority of "scheme://authority/...", or "" without "://".
juce::String authorityOf (const juce::String& address)
{
    const int schemeEnd = address.indexOf ("://");
    if (schemeEnd <= 0)
        return {};
    const auto rest = address.substring (schemeEnd + 3);
    int end = rest.length();
    // The earliest of the three marks ends the authority, so "example.org?x=/y" is cut at the
    // question mark and not at the later slash.
    for (auto stop : { '/', '?', '#' })
        if (const int at = rest.indexOfChar (stop); at >= 0)
            end = juce::jmin (end, at);
    return rest.substring (0, end);
}

bool isLoopbackHost (const juce::String& host)
{
    return host == "127.0.0.1" || host == "::1" || host.equalsIgnoreCase ("localhost");
}

// The digits a version part begins with, without leading zeros ("" for 0).
juce::String leadingNumber (const juce::String& part)
{
    // " 007rc" gives "7"; a part with no digit in front gives "", which ranks the same as 0.
    const auto trimmed = part.trim();
    int digits = 0;
    while (digits < trimmed.length() && juce::CharacterFunctions::isDigit (trimmed[digits]))
        ++digits;
    auto number = trimmed.substring (0, digits);
    while (number.startsWithChar ('0'))
        number = number.substring (1);
    return number;
}

// Compares two numbers written without leading zeros, of any length.
int compareNumbers (const juce::String& a, const juce::String& b)
{
    // Without leading zeros the longer number is the larger, so "13" beats "9". At equal length
    // text order is number order, and nothing is converted to an integer that could overflow.
    if (a.length() != b.length())
        return a.length() < b.length() ? -1 : 1;
    return a.compare (b);
}

} // namespace

juce::String updateOrigin (const juce::PropertiesFile* settings)
{
    // A key that is present wins even with an empty value; fetchUpdateInfo then refuses that
    // origin instead of falling back to the built-in one.
    if (settings != nullptr && settings->containsKey ("updateOrigin"))
        return settings->getValue ("updateOrigin");
    return SPOOLBOX_UPDATE_ORIGIN;
}

juce::String hostOf (const juce::String& address)
{
    auto authority = authorityOf (address);
    if (authority.containsChar ('@'))
        authority = authority.fromLastOccurrenceOf ("@", false, false);
    // An IPv6 address holds colons itself, so its brackets mark its end: "[::1]:8080" gives "::1".
    // The colon cut below would leave only "[".
    if (authority.startsWithChar ('['))
        return authority.substring (1).upToFirstOccurrenceOf ("]", false, false);
    return authority.upToFirstOccurrenceOf (":", false, false);
}

bool isAllowedUpdateOrigin (const juce::String& origin)
{
    // Blanks, control characters and quotes are refused before the text is taken apart, wherever
    // they stand.
    for (auto c : origin)
        if (c <= ' ' || c == 0x7f || c == '"' || c == '\'')
            return false;
    const auto authority = authorityOf (origin);
    const auto scheme = origin.upToFirstOccurrenceOf ("://", false, false);
    // Nothing after the authority but one optional slash.
    const auto after = origin.fromFirstOccurrenceOf ("://", false, false).substring (authority.length());
    if (authority.isEmpty() || authority.containsChar ('@') || (after.isNotEmpty() && after != "/"))
        return false;
    const auto host = hostOf (origin);
    if (host.isEmpty())
        return false;
    if (scheme.equalsIgnoreCase ("https"))
        return true;
    return scheme.equalsIgnoreCase ("http") && isLoopbackHost (host);
}

juce::String updateEndpoint (const juce::String& origin)
{
    // The trim lets an origin with or without its final slash give the same endpoint.
    return origin.trimCharactersAtEnd ("/") + "/api/spoolbox/latest";
}

bool isTrustedReplyAddress (const juce::String& address, const juce::String& host)
{
    if (address.length() > updateLimits::maxAddressLength || ! startsWithIgnoringCase (address, "https://"))
        return false;
    for (auto c : address)
        if (c <= ' ' || c == 0x7f || c == '"' || c == '\'')
            return false;
    // Tested apart from the host, because hostOf drops the user part and would hide it from the
    // comparison.
    if (authorityOf (address).containsChar ('@'))
        return false;
    // An empty host matches nothing, so an origin without one leaves no address trusted. Case and
    // port play no part in the comparison.
    return host.isNotEmpty() && hostOf (address).equalsIgnoreCase (host);
}

juce::String parseUpdateReply (const juce::String& text, UpdateInfo& info, const juce::String& origin)
{
    // The framework's JSON parser walks the text as UTF-8 and would run past the end of broken
    // sequences, so only valid text goes on.
    const auto* bytes = text.toRawUTF8();
    if (! juce::CharPointer_UTF8::isValidString (bytes, (int) text.getNumBytesAsUTF8()) ||
        ui::nestsTooDeep (text, updateLimits::maxNesting) || ui::holdsOverlongInteger (text))
        return unreadable;
    juce::var root;
    if (! juce::JSON::parse (text, root).wasOk() || root.getDynamicObject() == nullptr)
        return unreadable;

    // A missing field reads as empty text and is no error in itself; only the version is required
    // below.
    const auto field = [&root] (const char* name)
    {
        const auto& value = root[name];
        return value.isVoid() ? juce::String() : value.toString().trim();
    };
    // The fields are filled before the version is checked, so info is to be used only when the
    // returned text is empty.
    info.version = field ("version");
    info.downloadUrl = field ("downloadUrl");
    info.releaseNotesUrl = field ("releaseNotesUrl");
    info.sha256 = field ("sha256");
    info.macDownloadUrl = field ("macDownloadUrl");
    info.macSha256 = field ("macSha256");

    if (info.version.isEmpty() || ! info.version.containsOnly ("0123456789."))
        return "The update server's answer has no version number.";

    const auto host = hostOf (origin);
    // An address that fails is blanked while the rest of the reply stays usable, so callers must
    // expect empty addresses after a success.
    for (auto* address : { &info.downloadUrl, &info.releaseNotesUrl, &info.macDownloadUrl })
        if (! isTrustedReplyAddress (*address, host))
            address->clear();
    return {};
}

bool isNewerVersion (const juce::String& candidate, const juce::String& current)
{
    // Split by hand: two dots in a row give an empty part, and it counts.
    const auto parts = [] (const juce::String& version)
    {
        juce::StringArray result;
        result.addTokens (version, ".", {});
        return result;
    };
    const auto a = parts (candidate), b = parts (current);
    // "1.4.13" against "1.4.9" is decided at the third part. The shorter version is padded with
    // empty parts, which equal 0, so "1.4" and "1.4.0" tie and neither is newer.
    for (int i = 0; i < juce::jmax (a.size(), b.size()); ++i)
    {
        const auto x = i < a.size() ? leadingNumber (a[i]) : juce::String();
        const auto y = i < b.size() ? leadingNumber (b[i]) : juce::String();
        if (const int order = compareNumbers (x, y); order != 0)
            return order > 0;
    }
    return false;
}

juce::String fetchUpdateInfo (UpdateInfo& info, int timeoutMs, const juce::String& origin)
{
    if (! isAllowedUpdateOrigin (origin))
        return unreachable;

    int status = 0;
    const juce::String headers =
        juce::String ("User-Agent: Spoolbox/") + programVersion + "\r\nAccept: application/json";
    // No redirect is followed: the one request never turns into another one elsewhere.
    auto stream = juce::URL (updateEndpoint (origin))
                      .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                              .withConnectionTimeoutMs (timeoutMs)
                                              .withExtraHeaders (headers)
                                              .withNumRedirectsToFollow (0)
                                              .withStatusCode (&status));
    // A status without a stream means that a server did answer, which calls for a different
    // sentence than no connection.
    if (stream == nullptr)
        return status > 0 ? unreadable : unreachable;
    // With redirects not followed, a 3xx answer ends here as well.
    if (status != 200)
        return unreadable;

    // The clock starts once the stream is open, so connecting has its own time limit and reading
    // another.
    const auto started = juce::Time::getMillisecondCounter();
    juce::MemoryBlock reply (256);
    // Counts the bytes received. The block starts at 256 bytes and can be larger than a short
    // reply, so its own size can't serve as the length.
    size_t total = 0;
    juce::HeapBlock<char> buffer (updateLimits::readSize);
    while (! stream->isExhausted())
    {
        const int got = stream->read (buffer.get(), updateLimits::readSize);
        // An end or a read error both stop the loop; what has arrived is parsed, and a reply cut
        // short has to get past the parser.
        if (got <= 0)
            break;
        reply.ensureSize (total + (size_t) got);
        reply.copyFrom (buffer.get(), total, (size_t) got);
        total += (size_t) got;
        // Checked after each piece is added, so the block holds at most 65536 + 4096 bytes. A
        // reply of exactly 65536 bytes is accepted.
        if (total > (size_t) updateLimits::maxReplyBytes)
            return "The update server's answer is not what Spoolbox expects.";
        // Unsigned subtraction stays right when the millisecond counter wraps. The test runs
        // between reads, so it can't interrupt one that is blocking.
        if (juce::Time::getMillisecondCounter() - started > (juce::uint32) timeoutMs)
            return "The update server took too long to answer.";
    }
    return parseUpdateReply (juce::String::fromUTF8 (static_cast<const char*> (reply.getData()), (int) total), info,
                             origin);
}

} // namespace spoolbox
