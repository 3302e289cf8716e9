/*
 * Reads a thread's CPU clock through pthread, so waiting costs nothing; a null thread or failing
 * call gives -1.0, never an exception.
 */
#include "ThreadCpu.h"

#include <pthread.h>
#include <time.h>

namespace spoolbox
{

double threadCpuSeconds (juce::Thread::ThreadID thread)
{
    clockid_t clock;
    if (thread == nullptr || pthread_getcpuclockid ((pthread_t) thread, &clock) != 0)
        return -1.0;
    timespec ts {};
    if (clock_gettime (clock, &ts) != 0)
        return -1.0;
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

} // namespace spoolbox
