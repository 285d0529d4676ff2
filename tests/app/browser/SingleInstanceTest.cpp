// The single-instance guard of the real app, started as a user starts it: twice, on hostile
// folders, with leftovers in its way, stopped, and flooded with idle connections.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace tavimo {
namespace {

namespace fs = std::filesystem;

// Serves nothing but the clock until `done` holds; false after `milliseconds`.
bool waitUntil(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds) return false;
    QThread::msleep(20);
  }
  return true;
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The real app, started with arguments that are bytes (a path need not be UTF-8) and with
// the environment changed by `env` (an empty value removes the variable).
class App {
 public:
  App(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (!env.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
    }
    for (const auto& [name, value] : env) {
      if (!value.empty()) environment.push_back(name + "=" + value);
    }
    std::vector<std::string> argv{TAVIMO_APP_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto pointers = [](std::vector<std::string>& strings) {
      std::vector<char*> p;
      for (auto& s : strings) p.push_back(s.data());
      p.push_back(nullptr);
      return p;
    };
    std::vector<char*> argvp = pointers(argv);
    std::vector<char*> envp = pointers(environment);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    if (posix_spawn(&pid_, argvp[0], &actions, nullptr, argvp.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    err_ = pipeFds[0];
    ::fcntl(err_, F_SETFL, O_NONBLOCK);
  }
  ~App() {
    if (running()) {
      ::kill(pid_, SIGCONT);
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) ::close(err_);
  }
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !status_; }

  // What the app has written to standard error so far.
  const std::string& err() {
    char buffer[4096];
    for (ssize_t n; err_ >= 0 && (n = ::read(err_, buffer, sizeof buffer)) > 0;) err_text_.append(buffer, size_t(n));
    return err_text_;
  }

  // Up once the main screen has laid out its pages.
  bool waitUntilUp() {
    return waitUntil([&] { return countOf(err(), ".000000,0.000000,") >= 11 || exited(); }, 15000) && !status_;
  }

  // The exit status, once the app has ended within the time given.
  std::optional<int> waitForExit(int milliseconds = 15000) {
    waitUntil([&] { return exited(); }, milliseconds);
    err();
    return status_;
  }

  void signal(int number) const { ::kill(pid_, number); }

 private:
  bool exited() {
    int status = 0;
    if (pid_ <= 0 || status_) return true;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  pid_t pid_ = -1;
  int err_ = -1;
  std::string err_text_;
  std::optional<int> status_;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavimo-single-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    runtime_ = dir_ / "run";
    tmp_ = dir_ / "tmp";
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    fs::create_directory(tmp_);
    fs::permissions(tmp_, fs::perms::all | fs::perms::sticky_bit);
    env_ = {{"XDG_RUNTIME_DIR", runtime_.string()}, {"TMPDIR", tmp_.string()}, {"QT_QPA_PLATFORM", "offscreen"}};
  }
  void TearDown() override {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ec)) {
      if (entry.is_directory(ec) && !entry.is_symlink(ec)) fs::permissions(entry.path(), fs::perms::owner_all, ec);
    }
    fs::remove_all(dir_, ec);
  }

  App start(const fs::path& preferences) const { return start(preferences, env_); }
  App start(const fs::path& preferences, const std::map<std::string, std::string>& env) const {
    return App({"--demo", "--preferences", preferences.native()}, env);
  }

  // A start on preferences that a running copy holds: it hands over and ends.
  static void expectHandOver(App& second) {
    EXPECT_EQ(second.waitForExit(), 0) << second.err();
    EXPECT_NE(second.err().find("already running"), std::string::npos) << second.err();
  }

  fs::path guardFolder() const { return runtime_ / "tavimo"; }
  fs::path privateTmpFolder() const { return tmp_ / ("tavimo-" + std::to_string(::geteuid())); }

  // The lock and the socket a first copy made in `folder`, found by their kinds.
  static std::pair<fs::path, fs::path> lockAndSocket(const fs::path& folder) {
    std::pair<fs::path, fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.is_socket()) found.second = entry.path();
      if (entry.is_regular_file()) found.first = entry.path();
    }
    return found;
  }

  fs::path dir_;
  fs::path runtime_;
  fs::path tmp_;
  std::map<std::string, std::string> env_;
};

bool privateToUs(const fs::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 0777) == 0700;
}

