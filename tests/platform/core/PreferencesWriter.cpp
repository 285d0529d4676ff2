// A process that saves preferences in a loop until it is killed, for the kill tests:
//
//   PreferencesWriter FILE RUN CHILD
//
// Every round sets the shared keys (one of each kind) and this child's own counter to
// values that name the run, the child and the round, and saves. After its first save it
// writes one byte to standard output, so that the killer knows the loop is under way.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "tests/platform/core/WrittenValues.h"

int main(int argc, char** argv) {
  using namespace tavimo;
  if (argc != 4) {
    std::fprintf(stderr, "usage: PreferencesWriter FILE RUN CHILD\n");
    return 2;
  }
  const int run = std::atoi(argv[2]);
  const int child = std::atoi(argv[3]);
  auto store = UserDefaults::withFile(argv[1]);
  for (int round = 0;; ++round) {
    for (const auto& [key, value] : writtenValues(run, child, round)) store->setObject(value, key);
    // A save never waits for the other writers' lock; it is tried again until it is had.
    bool saved = store->synchronize();
    for (int attempt = 0; !saved && attempt < 20000; ++attempt) {
      ::usleep(500);
      saved = store->synchronize();
    }
    if (!saved) {
      std::fprintf(stderr, "PreferencesWriter: a save failed\n");
      return 1;
    }
    if (round == 0) {
      const char ready = 'r';
      if (::write(STDOUT_FILENO, &ready, 1) != 1) return 1;
    }
  }
}
