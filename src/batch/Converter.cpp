/*
 * Keeps a list of sound files and works through it on one background thread: scanning probes added
 * files into rows, converting turns waiting rows into output files one at a time. The public calls
 * only leave a request under the lock, raise a flag and wake run(), which takes the request and
 * does the slow work with the lock released. The scanning and converting flags shut each other's
 * calls out, so the rows keep their places while either job runs. Counters tell a polling reader
 * that something moved, and the getters hand out copies taken under the lock.
 */
#include "batch/Converter.h"

#include "platform/FileIdentity.h"

#include <algorithm>

namespace spoolbox::batch
{

namespace
{
const char* const notConvertedText = "Not converted: the batch was cancelled.";
const char* const cancelledText = "Cancelled: nothing was left of it.";
// While a recording holds the conversion up, the flag is looked at again at this interval.
constexpr int holdLookMs = 50;
// The longest the destructor waits for the thread; JUCE ends a thread by force once this has
// passed.
constexpr int stopWaitMs = 20000;

// Accepts the unsupported extensions too, so such a file in a folder gets a row that says why it
// can't be read instead of vanishing into the notAudio count.
bool isSoundFileName (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    return extension.isNotEmpty() &&
           (readableExtensions().contains (extension) || unsupportedExtensions().contains (extension));
}

// Matches the marker anywhere in the name and in any case. Only files found inside folders are
// tested, and a match is left out without being counted.
bool isUnfinishedOutput (const juce::File& file)
{
    return file.getFileName().containsIgnoreCase (".spoolbox-part-");
}

// Runs one step of the batch thread's work; what it throws becomes the sentence for its row.
template <typename Step> juce::String caught (Step&& step)
{
    // An empty result means the step went through. Nothing may escape from here, because an
    // exception leaving run() would end the thread or the program.
    try
    {
        step();
        return {};
    }
    catch (const std::bad_alloc&)
    {
        return "There is not enough memory for this file.";
    }
    catch (...)
    {
        return "Spoolbox ran into an unexpected failure with this file.";
    }
}
} // namespace

// The thread starts last, when the members that run() reads are in place. The format and bit rate
// set here hold until start() brings its own.
Converter::Converter (ConvertFunction convert)
    : juce::Thread ("Spoolbox Batch Convert"), convertOne (std::move (convert))
{
    settings.format = mp3;
    settings.kbps = 320;
    startThread (juce::Thread::Priority::low);
}

Converter::~Converter()
{
    // Both flags go up before the wake-up: stopping() makes a conversion's next progress call
    // return false, a scan looks at threadShouldExit(), and notify() ends the endless wait of an
    // idle thread.
    cancelRequested = true;
    signalThreadShouldExit();
    notify();
    stopThread (stopWaitMs);
}

// Device and inode, as in "12:345", name the file itself, so two paths to one file give one key.
// Without an identity the full path has to do, and then each path counts as its own file.
juce::String Converter::sourceKey (const juce::File& file)
{
    if (const auto identity = fileIdentity (file))
        return juce::String (identity->device) + ":" + juce::String (identity->inode);
    return file.getFullPathName();
}

void Converter::addSources (const juce::Array<juce::File>& sources, bool subfolders)
{
    if (converting || sources.isEmpty())
        return;
    {
        const juce::ScopedLock sl (lock);
        // Counts start afresh only when no scan is running; files added during a scan add to the
        // same totals.
        if (! scanning)
            found = {};
        pendingSources.addArray (sources);
        includeSubfolders = subfolders;
        // Set while holding the lock, so that the thread cannot take these files and finish
        // with them before the flag is up.
        scanning = true;
    }
    changed();
    notify();
}

ScanCounts Converter::scanCounts() const
{
    const juce::ScopedLock sl (lock);
    return found;
}

void Converter::remove (std::vector<int> indices)
{
    if (converting || scanning)
        return;
    // Highest index first, so that erasing a row doesn't shift the ones still to go: { 1, 3, 3 }
    // becomes { 3, 1 }.
    std::sort (indices.begin(), indices.end(), std::greater<int>());
    indices.erase (std::unique (indices.begin(), indices.end()), indices.end());
    {
        const juce::ScopedLock sl (lock);
        for (const int index : indices)
        {
            if (index < 0 || index >= (int) rows.size())
                continue;
            // Forgetting the key lets the file be added again later. The stored key is used, not a
            // fresh one, since the file may have moved or gone since it was listed. rows and
            // rowKeys must lose the same index together.
            knownSources.erase (rowKeys[(size_t) index]);
            rows.erase (rows.begin() + index);
            rowKeys.erase (rowKeys.begin() + index);
        }
    }
    changed();
}

void Converter::clear()
{
    if (converting || scanning)
        return;
    {
        const juce::ScopedLock sl (lock);
        rows.clear();
        rowKeys.clear();
        knownSources.clear();
    }
    changed();
}

void Converter::start (const Settings& newSettings)
{
    if (converting || scanning)
        return;
    {
        const juce::ScopedLock sl (lock);
        settings = newSettings;
        startRequested = true;
        // Failed and cancelled rows get another go; done and unreadable ones keep their status and
        // message.
        for (auto& row : rows)
            if (row.status != ItemStatus::unreadable && row.status != ItemStatus::done)
            {
                row.status = ItemStatus::waiting;
                row.progress = 0.0;
                row.message = {};
            }
        // Both flags change under the lock that run() needs to take the request, so the thread
        // can't finish the batch and clear converting before it has been set.
        cancelRequested = false;
        converting = true;
    }
    changed();
    notify();
}

bool Converter::cancel()
{
    // run() clears converting and cancelRequested together under this lock, so a late cancel can't
    // slip between the two and stop the next batch. The first call in a batch returns false, the
    // second true.
    const juce::ScopedLock sl (lock);
    if (! converting)
        return false;
    return cancelRequested.exchange (true);
}

std::vector<Item> Converter::items() const
{
    const juce::ScopedLock sl (lock);
    return rows;
}

std::optional<std::pair<int, double>> Converter::current() const
{
    const juce::ScopedLock sl (lock);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].status == ItemStatus::converting)
            return std::make_pair ((int) i, rows[i].progress);
    return std::nullopt;
}

