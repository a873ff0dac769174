// KDE Plasma's way in: KWin's fake-input protocol (org_kde_kwin_fake_input), which KWin offers only to
// a program whose installed .desktop file names it in X-KDE-Wayland-Interfaces. No dialog, no session:
// the events go straight into KWin's input, keys as evdev codes through the user's layout.
#pragma once

#include "remote_desktop.h"

// True when the compositor offers this process KWin's fake input with keyboard keys (KWin 5.27 or
// later, and the grant installed).
bool kwin_fake_input_offered();

// A connection of its own to KWin with the fake-input device authenticated; null with the reason when
// the compositor does not offer it (not KWin, or no grant) or offers a version without keyboard keys.
std::unique_ptr<remote_desktop> kwin_fake_input_open(std::string &reason);
