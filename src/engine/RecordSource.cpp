/*
 * Compares two sources by kind and then by the fields that pick the sound for that kind, so
 * leftovers in other fields don't count.
 */
#include "RecordSource.h"

namespace spoolbox
{

bool RecordSource::operator== (const RecordSource& other) const
{
    if (kind != other.kind)
        return false;
    if (kind == kindEverything)
        return true;
    if (kind == kindProgram)
        return program == other.program;
    if (device != other.device)
        return false;
    return kind != kindInput || (firstChannel == other.firstChannel && numChannels == other.numChannels);
}

} // namespace spoolbox
