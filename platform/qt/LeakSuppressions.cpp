// Qt Multimedia keeps its GStreamer backend as a process-wide object that is never torn
// down: the PulseAudio context its device monitor opens, and GLib's start-up allocations,
// are still held at exit; so are the fontconfig state that Qt's font database loads when a
// widget first lays out text and the D-Bus connection the desktop platform opens.
// LeakSanitizer reads these patterns; nothing of ours is in those stacks.
extern "C" const char* __lsan_default_suppressions();   // NOLINT(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "leak:libpulse.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}
