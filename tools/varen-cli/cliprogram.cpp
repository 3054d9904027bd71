#include "cliprogram.h"

#include <ostream>

namespace varencli {

std::ostream& out()
{
    // Without a buffer until main() gives it standard output's.
    static std::ostream stream(nullptr);
    return stream;
}

} // namespace varencli
