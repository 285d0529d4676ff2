// Qt Multimedia keeps its GStreamer backend as a process-wide object that is never torn
// down: the PulseAudio context its device monitor opens, and the message of the Vulkan
// device provider that fails to start where there is no Vulkan device (from GStreamer's
// extra plugin set, found on many desktops), are still held at exit; so are GLib's and other
// shared libraries' start-up allocations, the fontconfig state that Qt's font database loads
// when a widget first lays out text and the D-Bus connection the desktop platform opens.
//
// LeakSanitizer suppresses a leak when any frame of its allocation stack matches a pattern,
// so each pattern names a library (or the loader's start-up of shared libraries) that never
// calls back into our code. Those libraries are built without frame pointers: the stacks are
// unwound in full (fast_unwind_on_malloc=0), else the unwinding stops at their first frame
// and the pattern has nothing to match. GLib itself is not a pattern: Qt's event loop runs on
// it, so it is in the stack of nearly everything our own code allocates.
#include "platform/media/MediaLeakSuppressions.h"

extern "C" const char* __lsan_default_suppressions();   // NOLINT(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "leak:libpulse.so\n"
         "leak:libgstvulkan-1.0.so\n"
         "leak:_dl_init\n"
         "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
      // The recorder's GStreamer, in lines of its own.
      TAVIMO_GSTREAMER_LEAK_SUPPRESSIONS;
}

// The leak check does not follow the thread-local blocks that plugins loaded at run time get
// (intercept_tls_get_addr=0): this toolchain's record of them can hold a block that the C
// library has already let go of, and the check then crashes before it reports anything,
// depending on nothing more than where the plugins happened to be loaded.
extern "C" const char* __asan_default_options();   // NOLINT(bugprone-reserved-identifier)
extern "C" const char* __asan_default_options() {  // NOLINT(bugprone-reserved-identifier)
  return "fast_unwind_on_malloc=0:intercept_tls_get_addr=0";
}
