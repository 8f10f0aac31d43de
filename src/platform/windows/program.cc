#include "platform/program.h"

#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "platform/command_line.h"
#include "platform/windows/wide.h"

namespace krx {

std::vector<std::string> ProgramArguments(std::span<const char* const>) {
  // The wide command line, so that names outside the ANSI code page arrive whole.
  std::vector<std::string> arguments = SplitCommandLine(Utf8(::GetCommandLineW()));
  if (!arguments.empty()) arguments.erase(arguments.begin());  // the program's own path
  return arguments;
}

std::string ArgumentAsNarrowText(std::string_view argument) {
  // As GetCommandLineA converts: a character the page lacks becomes its best
  // fit or '?'.
  const std::wstring wide = Wide(argument);
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int bytes =
      ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
  if (bytes > 0) {
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, narrow.data(), bytes, nullptr, nullptr);
  }
  return narrow;
}

std::vector<std::string> ConventionalProgramArguments(std::span<const char* const>) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

void UseBinaryStandardStreams() {
  // In text mode the C runtime writes "\r\n" as "\r\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// The length of the longest start of `bytes` that ends on a whole UTF-8
// character: the bytes of one begun at its end wait for the rest.
std::size_t WholeCharacters(std::string_view bytes) {
  std::size_t end = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (length > back) end = bytes.size() - back;
    break;
  }
  return end;
}

// Writes UTF-8 to a console as UTF-16 with WriteConsoleW, which shows every
// character whatever the console's code page.
class ConsoleOutput : public std::streambuf {
 public:
  explicit ConsoleOutput(HANDLE console) : console_(console) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }

 protected:
  int_type overflow(int_type c) override {
    Drain();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override {
    Drain();
    return 0;
  }

 private:
  void Drain() {
    const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    const std::size_t whole = WholeCharacters(pending);
    const std::wstring wide = Wide(pending.substr(0, whole));
    for (std::size_t done = 0; done < wide.size();) {
      DWORD written = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
      if (!::WriteConsoleW(console_, wide.data() + done, want, &written, nullptr) || written == 0) {
        break;
      }
      done += written;
    }
    // The start of a character split by the buffer's end stays for the next.
    const std::size_t rest = pending.size() - whole;
    std::memmove(buffer_.data(), pending.data() + whole, rest);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    pbump(static_cast<int>(rest));
  }

  HANDLE console_;
  std::array<char, 4096> buffer_{};
};

// Reads a console's typed lines as UTF-16 with ReadConsoleW and gives them as
// UTF-8: a path typed or dropped there arrives whole.
class ConsoleInput : public std::streambuf {
 public:
  explicit ConsoleInput(HANDLE console) : console_(console) {}

 protected:
  int_type underflow() override {
    while (gptr() == egptr()) {
      std::array<wchar_t, 1024> wide{};
      DWORD read = 0;
      if (!::ReadConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &read, nullptr) ||
          read == 0) {
        return traits_type::eof();
      }
      text_ = Utf8(std::wstring_view(wide.data(), read));
      // A console line ends in "\r\n"; the stream's readers expect "\n".
      for (std::size_t at; (at = text_.find("\r\n")) != std::string::npos;) text_.erase(at, 1);
      setg(text_.data(), text_.data(), text_.data() + text_.size());
    }
    return traits_type::to_int_type(*gptr());
  }

 private:
  HANDLE console_;
  std::string text_;
};

}  // namespace

void UseUnicodeConsole() {
  // Made once and never freed: the streams use them until the process ends.
  if (const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE); IsConsole(error)) {
    std::cerr.flush();
    std::cerr.rdbuf(new ConsoleOutput(error));
  }
  if (const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE); IsConsole(output)) {
    std::cout.flush();
    std::cout.rdbuf(new ConsoleOutput(output));
  }
  if (const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE); IsConsole(input)) {
    std::cin.rdbuf(new ConsoleInput(input));
  }
}

}  // namespace krx
