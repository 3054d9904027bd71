#pragma once

// The 372-KMX main board's write lock, as the settings pages use it: while
// register 06 of page 43 does not hold the unlock code, the firmware
// acknowledges writes to the near settings memory and ignores them; 00
// there locks again.
//
// The code is the main board firmware's; the settings pages keep the same
// value as KMX_UNLOCK_CODE (gui/html/372-KMX/scripts/settings/
// motherboard-settings.js), and a test of varen-cli checks that the two
// agree. varen-cli and the window's command console both ask before they
// write a settings page.

#include <cstdint>

namespace console {

constexpr std::uint8_t MainBoardUnlockCode = 0x6B;
constexpr std::uint8_t MainBoardLockPage = 0x43;
constexpr std::uint8_t MainBoardLockRegister = 0x06;
constexpr std::uint8_t MainBoardLockedValue = 0x00;

// The main board and card settings pages, near (40-4F) and far (60-6F),
// which the boards lock.
constexpr bool isSettingsPage(unsigned page)
{
    return (page >= 0x40 && page <= 0x4F) || (page >= 0x60 && page <= 0x6F);
}

} // namespace console
