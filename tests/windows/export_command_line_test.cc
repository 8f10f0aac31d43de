// krxexport.exe started as a process, as cmd starts it: its arguments split by
// the C runtime's rules, and paths of any name for the catalog, the output and
// the pictures folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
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

// The names of a folder's files, in UTF-8.
std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(fixture::AsPath(folder))) {
    names.push_back(fixture::AsText(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every format reads and writes paths of any name Windows can hold, inside
// the ANSI code page or not (Cyrillic and Japanese on an English or German
// system, accented letters on a Japanese one, a character beyond 16 bits);
// the output names the pictures folder in UTF-8 as given.
TEST(WindowsExportPathsTest, AnyNameInEveryPath) {
  const std::string names[] = {
      "Filme f\u00fcr J\u00fcrgen \u00e9t\u00e9 \u0153 \u20ac",  // code page 1252's own
      "\u0424\u0438\u043b\u044c\u043c\u044b",                    // Фильмы
      "\u6620\u753b",                                            // 映画
      "Pel\u00edculas \u00f1",                                   // Películas ñ
      "\U0001f3ac \u0416",                                       // a pair of UTF-16 units
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string folder = fixture::AsText(dir.path()) + "\\" + name;
    ASSERT_TRUE(std::filesystem::create_directory(fixture::AsPath(folder)));
    const std::string catalog = folder + "\\" + name + ".krx";
    WriteFile(catalog, CatalogWithPictures());
    for (const std::string format : {"json", "jsonl", "csv", "sqlite", "xlsx", "html", "zip"}) {
      SCOPED_TRACE(format);
      const std::string ending = format == "sqlite" ? ".db" : "." + format;
      const std::string pictures = name + " " + format;
      const std::string output = folder + "\\" + name + ending;
      // The texts' code page given: the names, not the texts, are what this tests.
      std::vector<std::string> arguments = {"-f", format, "--codepage", "1252",
                                            "-o", output, catalog};
      if (format != "zip")
        arguments.insert(arguments.end(), {"--pictures", folder + "\\" + pictures});
      const auto run = RunProcess(KRXEXPORT_PATH, arguments);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      const std::string written = ReadFile(output);
      if (format == "zip" || format == "xlsx") {
        EXPECT_TRUE(written.starts_with("PK")) << written.substr(0, 16);
        if (format == "zip") {
          EXPECT_NE(written.find("1 cover.jpg"), std::string::npos);
        }
        continue;
      }
      EXPECT_EQ(FileNames(folder + "\\" + pictures),
                (std::vector<std::string>{"1 cover.jpg", "2 back.png"}));
      EXPECT_EQ(ReadFile(folder + "\\" + pictures + "\\1 cover.jpg"), "\xff\xd8 one");
      if (format == "html") continue;  // its links are percent-encoded
      EXPECT_NE(written.find(pictures + "/2 back.png"), std::string::npos) << written;
      if (format != "sqlite") {
        EXPECT_NE(written.find("Caf\xc3\xa9"), std::string::npos) << written;
      }
    }
    // A name in a message is shown as typed: UTF-8 when standard error is a file.
    const auto missing = RunProcess(KRXEXPORT_PATH, {folder + "\\" + name + " 2.krx"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(name + " 2.krx"), std::string::npos) << missing.err;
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