// Every spelling of the preferences file, whatever its bytes, is one app; other preferences
// are another app; a copy killed outright is followed at once by the next start.
TEST_F(SingleInstanceTest, ASecondStartOnTheSamePreferencesHandsOverAndEnds) {
  struct Case {
    const char* name;
    fs::path file;
    fs::path sameFile;
  };
  const Case cases[] = {
      {"plain", dir_ / "p.json", dir_ / "tmp" / ".." / "p.json"},
      {"bytes that are not UTF-8", dir_ / "\xff\xfe" / "p\xfe.json", dir_ / "\xff\xfe" / "." / "p\xfe.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App first = start(c.file);
    ASSERT_TRUE(first.waitUntilUp()) << first.err();
    {
      App second = start(c.file);
      expectHandOver(second);
      App spelledOtherwise = start(c.sameFile);
      expectHandOver(spelledOtherwise);
    }
    {
      App other = start(dir_ / "other.json");
      EXPECT_TRUE(other.waitUntilUp()) << other.err();
    }
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(fs::is_empty(tmp_)) << "nothing of the guard's in the shared temporary folder";

    first.signal(SIGKILL);
    EXPECT_TRUE(first.waitForExit().has_value());
    App next = start(c.file);
    EXPECT_TRUE(next.waitUntilUp()) << next.err();
    next.signal(SIGTERM);
    EXPECT_EQ(next.waitForExit(), 0) << next.err();
  }
}

// The lock and the socket live in a folder that only the user may enter: the runtime
// folder's when there is a private one, else one of the user's own in the temporary folder.
TEST_F(SingleInstanceTest, TheGuardLivesInAFolderOnlyTheUserMayEnter) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool withRuntime;
    bool inRuntime;  // where the guard is expected: the runtime folder or the temporary one
    std::string says;
  };
  const Case cases[] = {
      {"a private runtime folder", [] {}, true, true, ""},
      {"no runtime folder", [] {}, false, false, ""},
      {"a runtime folder others may enter",
       [&] { fs::permissions(runtime_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read); }, true,
       false, "XDG_RUNTIME_DIR"},
      {"a folder of ours that others may enter",
       [&] {
         fs::create_directory(privateTmpFolder());
         fs::permissions(privateTmpFolder(), fs::perms::all);
       },
       false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.prepare();
    std::map<std::string, std::string> env = env_;
    if (!c.withRuntime) env["XDG_RUNTIME_DIR"] = "";
    App first = start(dir_ / "p.json", env);
    ASSERT_TRUE(first.waitUntilUp()) << first.err();
    const fs::path folder = c.inRuntime ? guardFolder() : privateTmpFolder();
    EXPECT_TRUE(privateToUs(folder));
    const auto [lock, socket] = lockAndSocket(folder);
    EXPECT_FALSE(lock.empty());
    EXPECT_FALSE(socket.empty());
    if (c.says.empty()) {
      EXPECT_EQ(first.err().find("guard"), std::string::npos) << first.err();
    } else {
      EXPECT_EQ(countOf(first.err(), c.says), 1u) << first.err();
    }
    App second = start(dir_ / "p.json", env);
    expectHandOver(second);
    first.signal(SIGKILL);
    first.waitForExit();
  }
}

