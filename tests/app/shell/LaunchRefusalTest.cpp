// The app as a user starts it with something it cannot run on: one line, exit status 2,
// and no window (the window's first log lines never come).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace tavimo {
namespace {

namespace fs = std::filesystem;

// The status stays -1 when the app could not be started, which no exit status can equal.
struct AppRun {
  int status = -1;
  std::string err;
};

// Runs the app with `args`, its environment changed by `changes` (an empty value unsets).
AppRun runApp(const std::vector<std::string>& args, const std::map<std::string, std::string>& changes,
              const fs::path& dir) {
  // Inherited entries that `changes` names are dropped first and the non-empty ones added
  // afterwards, so a changed name never appears twice with an old and a new value.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (changes.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (!value.empty()) env.push_back(name + "=" + value);
  }
  env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
  env.push_back("XDG_RUNTIME_DIR=" + dir.string());
  // These pointers lead into the strings of `env`, so `env` must not grow or change from here
  // until the spawn. The closing null marks the end of the list; the same holds for `argv` below.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv{TAVIMO_APP_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argvp;
  for (auto& a : argv) argvp.push_back(a.data());
  argvp.push_back(nullptr);

  const fs::path errPath = dir / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A file, unlike a pipe, needs no reader while the app runs, so a long output cannot block it.
  // O_TRUNC clears what the previous case wrote to the same path.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  AppRun run;
  pid_t pid = -1;
  if (posix_spawn(&pid, argvp[0], &actions, nullptr, argvp.data(), envp.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit keeps its own status; death by a signal becomes 128 plus its number, so SIGABRT, 6,
    // gives 134 and cannot pass for the expected 2.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read only after waitpid(), when the app has written all it will.
  std::ifstream in(errPath, std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

TEST(LaunchRefusalTest, NoDisplayOrASourceThatIsNoMediaGivesOneLineAndStatusTwo) {
  const fs::path dir = fs::temp_directory_path() / ("tavimo-refusal-" + std::to_string(getpid()));
  // A folder left by an earlier process with the same id would make mkfifo() fail.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The folder also serves as XDG_RUNTIME_DIR, which has to be accessible to its owner alone.
  fs::permissions(dir, fs::perms::owner_all);
  std::ofstream(dir / "text.mp4") << "not a video at all\n";
  std::ofstream(dir / "drawing.png") << "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>hi</text></svg>";
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  // With the offscreen platform a missing display cannot be the reason for a refusal, so these
  // cases test the source alone.
  const std::map<std::string, std::string> offscreen{{"QT_QPA_PLATFORM", "offscreen"}};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    const char* says;
  };
  // The absent display gets a number from 900 to 998: process 1234 gives 900 + 1234 % 99 = 946, so
  // ":946".
  const Case cases[] = {
      {"no display", {"--demo"}, {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, "xvfb-run"},
      {"a display that is not there",
       {"--demo"},
       {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ":" + std::to_string(900 + getpid() % 99)}, {"WAYLAND_DISPLAY", ""}},
       "xvfb-run"},
      {"text named .mp4", {"--source", (dir / "text.mp4").string()}, offscreen, "is neither a PNG or JPEG picture"},
      {"SVG named .png", {"--source", (dir / "drawing.png").string()}, offscreen, "is neither a PNG or JPEG picture"},
      {"FIFO", {"--source", (dir / "fifo.png").string()}, offscreen, "is a FIFO, not a file"},
      {"device", {"--source", "/dev/zero"}, offscreen, "is a device, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AppRun r = runApp(c.args, c.environment, dir);
    EXPECT_EQ(r.status, 2) << r.err;
    // Exactly one newline: silence fails here as much as a second line does.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("tavimo: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavimo
