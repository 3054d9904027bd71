#pragma once

// The boards' write lock under varen-cli's names; the values live with the
// console layer (console/boardlocks.h), which the window shares.

#include "console/boardlocks.h"

namespace varencli {

using console::isSettingsPage;
using console::MainBoardLockedValue;
using console::MainBoardLockPage;
using console::MainBoardLockRegister;
using console::MainBoardUnlockCode;

} // namespace varencli
