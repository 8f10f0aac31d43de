// krx2csv.exe run as a process with a raw command-line text, as cmd starts it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "catalog_builder.h"
#include "child_process.h"
#include "expected_output.h"
#include "system_texts.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::kBanner;
using fixture::kUsage;
using fixture::MovieRecord;
using fixture::ReadFile;
using fixture::RunCommandLine;
using fixture::TempDir;
using fixture::WriteFile;

constexpr std::string_view kTitles =
    "Number;Checked;Media Label;Media Type;Source;Date;Borrower;Rating;Original Title;"
    "Translated Title;Formatted Title;Director;Producer;Country;Category;Year;Length;Actors;URL;"
    "Description;Comments;Video Format;Video Bitrate;Audio Format;Audio Bitrate;Resolution;"
    "Framerate;Languages;Subtitles;Size;Disks;ColorTag";

std::vector<std::string> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + separator.size());
  }
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i)
    joined += (i > 0 ? std::string(separator) : "") + parts[i];
  return joined;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

fixture::ProcessResult Convert(const std::string& arguments_text) {
  return RunCommandLine(KRX2CSV_PATH, Quoted(KRX2CSV_PATH) + arguments_text);
}

TEST(WindowsEndToEndTest, FewerThanTwoArgumentsShowTheUsage) {
  for (const char* text : {"", " one.krx", " \"\" one.krx \"\"", " \"", "\t\x01 \"\"\"\""}) {
    SCOPED_TRACE(text);
    const auto result = Convert(text);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::string(kBanner) + std::string(kUsage)) << "no \\r\\r\\n";
    EXPECT_EQ(result.err, "");
  }
}

// The command line is split by the program itself: the cases differ in what
// reaches it as separator, separator substitute and line-break substitute.
TEST(WindowsEndToEndTest, CommandLineTextsSplitIntoTheSettings) {
  TempDir dir;
  MovieRecord movie;
  movie.Text(Field::OriginalTitle, "a;b|c\td").Text(Field::Comments, "x,y\r\nz");
  WriteFile(dir / "in.krx", CatalogBuilder(41).Properties().Definitions({}).Movie(movie).Bytes());
  const std::string files = " " + Quoted(dir / "in.krx") + " " + Quoted(dir / "out.csv");
  struct Case {
    const char* label;
    std::string text;  // after the two file names
    std::string separator, title, comments;
  };
  const Case cases[] = {
      {"the usage text's example", " ; , \"|\"", ";", "a,b|c\td", "x,y|z"},
      {"defaults", "", ";", "a,b|c\td", "x,y z"},
      {"an empty argument vanishes", " \"\" | _", "|", "a;b_c\td", "x,y z"},
      {"pairs of quotes before an argument are skipped", " \"\"\"\"|", "|", "a;b,c\td", "x,y z"},
      {"a quote that ends the text closes the argument", " \"| |", "| |", "a;b|c\td", "x,y z"},
      {"a lone quote at the end is no argument", " | \"", "|", "a;b,c\td", "x,y z"},
      {"control characters separate, tabs inside quotes do not, DEL is no control",
       "\x01\x1f\"\t\"\x02_\x7f", "\t",
       "a;b|c_\x7f"
       "d",
       "x,y z"},
      {"quoted stretches inside an argument", " a\"b c\"d", "ab cd", "a;b|c\td", "x,y z"},
      // Typed as characters, written in the ANSI code page as the catalog's texts are.
      {"characters above 127 belong to the argument", " \u00a7 \u00b6", "\xA7", "a;b|c\td",
       "x,y z"},
      {"arguments after the fifth are ignored", " ; + # sixth", ";", "a+b|c\td", "x,y#z"},
  };
  const std::string decimal = "0" + fixture::SystemDecimalSeparator() + "0";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(dir / "out.csv", "old content that must go, longer than the new file will be");
    const auto result = Convert(files + c.text);
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, kBanner);
    std::vector<std::string> row(32, "");
    row[0] = "0";
    row[1] = "False";
    row[7] = decimal;
    row[15] = row[16] = row[22] = row[24] = row[30] = row[31] = "0";
    row[8] = c.title;
    row[20] = c.comments;
    EXPECT_EQ(ReadFile(dir / "out.csv"),
              Join(Split(kTitles, ";"), c.separator) + "\r\n" + Join(row, c.separator));
  }
}

// Dates and ratings as the system writes them in the user's locale.
TEST(WindowsEndToEndTest, DatesAndRatingsFollowTheUserLocale) {
  TempDir dir;
  MovieRecord movie;
  movie.date = 36526;  // 1 January 2000
  movie.rating = 85;
  WriteFile(dir / "in.krx", CatalogBuilder(41).Properties().Definitions({}).Movie(movie).Bytes());
  const auto result = Convert(" " + Quoted(dir / "in.krx") + " " + Quoted(dir / "out.csv"));
  ASSERT_EQ(result.status, 0) << result.out;
  const std::vector<std::string> row = Split(Split(ReadFile(dir / "out.csv"), "\r\n").at(1), ";");
  ASSERT_EQ(row.size(), 32u);
  EXPECT_EQ(row[5], fixture::SystemShortDate(2000, 1, 1));
  EXPECT_EQ(row[7], "8" + fixture::SystemDecimalSeparator() + "5");
}

