// The leak patterns of programs that use GStreamer without Qt: the recorder's tests and
// the command-line tool. The app gets the same lines from the Qt layer's list.
#include "platform/media/MediaLeakSuppressions.h"

extern "C" const char* __lsan_default_suppressions();   // NOLINT(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  // And, as in the Qt layer's list, what shared libraries allocate as the loader starts them.
  return TAVIMO_GSTREAMER_LEAK_SUPPRESSIONS "leak:_dl_init\n";
}

// As in the Qt layer's list: stacks unwound in full, so that each pattern finds its library,
// and the thread-local blocks of plugins loaded at run time not followed, whose record in
// this toolchain can be stale and crash the check.
extern "C" const char* __asan_default_options();   // NOLINT(bugprone-reserved-identifier)
extern "C" const char* __asan_default_options() {  // NOLINT(bugprone-reserved-identifier)
  return "fast_unwind_on_malloc=0:intercept_tls_get_addr=0";
}
