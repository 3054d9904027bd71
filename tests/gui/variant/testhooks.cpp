// Linked only into the test variant of the program: before main() runs, it
// makes every bridge object start with the dialogs that tests drive through
// the environment (LoggedPageDialogs).

#include "loggedpagedialogs.h"

#include <memory>

namespace {

const bool installed = [] {
    PageDialogs::setFactory([] { return std::make_shared<LoggedPageDialogs>(); });
    return true;
}();

} // namespace