// The day of a date the C locale writes as m/d/yy, in the sample's years.
SYSTEMTIME FromCLocaleDate(const std::string& text) {
  const std::vector<std::string> parts = Split(text, "/");
  SYSTEMTIME date{};
  date.wMonth = static_cast<WORD>(std::stoi(parts.at(0)));
  date.wDay = static_cast<WORD>(std::stoi(parts.at(1)));
  const int yy = std::stoi(parts.at(2));
  date.wYear = static_cast<WORD>(yy < 50 ? 2000 + yy : 1900 + yy);
  return date;
}

// The sample catalog converts to examples/sample.csv (what the POSIX build
// writes in the C locale) byte for byte, apart from dates and ratings, which
// follow the user's locale.
TEST(WindowsEndToEndTest, TheSampleCatalogAsThePosixBuildWritesIt) {
  TempDir dir;
  // A copy: the program opens its catalog without sharing, and other tests
  // read the sample at the same time.
  WriteFile(dir / "sample.krx", ReadFile(KRX_SOURCE_DIR "/examples/sample.krx"));
  const auto result = Convert(" " + Quoted(dir / "sample.krx") + " " + Quoted(dir / "out.csv"));
  ASSERT_EQ(result.status, 0) << result.out;
  const std::vector<std::string> posix =
      Split(ReadFile(KRX_SOURCE_DIR "/examples/sample.csv"), "\r\n");
  const std::vector<std::string> lines = Split(ReadFile(dir / "out.csv"), "\r\n");
  ASSERT_EQ(lines.size(), posix.size());
  EXPECT_EQ(lines[0], posix[0]);
  int dates = 0;
  for (std::size_t i = 1; i < posix.size(); ++i) {
    SCOPED_TRACE(posix[i]);
    std::vector<std::string> expected = Split(posix[i], ";");
    ASSERT_EQ(expected.size(), 32u);
    if (!expected[5].empty()) {
      const SYSTEMTIME date = FromCLocaleDate(expected[5]);
      expected[5] = fixture::SystemShortDate(date.wYear, date.wMonth, date.wDay);
      ++dates;
    }
    if (const std::size_t point = expected[7].find('.'); point != std::string::npos) {
      expected[7].replace(point, 1, fixture::SystemDecimalSeparator());
    }
    EXPECT_EQ(lines[i], Join(expected, ";"));
  }
  EXPECT_GT(dates, 0) << "the sample has dates";
}

TEST(WindowsEndToEndTest, FailuresPrintTheirErrorLine) {
  TempDir dir;
  const std::string catalog_bytes = CatalogBuilder(40).Properties().Definitions({}).Bytes();
  const std::string in = dir / "in.krx";
  WriteFile(in, catalog_bytes);
  WriteFile(dir / "busy.csv", "");
  WriteFile(dir / "busy.krx", catalog_bytes);
  SECURITY_ATTRIBUTES no_inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  // Held open for writing, shared with readers only.
  const HANDLE busy_output = ::CreateFileA((dir / "busy.csv").c_str(), GENERIC_WRITE,
                                           FILE_SHARE_READ, &no_inherit, OPEN_EXISTING, 0, nullptr);
  const HANDLE busy_input = ::CreateFileA((dir / "busy.krx").c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ, &no_inherit, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(busy_output, INVALID_HANDLE_VALUE);
  ASSERT_NE(busy_input, INVALID_HANDLE_VALUE);
  const std::string missing = dir / "missing.krx";
  // Failures of the output file name it on standard error.
  const auto output_failure = [](const std::string& path, DWORD error_number) {
    return "krx2csv: cannot create \"" + path + "\": " + fixture::SystemDescription(error_number) +
           "\r\n";
  };
  struct Case {
    const char* label;
    std::string in, out, message, err;
  };
  const Case cases[] = {
      {"output in a missing folder (3)", in, dir / "none\\out.csv", "Invalid filename",
       output_failure(dir / "none\\out.csv", ERROR_PATH_NOT_FOUND)},
      {"a folder as output (5)", in, dir.path().string(), "File access denied",
       output_failure(dir.path().string(), ERROR_ACCESS_DENIED)},
      {"output open elsewhere for writing (32)", in, dir / "busy.csv", "I/O error 32",
       output_failure(dir / "busy.csv", ERROR_SHARING_VIOLATION)},
      {"missing input", missing, dir / "out.csv",
       "Unable to load file \"" + missing + "\": Cannot open file \"" + missing + "\". " +
           fixture::MissingFileDescription(),
       ""},
      {"input open elsewhere for writing", dir / "busy.krx", dir / "out.csv",
       "Unable to load file \"" + (dir / "busy.krx") + "\": Cannot open file \"" +
           (dir / "busy.krx") + "\". " + fixture::SystemDescription(ERROR_SHARING_VIOLATION),
       ""},
      {"output is the input, spelt otherwise", in, dir / "sub/../IN.KRX",
       "The output file is the input file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = Convert(" " + Quoted(c.in) + " " + Quoted(c.out));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              std::string(kBanner) + "Database conversion error: " + c.message + "\r\n");
    EXPECT_EQ(result.err, c.err);
  }
  ::CloseHandle(busy_output);
  ::CloseHandle(busy_input);
  EXPECT_EQ(ReadFile(in), catalog_bytes);
  EXPECT_EQ(ReadFile(dir / "out.csv"), "") << "created, and empty after a failed load";
}

}  // namespace
}  // namespace krx
