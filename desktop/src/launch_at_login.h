// The launch-at-login facility: whether Norvane starts when the user logs in. On Linux an XDG
// autostart entry, $XDG_CONFIG_HOME/autostart/norvane.desktop (~/.config/autostart by default;
// launch_at_login_xdg.cpp); on macOS the application's login item, registered with the system's
// login-item service (launch_at_login_macos.mm).
#pragma once

// Linux: true when the entry exists, can be read and is not marked Hidden=true (how a desktop hides
// an autostart entry the user switched off). macOS: true when the login item is enabled.
bool launchAtLoginIsEnabled();

// Registers (true) or removes (false) the entry or login item. A failure is logged as
// "Failed to enable launch at login: REASON" (or "disable"; on macOS to the unified system log) and
// not reported further.
void launchAtLoginSetEnabled(bool enabled);

#ifndef __APPLE__
#include <QByteArray>
#include <QString>

// The Exec value of the XDG entry for this program, quoted and escaped so that a desktop reads back
// exactly this path as the program, whatever characters it holds.
QByteArray xdgExecValue(const QString &program);
#endif
