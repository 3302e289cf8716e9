/*
 * Answers questions about processes by reading /proc afresh on each call, with nothing cached.
 * Names come from the exe link or, failing that, from the kernel's short name, and one tolerant
 * comparison serves both the search over all processes and the walk up the parents. A process may
 * end between two reads; its files then read as empty and it matches no real name.
 */
#include "Processes.h"

#include <unistd.h>

namespace spoolbox
{

namespace
{
juce::File procFolder (int pid)
{
    return juce::File ("/proc").getChildFile (juce::String (pid));
}

bool sameName (const juce::String& name, const juce::String& wanted)
{
    if (name.equalsIgnoreCase (wanted))
        return true;
    // The kernel's short name keeps only the first 15 bytes.
    return name.length() == 15 && wanted.length() > 15 && wanted.substring (0, 15).equalsIgnoreCase (name);
}
} // namespace

juce::String processName (int pid)
{
    if (pid <= 0)
        return {};
    const auto exe = procFolder (pid).getChildFile ("exe");
    char path[4096];
    const auto n = ::readlink (exe.getFullPathName().toRawUTF8(), path, sizeof (path) - 1);
    if (n > 0)
    {
        // readlink adds no terminator; the size passed above leaves room for this one.
        path[n] = 0;
        auto name = juce::String::fromUTF8 (path).fromLastOccurrenceOf ("/", false, false);
        // The kernel adds these ten characters when the file was replaced or removed while the
        // program runs.
        if (name.endsWith (" (deleted)"))
            name = name.dropLastCharacters (10);
        if (name.isNotEmpty())
            return name;
    }
    return procFolder (pid).getChildFile ("comm").loadFileAsString().trim();
}

int parentProcess (int pid)
{
    if (pid <= 0)
        return 0;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const auto stat = procFolder (pid).getChildFile ("stat").loadFileAsString();
    // For "42 (a b) S 7 1" this leaves "S 7 1", so the parent, 7, is field 1.
    const auto rest = stat.fromLastOccurrenceOf (")", false, false).trim();
    const auto fields = juce::StringArray::fromTokens (rest, " ", "");
    return fields.size() >= 2 ? fields[1].getIntValue() : 0;
}

bool isProcessRunning (const juce::String& executableName)
{
    if (executableName.isEmpty())
        return false;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        // Entries that do not start with a number give 0 and are skipped.
        const auto pid = entry.getFile().getFileName().getIntValue();
        if (pid > 0 && sameName (processName (pid), executableName))
            return true;
    }
    return false;
}

bool processDescendsFrom (int pid, const juce::String& executableName)
{
    // Generation 0 is the process itself. An unreadable parent comes back as 0, which ends the
    // walk, as does reaching process 1.
    for (int generation = 0; generation <= 16 && pid > 1; ++generation)
    {
        if (sameName (processName (pid), executableName))
            return true;
        const int parent = parentProcess (pid);
        if (parent == pid)
            break;
        pid = parent;
    }
    return false;
}

} // namespace spoolbox
