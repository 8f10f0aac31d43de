// krxexport.exe started as a process, as cmd starts it: its arguments split by
// the C runtime's rules, and paths with spaces and Western letters (the ANSI
// code page, 1252) for the catalog, the output and the pictures folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog_builder.h"
#include "child_process.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::MovieRecord;
using fixture::ReadFile;
using fixture::RunCommandLine;
using fixture::RunProcess;
using fixture::TempDir;
using fixture::WriteFile;

std::string CatalogWithPictures() {
  MovieRecord first;
  first.number = 1;
  first.Text(Field::OriginalTitle, "Caf\xe9");
  first.picture_name = "cover.jpg";
  first.picture = "\xff\xd8 one";
  MovieRecord second;
  second.number = 2;
  second.picture_name = "back.png";
  second.picture = "\x89PNG two";
  return CatalogBuilder(41).Properties().Definitions({}).Movie(first).Movie(second).Bytes();
}

// The names of a folder's files, as the ANSI code page spells them.
std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// The UTF-8 of a text in code page 1252.
std::string Utf8Of1252(const std::string& text) {
  wchar_t wide[512];
  const int units =
      ::MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), wide, 512);
  char utf8[1024];
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, 1024, nullptr, nullptr);
  return std::string(utf8, static_cast<std::size_t>(bytes));
}

// Every format reads and writes paths with spaces and letters of code page
// 1252; the output names the pictures folder in UTF-8.
TEST(WindowsExportPathsTest, SpacesAndWesternLettersInEveryPath) {
  ASSERT_EQ(::GetACP(), 1252u) << "the prefix's ANSI code page";
  TempDir dir;
  // Joined by hand: std::filesystem::path gives its narrow strings in UTF-8,
  // not in the ANSI code page.
  const std::string western = dir.path().string() + "\\Filme f\xfcr J\xfcrgen \xe9t\xe9 \x9c";
  ASSERT_TRUE(::CreateDirectoryA(western.c_str(), nullptr)) << ::GetLastError();
  WriteFile(western + "\\Sammlung \xdf \xc4.krx", CatalogWithPictures());
  for (const std::string format : {"json", "jsonl", "csv", "sqlite"}) {
    SCOPED_TRACE(format);
    const std::string ending = format == "sqlite" ? ".db" : "." + format;
    // 0x80 and 0x9C: characters that code page 1252 alone puts there.
    const std::string pictures = "Bilder " + format + " \x80 \x9c \xd8";
    const auto run =
        RunProcess(KRXEXPORT_PATH,
                   {"-f", format, "--pictures", western + "\\" + pictures, "-o",
                    western + "\\Ausgabe \xf6" + ending, western + "\\Sammlung \xdf \xc4.krx"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(FileNames(western + "\\" + pictures),
              (std::vector<std::string>{"1 cover.jpg", "2 back.png"}));
    EXPECT_EQ(ReadFile(western + "\\" + pictures + "\\1 cover.jpg"), "\xff\xd8 one");
    const std::string output = ReadFile(western + "\\Ausgabe \xf6" + ending);
    if (format != "sqlite") {
      EXPECT_NE(output.find(Utf8Of1252(pictures) + "/1 cover.jpg"), std::string::npos) << output;
      EXPECT_NE(output.find("Caf\xc3\xa9"), std::string::npos) << output;
    } else {
      EXPECT_TRUE(output.starts_with("SQLite format 3")) << output.substr(0, 16);
      EXPECT_NE(output.find(Utf8Of1252(pictures) + "/2 back.png"), std::string::npos);
    }
  }
}

// The C runtime's rules, not krx2csv's: an empty argument in quotes stays an
// argument, and a backslash before a double quote puts the quote into it.
TEST(WindowsExportCommandLineTest, ArgumentsFollowTheCRuntimeRules) {
  TempDir dir;
  const std::string catalog = dir / "catalog.krx";
  WriteFile(catalog, CatalogWithPictures());
  const std::string program = "\"" KRXEXPORT_PATH "\"";
  struct Case {
    const char* label;
    std::string arguments;
    int status;
    std::string err;
  };
  // Standard error is a text stream, as in every Windows program: CR LF.
  const std::string hint = "Try 'krxexport --help' for the options.\r\n";
  const Case cases[] = {
      {"an empty argument", " -o \"\" \"" + catalog + "\"", 2,
       "krxexport: --output needs a file name\r\n" + hint},
      {"a quote inside", " \"a\\\"b.krx\"", 1, "\"a\"b.krx\""},
      {"backslashes before a closing quote halve",
       " -o \"" + (dir / "out") + "\\\\\" \"" + catalog + "\"", 1, "\"" + (dir / "out") + "\\\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = RunCommandLine(KRXEXPORT_PATH, program + c.arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.status == 2) {
      EXPECT_EQ(result.err, c.err);
    } else {
      EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
  }
}

}  // namespace
}  // namespace krx