// Another user who made the name first in the shared temporary folder (or a link or a file
// in its place) cannot take the handover: the app says so in one line and runs.
TEST_F(SingleInstanceTest, ANameTakenBySomethingNotOursIsReportedAndTheAppStillRuns) {
  struct Case {
    const char* name;
    std::function<bool()> prepare;  // false when the case cannot be made here
    std::string says;
  };
  const Case cases[] = {
      {"a folder of another user's",
       [&] {
         fs::create_directory(privateTmpFolder());
         fs::permissions(privateTmpFolder(), fs::perms::all);
         return ::geteuid() == 0 && ::chown(privateTmpFolder().c_str(), 65534, 65534) == 0;
       },
       "belongs to user 65534"},
      {"a symbolic link to a folder",
       [&] {
         fs::create_directory(dir_ / "elsewhere");
         fs::permissions(dir_ / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(dir_ / "elsewhere", privateTmpFolder());
         return true;
       },
       "is a symbolic link"},
      {"a file", [&] { return static_cast<bool>(std::ofstream(privateTmpFolder()) << "taken"); }, "is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (!c.prepare()) {
      std::cout << "skipped \"" << c.name << "\": needs root to give a folder to another user\n";
      continue;
    }
    std::map<std::string, std::string> env = env_;
    env["XDG_RUNTIME_DIR"] = "";
    App first = start(dir_ / "p.json", env);
    ASSERT_TRUE(first.waitUntilUp()) << first.err();
    EXPECT_EQ(countOf(first.err(), c.says), 1u) << first.err();
    EXPECT_EQ(countOf(first.err(), privateTmpFolder().string()), 1u) << first.err();
    // Nothing of ours went into what someone else holds.
    std::error_code ec;
    if (fs::is_directory(privateTmpFolder(), ec)) {
      EXPECT_TRUE(fs::is_empty(privateTmpFolder(), ec));
    }
    if (fs::is_directory(dir_ / "elsewhere")) {
      EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
    }
    for (const auto& entry : fs::directory_iterator(tmp_, ec)) {
      EXPECT_TRUE(entry.path() == privateTmpFolder() || !entry.path().filename().string().starts_with("tavimo"))
          << entry.path();
    }
  }
}

// Whatever stands where the lock or the socket belongs (what a killed copy left, a folder,
// a file, links, a FIFO) is cleared away: the next copy guards its preferences as ever, and
// nothing outside the private folder is touched.
TEST_F(SingleInstanceTest, LeftoversWhereTheLockOrTheSocketBelongDoNotLetASecondCopyRun) {
  fs::path lock;
  fs::path socket;
  {
    App first = start(dir_ / "p.json");
    ASSERT_TRUE(first.waitUntilUp()) << first.err();
    std::tie(lock, socket) = lockAndSocket(guardFolder());
    ASSERT_FALSE(lock.empty());
    ASSERT_FALSE(socket.empty());
    // Killed outright: the socket and the lock stay behind.
    first.signal(SIGKILL);
    first.waitForExit();
  }
  const fs::path outside = dir_ / "outside.txt";
  const auto replace = [](const fs::path& path, const std::function<void()>& make) {
    fs::remove_all(path);
    make();
  };
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"what a killed copy left", [] {}},
      {"a folder at the socket, not empty",
       [&] {
         replace(socket, [&] {
           fs::create_directories(socket / "inside");
           std::ofstream(socket / "inside" / "f") << "x";
         });
       }},
      {"a folder at the lock", [&] { replace(lock, [&] { fs::create_directory(lock); }); }},
      {"a file at the socket", [&] { replace(socket, [&] { std::ofstream(socket) << "stale"; }); }},
      {"a link at the socket", [&] { replace(socket, [&] { fs::create_symlink(outside, socket); }); }},
      {"a link at the lock", [&] { replace(lock, [&] { fs::create_symlink(outside, lock); }); }},
      {"a dangling link at the lock", [&] { replace(lock, [&] { fs::create_symlink(dir_ / "none", lock); }); }},
      {"a FIFO at the lock", [&] { replace(lock, [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(outside) << "keep";
    c.prepare();
    App first = start(dir_ / "p.json");
    ASSERT_TRUE(first.waitUntilUp()) << first.err();
    App second = start(dir_ / "p.json");
    expectHandOver(second);
    EXPECT_TRUE(first.running());
    std::ifstream kept(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    EXPECT_FALSE(fs::exists(dir_ / "none"));
    first.signal(SIGKILL);
    first.waitForExit();
  }
}

// Success is reported only on the running copy's word that its window was asked to come
// forward: a copy that holds the preferences but cannot answer (stopped, hung) is neither
// reported as brought forward nor joined by a second one.
TEST_F(SingleInstanceTest, ASecondStartReportsSuccessOnlyWhenTheWindowWasAsked) {
  App first = start(dir_ / "p.json");
  ASSERT_TRUE(first.waitUntilUp()) << first.err();
  first.signal(SIGSTOP);
  {
    App second = start(dir_ / "p.json");
    EXPECT_EQ(second.waitForExit(30000), 1) << second.err();
    EXPECT_EQ(countOf(second.err(), "\n"), 1u) << second.err();
    EXPECT_NE(second.err().find("does not answer"), std::string::npos) << second.err();
  }
  first.signal(SIGCONT);
  App third = start(dir_ / "p.json");
  expectHandOver(third);
  EXPECT_TRUE(first.running());
}

int connectTo(const fs::path& socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True once the other end has closed `fd`.
bool closedByPeer(int fd) {
  pollfd p{fd, POLLIN, 0};
  char byte;
  return ::poll(&p, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

size_t openSockets(pid_t pid) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    n += fs::read_symlink(entry.path(), ec).string().starts_with("socket:");
  }
  return n;
}

// Connections that say nothing, or too much without an end of line, are closed after a short
// while and never held beyond a few at once; a real second start still gets through.
TEST_F(SingleInstanceTest, IdleConnectionsAreClosedAndCapped) {
  App first = start(dir_ / "p.json");
  ASSERT_TRUE(first.waitUntilUp()) << first.err();
  const fs::path socket = lockAndSocket(guardFolder()).second;
  ASSERT_FALSE(socket.empty());
  const size_t before = openSockets(first.pid());

  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    const int fd = connectTo(socket);
    ASSERT_GE(fd, 0);
    if (i % 4 == 0) {
      const std::string chatter(1000, 'a');
      ASSERT_EQ(::send(fd, chatter.data(), chatter.size(), MSG_NOSIGNAL), ssize_t(chatter.size()));
    }
    idle.push_back(fd);
  }
  size_t mostHeld = 0;
  const bool allClosed = waitUntil(
      [&] {
        mostHeld = std::max(mostHeld, openSockets(first.pid()));
        return std::all_of(idle.begin(), idle.end(), closedByPeer);
      },
      20000);
  EXPECT_TRUE(allClosed);
  EXPECT_LE(mostHeld, before + 8 + 2) << "connections held at once";
  for (int fd : idle) ::close(fd);

  App second = start(dir_ / "p.json");
  expectHandOver(second);
  EXPECT_TRUE(first.running());
}

}  // namespace
}  // namespace tavimo
