#pragma once

#include "batch/Conversion.h"

#include <atomic>
#include <optional>
#include <set>
#include <vector>

namespace spoolbox::batch
{

enum class ItemStatus : int
{
    waiting = 0,
    unreadable = 1, // the probe refused it: shown, never converted
    converting = 2,
    done = 3,
    failed = 4,
    cancelled = 5
};

// One row of the list.
struct Item
{
    juce::File source;
    SourceInfo info;
    ItemStatus status = ItemStatus::waiting;
    double progress = 0.0;
    juce::File output;    // set when done
    juce::String message; // the probe's error, the error or cancel text, or the notes of a done file
};

// The rows by status; toDo counts the waiting and the converting ones.
struct Counts
{
    int done = 0, failed = 0, cancelled = 0, unreadable = 0, toDo = 0;
};

// What the scans found since the list was last idle.
struct ScanCounts
{
    int added = 0;         // new rows
    int alreadyListed = 0; // files that were listed already
    int unreadable = 0;    // new rows the probe refused
    int notAudio = 0;      // files in added folders whose extension is not a sound file's
};

// The list of the Batch Convert window and the "Spoolbox Batch Convert" thread that scans what is
// added and converts the list one file at a time. Every function is called on the message thread;
// the panel polls the atomics below (changeCounter: copy the list again; progressCounter: only
// the row of current() moved on).
class Converter : public juce::Thread
{
public:
    // How one file is converted: convertFile, or a stand-in for tests.
    using ConvertFunction =
        std::function<Outcome (const juce::File&, const Settings&, const TakenTest&, const Progress&)>;

    explicit Converter (ConvertFunction convert = convertFile);
    ~Converter() override;

    // Adds files and folders (with their subfolders when includeSubfolders) to be scanned.
    // Ignored while converting or when the array is empty.
    void addSources (const juce::Array<juce::File>& sources, bool includeSubfolders);
    ScanCounts scanCounts() const;
    // Removes the rows of these indices (each once; indices off the list are skipped). Ignored
    // while converting or scanning.
    void remove (std::vector<int> indices);
    // Empties the list (not the scan counts). Ignored while converting or scanning.
    void clear();
    // Converts every row that is not unreadable or done yet. Ignored while converting or scanning.
    void start (const Settings& settings);
    // Asks the conversion to stop; returns whether it had been asked already. False while idle.
    bool cancel();

    std::vector<Item> items() const;
    // The index and progress of the row being converted.
    std::optional<std::pair<int, double>> current() const;
    // The progress of the whole batch, 0 to 1, each row weighed by its duration.
    double progress() const;
    Counts counts() const;

    // The key a file is listed under: the same for every path that leads to it.
    static juce::String sourceKey (const juce::File& file);

    std::atomic<bool> scanning { false };
    std::atomic<bool> converting { false };
    std::atomic<bool> cancelRequested { false };
    // Set by the panel while the Session records (or is paused recording): converting then
    // stands still between blocks and goes on by itself when the flag is cleared.
    std::atomic<bool> sessionRecording { false };
    std::atomic<int> changeCounter { 0 };
    std::atomic<int> progressCounter { 0 };

    void run() override;

private:
    void scan (const juce::Array<juce::File>& sources, bool subfolders);
    void convertQueue();
    bool progressOf (size_t row, double fraction);
    bool stopping() const { return cancelRequested.load() || threadShouldExit(); }
    void changed() { ++changeCounter; }

    const ConvertFunction convertOne;

    mutable juce::CriticalSection lock;
    std::vector<Item> rows;
    std::vector<juce::String> rowKeys; // the source key of each row, as it was when listed
    std::set<juce::String> knownSources;
    ScanCounts found;
    juce::Array<juce::File> pendingSources;
    bool includeSubfolders = false;
    bool startRequested = false;
    Settings settings;

    JUCE_DECLARE_NON_COPYABLE (Converter)
};

} // namespace spoolbox::batch
