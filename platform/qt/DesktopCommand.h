#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace tavimo {

// Runs a desktop helper (xdg-email, xdg-open) with an argument list, never through a shell,
// and tells whether it got the job going. Such a helper either hands the job to a program
// and ends at once, its status saying whether that worked, or runs the program in the
// foreground and ends only when the user closes it. So a helper that ends with status 0, or
// is still running a moment after it started, has started the job; one that cannot be run,
// or ends with another status, has failed.
class DesktopCommand {
 public:
  struct Outcome {
    bool started = false;
    // The helper's exit status; -1 when it could not be run or was killed.
    int exitCode = -1;
  };
  using Completion = std::function<void(const Outcome& outcome)>;

  // Starts `program` (a path) and returns at once; `done` is called once, on the main
  // thread, from the event loop. A helper still running is left to run, and reaped when it ends.
  static void run(const QString& program, const QStringList& arguments, Completion done);

  // What a helper's exit status means, in plain words, `program` saying what it looks for
  // ("mail program": "no mail program was found"); every xdg-utils helper has these statuses.
  static QString explainStatus(int exitCode, const QString& program);

  static constexpr int kSettleMilliseconds = 1500;
};

}  // namespace tavimo
