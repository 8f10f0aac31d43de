// Runs a Windows program as a separate process, as a user would from cmd,
// and collects what it printed and its exit status.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "test_files.h"

namespace krx::fixture {

struct ProcessResult {
  int status = -1;  // the exit code
  std::string out;
  std::string err;
};

namespace internal {

// A file the child inherits as a standard handle.
inline HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE file = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return file;
}

}  // namespace internal

// Starts `program` with exactly `command_line` as its command-line text (the
// program's own name first, as cmd passes it), the environment and locale of
// this process inherited, and standard input empty.
inline ProcessResult RunCommandLine(const std::string& program, const std::string& command_line) {
  TempDir dir;
  const std::string out_path = dir / "stdout";
  const std::string err_path = dir / "stderr";
  const HANDLE in = internal::InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = internal::InheritableFile(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = internal::InheritableFile(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  std::string text = command_line;  // CreateProcessA may write into it
  const BOOL started = ::CreateProcessA(program.c_str(), text.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
  ::CloseHandle(in);
  ::CloseHandle(out);
  ::CloseHandle(err);
  if (!started) {
    throw std::runtime_error("cannot start " + program + " (error " +
                             std::to_string(::GetLastError()) + ")");
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ProcessResult result;
  if (::GetExitCodeProcess(process.hProcess, &code)) result.status = static_cast<int>(code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

// Runs `program` with `arguments`, each put in double quotes (an empty one
// becomes "", which the program drops). An argument cannot hold a double quote.
inline ProcessResult RunProcess(const std::string& program,
                                const std::vector<std::string>& arguments) {
  std::string command_line = "\"" + program + "\"";
  for (const std::string& argument : arguments) {
    if (argument.find('"') != std::string::npos) {
      throw std::invalid_argument("a double quote cannot be passed: " + argument);
    }
    command_line += " \"" + argument + "\"";
  }
  return RunCommandLine(program, command_line);
}

}  // namespace krx::fixture
