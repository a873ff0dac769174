// The scale of GNOME's primary logical monitor, from the compositor's display configuration.
#pragma once

// The scale (fractional scales included), or 0 when the compositor does not say.
float mutter_display_scale();
