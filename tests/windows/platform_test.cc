// The Windows backend of the platform layer against the system's own answers.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/byte_source.h"
#include "platform/calendar.h"
#include "platform/error.h"
#include "platform/locale.h"
#include "platform/os_error.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "system_texts.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::ReadFile;
using fixture::TempDir;
using fixture::WriteFile;

// A handle held open for the length of a test.
class OpenHandle {
 public:
  OpenHandle(const std::string& path, DWORD access, DWORD share, DWORD disposition)
      : handle_(::CreateFileA(path.c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OpenHandle() {
    if (ok()) ::CloseHandle(handle_);
  }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// The error number CreateFileA reports for `path` with `access` and `share`.
DWORD OpenError(const std::string& path, DWORD access, DWORD share) {
  const OpenHandle handle(path, access, share, OPEN_EXISTING);
  return handle.ok() ? ERROR_SUCCESS : ::GetLastError();
}

std::string CreateFailure(const std::string& path) {
  try {
    OutputFile::Create(path).Close();
  } catch (const Error& e) {
    return e.what();
  }
  return "created";
}

TEST(WindowsOsErrorTest, OutputMessagesByErrorNumber) {
  const std::pair<int, std::string> cases[] = {
      {2, "File not found"},     {3, "Invalid filename"}, {4, "Too many open files"},
      {5, "File access denied"}, {32, "I/O error 32"},    {112, "I/O error 112"},
      {123, "I/O error 123"},    {0, "I/O error 0"},
  };
  for (const auto& [number, message] : cases) {
    EXPECT_EQ(OutputFileErrorMessage(number), message) << number;
  }
}

TEST(WindowsOsErrorTest, DescriptionIsTheSystemTextWithoutItsEnding) {
  for (const DWORD number : {2u, 3u, 5u, 32u, 123u}) {
    SCOPED_TRACE(number);
    const std::string raw = fixture::SystemText(number);
    ASSERT_FALSE(raw.empty());
    const std::string description = OsErrorDescription(static_cast<int>(number));
    ASSERT_FALSE(description.empty());
    EXPECT_TRUE(raw.starts_with(description)) << raw;
    const auto last = static_cast<unsigned char>(description.back());
    EXPECT_TRUE(last > ' ' && last != '.') << description;
    for (char c : std::string_view(raw).substr(description.size())) {
      EXPECT_TRUE(static_cast<unsigned char>(c) <= ' ' || c == '.') << raw;
    }
  }
}

TEST(WindowsOutputFileTest, CreationFailuresCarryTheTableMessages) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  EXPECT_EQ(CreateFailure(dir / "missing\\out.csv"), "Invalid filename");  // 3
  EXPECT_EQ(CreateFailure(dir.path().string()), "File access denied");     // 5: a folder
  EXPECT_EQ(CreateFailure(dir / "bad<name>.csv"), "I/O error 123");
  const OpenHandle unshared(dir / "file", GENERIC_READ, 0, OPEN_EXISTING);
  ASSERT_TRUE(unshared.ok());
  EXPECT_EQ(CreateFailure(dir / "file"), "I/O error 32");  // sharing violation
}

TEST(WindowsOutputFileTest, OthersMayReadButNotWriteWhileItIsOpen) {
  TempDir dir;
  const std::string path = dir / "out.csv";
  WriteFile(path, "old content, longer than the new");
  OutputFile out = OutputFile::Create(path);
  EXPECT_EQ(ReadFile(path), "") << "cut to zero length";
  EXPECT_EQ(OpenError(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE), ERROR_SUCCESS);
  EXPECT_EQ(OpenError(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  std::string expected;
  for (std::size_t size : {1u, 7u, 65535u, 2u, 200000u, 0u, 3u}) {
    const std::string text(size, static_cast<char>('a' + size % 26));
    out.Write(text);
    out.Put('\n');
    expected += text + "\n";
  }
  out.Close();
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(WindowsByteSourceTest, ReadsAtOffsetsAndSharesWithNobody) {
  TempDir dir;
  const std::string path = dir / "in.krx";
  std::string bytes(70000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  WriteFile(path, bytes);
  auto source = FileSource::Open(path);
  EXPECT_EQ(source->Size(), bytes.size());
  std::string out(100, '?');
  EXPECT_EQ(source->ReadAt(69950, out), 50u);
  EXPECT_EQ(out.substr(0, 50), bytes.substr(69950));
  EXPECT_EQ(source->ReadAt(bytes.size(), out), 0u);
  EXPECT_EQ(source->ReadAt(UINT64_MAX, out), 0u);
  EXPECT_EQ(OpenError(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

// A named pipe has no size and is read forward, skipped bytes read and dropped.
TEST(WindowsByteSourceTest, APipeIsReadForward) {
  const std::string name = "\\\\.\\pipe\\krx-test-" + std::to_string(::GetCurrentProcessId());
  const HANDLE pipe = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1,
                                         4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::string bytes(100000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  std::thread writer([&] {
    if (::ConnectNamedPipe(pipe, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED) {
      DWORD written = 0;
      ::WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    ::CloseHandle(pipe);  // the reader then sees the end
  });
  auto source = FileSource::Open(name);
  EXPECT_FALSE(source->Size().has_value());
  std::string out(10, '?');
  EXPECT_EQ(source->ReadAt(0, out), 10u);
  EXPECT_EQ(out, bytes.substr(0, 10));
  EXPECT_EQ(source->ReadAt(70000, out), 10u) << "skips forward";
  EXPECT_EQ(out, bytes.substr(70000, 10));
  EXPECT_EQ(source->ReadAt(5, out), 0u) << "cannot go back";
  std::string rest(bytes.size(), '?');
  EXPECT_EQ(source->ReadAt(70010, rest), bytes.size() - 70010);
  EXPECT_EQ(rest.substr(0, bytes.size() - 70010), bytes.substr(70010));
  writer.join();
}

TEST(WindowsByteSourceTest, OpenFailuresNameTheFullPathAndTheSystemDescription) {
  TempDir dir;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  WriteFile(dir / "busy.krx", "x");
  const OpenHandle writer(dir / "busy.krx", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_TRUE(writer.ok());
  const std::pair<std::string, std::string> cases[] = {
      {"sub/../missing.krx",
       "Cannot open file \"" + (dir / "missing.krx") + "\". " + fixture::MissingFileDescription()},
      {"busy.krx", "Cannot open file \"" + (dir / "busy.krx") + "\". " +
                       fixture::SystemDescription(ERROR_SHARING_VIOLATION)},
      {".",
       "Cannot open file \"" + dir.path().string() + "\". " + fixture::FolderAsFileDescription()},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    try {
      FileSource::Open(name);
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  std::filesystem::current_path(cwd);
}

TEST(WindowsPathsTest, AbsolutePathAndSameFile) {
  TempDir dir;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  WriteFile(dir / "a.krx", "a");
  WriteFile(dir / "b.krx", "b");
  ASSERT_TRUE(::CreateHardLinkA((dir / "link.krx").c_str(), (dir / "a.krx").c_str(), nullptr));
  EXPECT_EQ(AbsolutePath("x/./y/../c.krx"), dir / "x\\c.krx");
  EXPECT_EQ(AbsolutePath(dir / "c.krx"), dir / "c.krx");
  EXPECT_TRUE(SameFile("a.krx", dir / "a.krx"));
  EXPECT_TRUE(SameFile("A.KRX", "./sub/../a.krx"));
  EXPECT_TRUE(SameFile("a.krx", "link.krx"));
  EXPECT_FALSE(SameFile("a.krx", "b.krx"));
  EXPECT_FALSE(SameFile("a.krx", "missing.krx"));
  EXPECT_FALSE(SameFile("missing.krx", "missing.krx"));
  {
    // A catalog open elsewhere without sharing is still recognised.
    const OpenHandle unshared(dir / "a.krx", GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_TRUE(unshared.ok());
    EXPECT_TRUE(SameFile("a.krx", "link.krx"));
  }
  std::filesystem::current_path(cwd);
}

// The suite runs once per locale (see tests/CMakeLists.txt), each time told
// which locale wine should have given it: a locale that glibc does not have
// would silently become en-US.
TEST(WindowsLocaleTest, IsTheLocaleThisRunAskedFor) {
  const char* expected = std::getenv("KRX_EXPECT_LOCALE");
  ASSERT_NE(expected, nullptr) << "run through ctest, which sets KRX_EXPECT_LOCALE";
  EXPECT_EQ(fixture::UserLocaleName(), expected);
  struct Known {
    const char* locale;
    LocaleSettings settings;
  };
  const Known known[] = {
      {"en-US", {".", "/", "M/d/yyyy"}},
      {"de-DE", {",", ".", "d.M.yyyy"}},
  };
  const Known* k = std::find_if(std::begin(known), std::end(known),
                                [&](const Known& k) { return k.locale == std::string(expected); });
  ASSERT_NE(k, std::end(known)) << "no expected settings for " << expected;
  const LocaleSettings settings = ReadLocaleSettings();
  EXPECT_EQ(settings.decimal_separator, k->settings.decimal_separator);
  EXPECT_EQ(settings.date_separator, k->settings.date_separator);
  EXPECT_EQ(settings.short_date_format, k->settings.short_date_format);
}

// Dates render and read back as the system writes them, over two centuries.
TEST(WindowsLocaleTest, SettingsRenderDatesAndNumbersAsTheSystemDoes) {
  const Locale locale = Locale::FromEnvironment();
  EXPECT_EQ(locale.settings.decimal_separator, fixture::SystemDecimalSeparator());
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  EXPECT_EQ(locale.current_year, now.wYear);
  for (std::int64_t day = DayNumberFromDate(std::chrono::year{1900} / 1 / 1);
       day < DayNumberFromDate(std::chrono::year{2100} / 12 / 31); day += 97) {
    const auto date = DateFromDayNumber(day);
    ASSERT_TRUE(date.has_value());
    const std::string system = fixture::SystemShortDate(
        static_cast<int>(date->year()), static_cast<int>(static_cast<unsigned>(date->month())),
        static_cast<int>(static_cast<unsigned>(date->day())));
    ASSERT_EQ(FormatDate(*date, locale.settings), system) << day;
    EXPECT_EQ(ParseDateText(system, locale.settings, locale.current_year), date) << system;
  }
}

TEST(WindowsCollatorTest, TheUserCollationIsTheSystemComparison) {
  const Collator collator = Locale::FromEnvironment().collator;
  const std::string texts[] = {"Genre", "GENRE", "genres", "\xE4", "\xC4", "ae", "z",
                               "a-b",   "ab",    "a",      "",     "\xDF", "ss", "1"};
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      const int system =
          ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(),
                           static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())) -
          CSTR_EQUAL;
      EXPECT_EQ(collator.Compare(a, b), system) << a << " vs " << b;
    }
  }
}

}  // namespace
}  // namespace krx
