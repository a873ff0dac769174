// Norvane's icon and the variants the tray shows: one drawing (icons/norvane.svg), rendered at the sizes
// trays and docks ask for (16 to 256 pixels), with a badge for a phone waiting, input paused, or the
// server stopped.
#pragma once

#include <QIcon>

enum class AppIconState { Idle, Attention, Paused, Stopped };

QIcon appIcon(AppIconState state = AppIconState::Idle);