double Converter::progress() const
{
    const juce::ScopedLock sl (lock);
    double total = 0.0, counted = 0.0;
    for (const auto& row : rows)
    {
        // Written as a negated comparison so that a rate that is not a number is skipped as well
        // as zero, before it can become a divisor.
        if (row.status == ItemStatus::unreadable || ! (row.info.sampleRate > 0.0))
            continue;
        // Duration in seconds, at least 1, so that very short files still count. A finished 60 s
        // row and a 180 s row at 0.5 give (60 + 90) / 240 = 0.625. Failed and cancelled rows count
        // in full, or the total could not reach 1.
        const double weight = std::max (1.0, (double) row.info.length / row.info.sampleRate);
        total += weight;
        if (row.status == ItemStatus::done || row.status == ItemStatus::failed || row.status == ItemStatus::cancelled)
            counted += weight;
        else if (row.status == ItemStatus::converting)
            counted += weight * row.progress;
    }
    return total > 0.0 ? counted / total : 0.0;
}

Counts Converter::counts() const
{
    const juce::ScopedLock sl (lock);
    Counts c;
    for (const auto& row : rows)
        switch (row.status)
        {
        case ItemStatus::done:
            ++c.done;
            break;
        case ItemStatus::failed:
            ++c.failed;
            break;
        case ItemStatus::cancelled:
            ++c.cancelled;
            break;
        case ItemStatus::unreadable:
            ++c.unreadable;
            break;
        case ItemStatus::waiting:
        case ItemStatus::converting:
            ++c.toDo;
            break;
        }
    return c;
}

void Converter::run()
{
    // Each pass takes what was asked for, does it and looks again, so requests left during the
    // work are found before the thread sleeps.
    while (! threadShouldExit())
    {
        juce::Array<juce::File> sources;
        bool subfolders = false, startTaken = false;
        {
            const juce::ScopedLock sl (lock);
            sources.swapWith (pendingSources);
            subfolders = includeSubfolders;
            // Taking the request also resets it. Sources and a start can't both be pending, as
            // addSources() refuses while converting and start() while scanning, so handling one of
            // them per pass loses nothing.
            startTaken = std::exchange (startRequested, false);
        }

        if (! sources.isEmpty())
        {
            caught ([&] { scan (sources, subfolders); });
            {
                const juce::ScopedLock sl (lock);
                // More files may have been added during the scan; the flag then stays up until a
                // later pass has dealt with them.
                if (pendingSources.isEmpty())
                    scanning = false;
            }
            changed();
        }
        else if (startTaken)
        {
            caught ([&] { convertQueue(); });
            {
                const juce::ScopedLock sl (lock);
                converting = false;
                cancelRequested = false;
            }
            changed();
        }
        else
            wait (-1);
    }
}

