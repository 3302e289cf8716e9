#pragma once

#include "look/Skin.h"

#include <gtest/gtest.h>

namespace spoolbox::testing
{

// Two skins say the same: name, blurb, face, wood cheeks and all 44 colours.
inline void expectSameSkin (const ui::Skin& a, const ui::Skin& b)
{
    EXPECT_EQ (a.name, b.name);
    EXPECT_EQ (a.blurb, b.blurb);
    EXPECT_EQ (a.face, b.face);
    EXPECT_EQ (a.woodCheeks, b.woodCheeks);
    const auto ca = a.colours(), cb = b.colours();
    for (size_t i = 0; i < ca.size(); ++i)
        EXPECT_EQ (ca[i]->getARGB(), cb[i]->getARGB()) << b.name << " colour " << i;
}

} // namespace spoolbox::testing
