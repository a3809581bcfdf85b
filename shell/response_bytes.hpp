#pragma once
// A scheme answer's body handed to GLib without a copy: the bytes own the
// text and free it when WebKit has read the last of it. The page's largest
// files run to megabytes, and a copy of each on the GTK thread, into memory
// touched for the first time, held the window's other work back while the
// page started.

#include <glib.h>

#include <string>

namespace quorvane_shell {

GBytes* take_bytes(std::string body);

}  // namespace quorvane_shell
