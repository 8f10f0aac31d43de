// Runs a Windows program as a separate process, as a user would from cmd,
// and collects what it printed and its exit status.
#pragma once

#include <windows.h>

#include <cstring>
#include <functional>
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

// The UTF-16 of a UTF-8 text: paths and command lines here are UTF-8, as the
// programs hold them, and reach the system through its wide calls.
inline std::wstring WideOf(const std::string& utf8) {
  const int units =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
  return wide;
}

// A file the child inherits as a standard handle.
inline HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE file =
      ::CreateFileW(WideOf(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return file;
}

}  // namespace internal

// This process's environment with `env` ("NAME=value") set over it, as a
// CreateProcessA environment block.
inline std::string EnvironmentBlock(const std::vector<std::string>& env) {
  std::vector<std::string> entries;
  if (char* inherited = ::GetEnvironmentStringsA(); inherited != nullptr) {
    for (const char* entry = inherited; *entry != '\0'; entry += std::strlen(entry) + 1) {
      entries.emplace_back(entry);
    }
    ::FreeEnvironmentStringsA(inherited);
  }
  for (const std::string& setting : env) {
    const std::string name = setting.substr(0, setting.find('=') + 1);
    std::erase_if(entries, [&](const std::string& e) { return e.starts_with(name); });
    entries.push_back(setting);
  }
  std::string block;
  for (const std::string& entry : entries) block += entry + '\0';
  return block + '\0';
}

namespace internal {

// Starts `program` with `command_line`, the three standard handles (closed
// here once the child has them), `flags` and `environment` (a block, or null
// for this process's).
inline PROCESS_INFORMATION Start(const std::string& program, std::string command_line, HANDLE in,
                                 HANDLE out, HANDLE err, DWORD flags, char* environment) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line. The environment block
  // stays narrow (no CREATE_UNICODE_ENVIRONMENT): its settings are ASCII.
  std::wstring wide_line = WideOf(command_line);
  const BOOL started = ::CreateProcessW(WideOf(program).c_str(), wide_line.data(), nullptr, nullptr,
                                        TRUE, flags, environment, nullptr, &startup, &process);
  const DWORD error = ::GetLastError();
  ::CloseHandle(in);
  ::CloseHandle(out);
  if (err != out) ::CloseHandle(err);
  if (!started) {
    throw std::runtime_error("cannot start " + program + " (error " + std::to_string(error) + ")");
  }
  return process;
}

// Waits for the process to end; its exit code as the system reports it.
inline int AwaitExit(const PROCESS_INFORMATION& process) {
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const int status = ::GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code) : -1;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return status;
}

}  // namespace internal

// Starts `program` with exactly `command_line` as its command-line text (the
// program's own name first, as cmd passes it), this process's environment with
// `env` set over it, and standard input empty. Under wine a child keeps the
// locale of the process that started it whatever LC_ALL says, so the suite
// runs once per locale instead (tests/CMakeLists.txt).
inline ProcessResult RunCommandLine(const std::string& program, const std::string& command_line,
                                    const std::vector<std::string>& env = {}) {
  TempDir dir;
  const std::string out_path = dir / "stdout";
  const std::string err_path = dir / "stderr";
  std::string environment = EnvironmentBlock(env);
  const PROCESS_INFORMATION process = internal::Start(
      program, command_line, internal::InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING),
      internal::InheritableFile(out_path, GENERIC_WRITE, CREATE_ALWAYS),
      internal::InheritableFile(err_path, GENERIC_WRITE, CREATE_ALWAYS), 0, environment.data());
  ProcessResult result;
  result.status = internal::AwaitExit(process);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

// Starts `program` as Explorer does, in a console of its own (so that it is
// alone on it), with its standard input a pipe and its standard output and
// error one file. `meanwhile` runs while it does, with the process, the pipe's
// end to write to and the output file's path; then the pipe is closed and the
// program's end awaited.
inline ProcessResult RunOnOwnConsole(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::function<void(HANDLE process, HANDLE input, const std::string& output)>& meanwhile) {
  TempDir dir;
  const std::string out_path = dir / "output";
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) throw std::runtime_error("no pipe");
  ::SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
  const HANDLE out = internal::InheritableFile(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  std::string command_line = "\"" + program + "\"";
  for (const std::string& argument : arguments) command_line += " \"" + argument + "\"";
  PROCESS_INFORMATION process{};
  try {
    process =
        internal::Start(program, command_line, read_end, out, out, CREATE_NEW_CONSOLE, nullptr);
  } catch (...) {
    ::CloseHandle(write_end);
    throw;
  }
  meanwhile(process.hProcess, write_end, out_path);
  ::CloseHandle(write_end);
  ProcessResult result;
  result.status = internal::AwaitExit(process);
  result.out = ReadFile(out_path);
  return result;
}

// Runs `program` with `arguments`, each put in double quotes (an empty one
// becomes "", which the program drops). An argument cannot hold a double quote.
inline ProcessResult RunProcess(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::vector<std::string>& env = {}) {
  std::string command_line = "\"" + program + "\"";
  for (const std::string& argument : arguments) {
    if (argument.find('"') != std::string::npos) {
      throw std::invalid_argument("a double quote cannot be passed: " + argument);
    }
    command_line += " \"" + argument + "\"";
  }
  return RunCommandLine(program, command_line, env);
}

}  // namespace krx::fixture
