// The calling thread's check that ends a text between two characters (see enter_text_stop_check).
#pragma once

// Whether the thread's text is to stop before its next character: asked by every backend's text
// loop. False when no check is set.
bool text_stop_requested();
