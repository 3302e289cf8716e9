#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace spoolbox
{

// What the maker's site says of the newest version.
struct UpdateInfo
{
    juce::String version, downloadUrl, releaseNotesUrl, sha256, macDownloadUrl, macSha256;
};

namespace updateLimits
{
constexpr int timeoutMs = 8000;
constexpr int readSize = 4096;
constexpr int maxReplyBytes = 65536;
constexpr int maxNesting = 16;
constexpr int maxAddressLength = 2048;
} // namespace updateLimits

// The origin the check asks: the "updateOrigin" setting when there is one, else the build's.
juce::String updateOrigin (const juce::PropertiesFile* settings);
// An origin the check may ask: "https://" and a host, or "http://" to this machine only
// (127.0.0.1, ::1, localhost), with an optional port and nothing after it.
bool isAllowedUpdateOrigin (const juce::String& origin);
// The origin followed by "/api/spoolbox/latest".
juce::String updateEndpoint (const juce::String& origin);

// One GET of the endpoint, blocking (for a worker thread): empty text on success (info filled),
// else the sentence to show.
juce::String fetchUpdateInfo (UpdateInfo& info, int timeoutMs, const juce::String& origin);
// Reads a reply: empty text on success, else the sentence to show. Addresses in it are kept only
// when they are "https://" on the origin's host.
juce::String parseUpdateReply (const juce::String& text, UpdateInfo& info, const juce::String& origin);
// Dotted versions compared part by part as numbers of any length ("1.4.9" is older than "1.4.13").
bool isNewerVersion (const juce::String& candidate, const juce::String& current);
// Whether an address from a reply may be opened: "https://" on the host, without a user part,
// quotes, blanks or control characters, at most 2048 characters.
bool isTrustedReplyAddress (const juce::String& address, const juce::String& host);
// The host of an address such as "https://Example.org:8443/x" ("Example.org"), or "".
juce::String hostOf (const juce::String& address);

} // namespace spoolbox
