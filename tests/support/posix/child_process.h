// Runs a program as a separate process, as a user would, and collects what it
// printed and its exit status.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_files.h"

extern char** environ;

namespace krx::fixture {

struct ProcessResult {
  int status = -1;  // the exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` (empty ones included, exactly as given) in
// the environment `env` ("NAME=value" entries; the C locale when empty).
inline ProcessResult RunProcess(const std::string& program,
                                const std::vector<std::string>& arguments,
                                std::vector<std::string> env = {"LC_ALL=C"}) {
  TempDir dir;
  const std::string out_path = dir / "stdout";
  const std::string err_path = dir / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);

  std::vector<char*> argv;
  std::string argv0 = program;
  argv.push_back(argv0.data());
  std::vector<std::string> args = arguments;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
  }
  ProcessResult result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

// How RunChild starts its program.
struct ChildOptions {
  std::vector<std::string> env = {"LC_ALL=C"};
  // RLIMIT_NOFILE (soft and hard) set just before the program starts.
  std::optional<rlim_t> open_files;
  // Run as user and group 65534 (nobody), for a parent that runs as root and
  // so would not be refused anything by permission bits. The program runs
  // from a copy in a folder anyone may read, since the build's own folder
  // may be closed to other users (a root's home is).
  bool as_nobody = false;
};

struct ChildResult : ProcessResult {
  std::int64_t peak_rss_bytes = 0;  // the child's maximum resident set size (wait4)
};

// RunProcess through fork and exec, with limits and a user change, and the
// child's peak memory.
inline ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                            ChildOptions options = {}) {
  TempDir dir;
  const std::string out_path = dir / "stdout";
  const std::string err_path = dir / "stderr";
  std::vector<std::string> args = arguments;
  std::string argv0 = program;
  std::string path = program;
  if (options.as_nobody) {
    path = dir / std::filesystem::path(program).filename().string();
    std::filesystem::copy_file(program, path);
    namespace fs = std::filesystem;
    const fs::perms anyone_runs = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;
    fs::permissions(dir.path(), anyone_runs);
    fs::permissions(path, anyone_runs);
  }
  std::vector<char*> argv{argv0.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : options.env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const rlimit files{options.open_files.value_or(0), options.open_files.value_or(0)};

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0) {
      ::_exit(126);
    }
    // Nothing else is inherited (ctest passes descriptors of its own), so the
    // program starts with exactly standard input, output and error open.
    ::close_range(3, ~0U, 0);
    if (options.as_nobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(126);
    }
    if (options.open_files && ::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(126);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int wait_status = 0;
  rusage usage{};
  while (::wait4(pid, &wait_status, 0, &usage) < 0) {
  }
  ChildResult result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  result.peak_rss_bytes = static_cast<std::int64_t>(usage.ru_maxrss) * 1024;  // KiB on Linux
  return result;
}

}  // namespace krx::fixture
