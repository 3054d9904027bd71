#pragma once

// The built-in register contents of each board: a plausible, healthy system
// whose decoded values sit inside their limits. The seeds are tables at the
// top of defaultprofile.cpp; extend them there.

#include "profile.h"

namespace modsim {

class DefaultProfile {
public:
    static Profile build(Board board);
};

} // namespace modsim
