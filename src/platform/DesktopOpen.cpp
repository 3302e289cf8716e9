#include "DesktopOpen.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace spoolbox
{

namespace
{
bool isExecutable (const std::string& path)
{
    return ! path.empty() && ::access (path.c_str(), X_OK) == 0 && ! juce::File (path).isDirectory();
}

// The program's full path: as given when it holds a slash, else the first executable match in PATH.
std::string findProgram (const juce::String& program)
{
    if (program.containsChar ('/'))
        return isExecutable (program.toStdString()) ? program.toStdString() : std::string();

    const char* path = std::getenv ("PATH");
    juce::StringArray folders;
    folders.addTokens (juce::String::fromUTF8 (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin"), ":", "");
    for (const auto& folder : folders)
    {
        if (folder.isEmpty())
            continue;
        const auto candidate = (folder + "/" + program).toStdString();
        if (isExecutable (candidate))
            return candidate;
    }
    return {};
}
} // namespace

bool startDetached (const juce::StringArray& arguments)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return false;

    const auto program = findProgram (arguments[0]);
    if (program.empty())
        return false;

    // Everything the children need is prepared here: after fork() they only make
    // async-signal-safe calls.
    std::vector<std::string> storage;
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    const pid_t child = ::fork();
    if (child < 0)
        return false;

    if (child == 0)
    {
        // A second fork leaves the program to init, so nobody here has to wait for it.
        const pid_t grandchild = ::fork();
        if (grandchild == 0)
        {
            ::setsid();
            ::execv (program.c_str(), argv.data());
            ::_exit (127);
        }
        ::_exit (grandchild < 0 ? 1 : 0);
    }

    int status = 0;
    while (::waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

bool openWithDesktop (const juce::String& target)
{
    const bool isPath = target.startsWithChar ('/');
    const bool isWebAddress = target.startsWithIgnoreCase ("https://") || target.startsWithIgnoreCase ("http://");
    if (! (isPath || isWebAddress))
        return false;
    return startDetached ({ "xdg-open", target });
}

} // namespace spoolbox
