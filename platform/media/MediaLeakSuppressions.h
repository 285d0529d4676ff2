#pragma once

// GStreamer keeps process-wide state that is never torn down: its registry and the plugins
// it loaded, their type and class data, the caps and formats they cache, and ORC's code
// tables. Each pattern names a GStreamer library, matched against every frame of an
// allocation's stack; these libraries never call back into our code. Their frames are named
// only when stacks are unwound in full (fast_unwind_on_malloc=0). GLib is not a pattern: it
// is in the stack of much that our own code allocates.
#define TAVIMO_GSTREAMER_LEAK_SUPPRESSIONS \
  "leak:libgstreamer-1.0.so\n"             \
  "leak:libgstbase-1.0.so\n"               \
  "leak:libgstvideo-1.0.so\n"              \
  "leak:libgstaudio-1.0.so\n"              \
  "leak:libgstpbutils-1.0.so\n"            \
  "leak:liborc-0.4.so\n"                   \
  "leak:*/gstreamer-1.0/libgst*\n"
