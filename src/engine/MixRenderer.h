#pragma once

// Stand-in: only the scope of the mix renderer, which the Session hands to the player. The
// renderer itself arrives with the playback engine and replaces this file.

namespace spoolbox
{

class MixRenderer
{
public:
    // What a render covers: the first track's first clip alone, the whole mix with the master
    // chain, or one track through its own chain.
    enum Scope : int
    {
        take = 0,
        mix = 1,
        track = 2
    };
};

} // namespace spoolbox
