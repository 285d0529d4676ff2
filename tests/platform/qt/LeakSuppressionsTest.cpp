// The leak suppressions hide what the desktop's libraries keep at exit, and nothing of ours:
// a block our code loses inside Qt's event loop is still reported.
#include <gtest/gtest.h>

#include <QCameraDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QTimer>
#include <cstdint>

#include "tests/platform/qt/QtTestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tavimo {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// The address with its bits turned, so that no word in memory points at the block.
constexpr uintptr_t kMask = ~uintptr_t{0};

TEST(LeakSuppressionsTest, TheDesktopsLibrariesAreQuietAndOurOwnLeaksAreReported) {
  testing::qtApp();
  // The media backend's device monitor starts every device provider the desktop has.
  QMediaDevices::videoInputs();
  QCoreApplication::processEvents();
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a library's leak at start-up is reported";

  uintptr_t hidden = 0;
  QTimer::singleShot(0, [&hidden] { hidden = reinterpret_cast<uintptr_t>(new char[48]) ^ kMask; });
  for (int i = 0; i < 10 && hidden == 0; ++i) QCoreApplication::processEvents();
  ASSERT_NE(hidden, 0u);
  // One report on standard error: the block lost on purpose.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 1) << "a leak of ours inside the event loop is suppressed";
  delete[] reinterpret_cast<char*>(hidden ^ kMask);
}
#endif

}  // namespace
}  // namespace tavimo
