// The launch-at-login facility: whether Norvane starts when the user logs in. On Linux this is an XDG
// autostart entry, $XDG_CONFIG_HOME/autostart/norvane.desktop (~/.config/autostart by default).
#pragma once

// True when the entry exists, can be read and is not marked Hidden=true (how a desktop hides an
// autostart entry the user switched off).
bool launchAtLoginIsEnabled();

// Writes the entry (true) or removes it (false). A failure is logged as
// "Failed to enable launch at login: REASON" (or "disable") and not reported further.
void launchAtLoginSetEnabled(bool enabled);