// Gathers candidates from all sources, sorts them, then probes them one by one. Files named
// directly skip the extension test and go to the probe whatever they are called.
void Converter::scan (const juce::Array<juce::File>& sources, bool subfolders)
{
    ScanCounts counts;
    juce::Array<juce::File> candidates;
    const std::function<bool()> shouldStop = [this] { return threadShouldExit(); };

    for (const auto& source : sources)
    {
        if (threadShouldExit())
            return;
        if (source.isDirectory())
        {
            for (const auto& file : listFilesFollowingLinks (source, subfolders, shouldStop))
            {
                if (isUnfinishedOutput (file))
                    continue;
                if (isSoundFileName (file))
                    candidates.add (file);
                else
                    ++counts.notAudio;
            }
        }
        else if (source.existsAsFile())
            candidates.add (source);
    }
    // The folder listing may have been broken off by shouldStop, so an incomplete list isn't
    // worked on.
    if (threadShouldExit())
        return;

    // Natural order without regard to case puts "track 2" before "track 10". Only this scan's
    // files are sorted; rows already listed stay where they are.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const juce::File& a, const juce::File& b)
                      { return a.getFullPathName().compareNatural (b.getFullPathName(), false) < 0; });

    for (const auto& file : candidates)
    {
        if (threadShouldExit())
            return;
        const auto key = sourceKey (file);
        bool known = false;
        {
            // Looked up before the probe to spare opening a file that is listed already. The lock
            // is let go again so that the list can be read while a slow probe runs.
            const juce::ScopedLock sl (lock);
            known = knownSources.count (key) > 0;
        }
        if (known)
            ++counts.alreadyListed;
        else
        {
            Item row;
            row.source = file;
            if (auto failure = caught ([&] { row.info = probeSource (file); }); failure.isNotEmpty())
            {
                row.info = {};
                row.info.error = std::move (failure);
            }
            row.status = row.info.ok ? ItemStatus::waiting : ItemStatus::unreadable;
            row.message = row.info.error;

            const juce::ScopedLock sl (lock);
            // The insert decides whether the file is new, and key, row and row key are stored
            // under one lock so that they always match.
            if (knownSources.insert (key).second)
            {
                rows.push_back (std::move (row));
                rowKeys.push_back (key);
                ++counts.added;
                if (rows.back().status == ItemStatus::unreadable)
                    ++counts.unreadable;
            }
            else
                ++counts.alreadyListed;
        }
        // Raised for each file, so rows can appear while the scan is still going.
        changed();
    }

    // The totals are added once at the end; a scan that is stopped early leaves them as they were.
    const juce::ScopedLock sl (lock);
    found.added += counts.added;
    found.alreadyListed += counts.alreadyListed;
    found.unreadable += counts.unreadable;
    found.notAudio += counts.notAudio;
}

// Runs inside the convert function's progress callback, on the batch thread. Waiting here
// therefore holds the conversion itself, and returning false tells it to stop. A cancel or
// shutdown ends the hold too.
bool Converter::progressOf (size_t row, double fraction)
{
    while (sessionRecording && ! stopping())
        wait (holdLookMs);
    {
        const juce::ScopedLock sl (lock);
        if (row < rows.size())
            rows[row].progress = fraction;
    }
    ++progressCounter;
    return ! stopping();
}

void Converter::convertQueue()
{
    Settings batch;
    {
        const juce::ScopedLock sl (lock);
        batch = settings;
    }
    // Full paths of the outputs this batch has finished, in lower case, so that "Song.mp3" and
    // "song.mp3" count as the same name.
    std::set<juce::String> claimed;
    const TakenTest taken = [&claimed] (const juce::File& file)
    { return claimed.count (file.getFullPathName().toLowerCase()) > 0; };

    // The end is tested inside, because the size may only be read under the lock.
    for (size_t i = 0;; ++i)
    {
        juce::File source;
        {
            const juce::ScopedLock sl (lock);
            if (i >= rows.size())
                break;
            auto& row = rows[i];
            if (row.status != ItemStatus::waiting)
                continue;
            // After a cancel the loop still runs to the end of the list, so that no row is left
            // waiting.
            if (stopping())
            {
                row.status = ItemStatus::cancelled;
                row.message = notConvertedText;
                changed();
                continue;
            }
            row.status = ItemStatus::converting;
            row.progress = 0.0;
            source = row.source;
        }
        changed();

        Outcome outcome;
        // Called without the lock: progressOf() takes it for a moment at each step, and the
        // getters would otherwise block for the length of a whole file.
        if (auto failure = caught (
                [&]
                { outcome = convertOne (source, batch, taken, [this, i] (double f) { return progressOf (i, f); }); });
            failure.isNotEmpty())
        {
            outcome = {};
            outcome.error = std::move (failure);
        }

        {
            const juce::ScopedLock sl (lock);
            if (i >= rows.size())
                break;
            auto& row = rows[i];
            // Cancelled is tested before the error, so a cancelled file isn't shown as failed even
            // if it also brings an error text.
            if (outcome.cancelled)
            {
                row.status = ItemStatus::cancelled;
                row.message = cancelledText;
            }
            else if (outcome.error.isNotEmpty())
            {
                row.status = ItemStatus::failed;
                row.message = outcome.error;
            }
            else
            {
                row.status = ItemStatus::done;
                row.progress = 1.0;
                row.output = outcome.output;
                row.message = outcome.notes;
                claimed.insert (outcome.output.getFullPathName().toLowerCase());
            }
        }
        changed();
    }
}

} // namespace spoolbox::batch
