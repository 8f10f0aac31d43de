// Every platform call that touches a file, with names outside the ANSI code
// page: paths are UTF-8 in the program and wide at the system. The catalog's
// texts still decode from the ANSI code page of the user's locale.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/byte_source.h"
#include "platform/code_page.h"
#include "platform/locale.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/picture_folder.h"
#include "platform/staged_output_file.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::AsPath;
using fixture::AsText;
using fixture::ReadFile;
using fixture::TempDir;

// Names no single ANSI code page holds whole, and one beyond 16 bits.
const std::string kNames[] = {
    "\u0424\u0438\u043b\u044c\u043c\u044b",  // Фильмы
    "\u6620\u753b",                          // 映画
    "Pel\u00edculas \u00f1",                 // Películas ñ
    "\U0001f3ac \u0416 \u00e9",
};

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(AsPath(folder))) {
    names.push_back(AsText(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WindowsNamesTest, EveryFileCallTakesAnyName) {
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string folder = AsText(dir.path()) + "\\" + name;
    ASSERT_TRUE(std::filesystem::create_directory(AsPath(folder)));
    EXPECT_TRUE(PathExists(folder));
    EXPECT_TRUE(FolderTakesNewFiles(folder));
    EXPECT_EQ(AbsolutePath(folder + "\\.\\x\\..\\" + name + ".krx"), folder + "\\" + name + ".krx");

    // Written, then read back.
    const std::string file = folder + "\\" + name + ".krx";
    OutputFile out = OutputFile::Create(file);
    out.Write("catalog " + name);
    out.Close();
    const auto source = FileSource::Open(file);
    std::string bytes(64, '\0');
    bytes.resize(source->ReadAt(0, bytes));
    EXPECT_EQ(bytes, "catalog " + name);
    EXPECT_TRUE(SameFile(file, folder + "\\.\\" + name + ".krx"));

    // Staged and published under the name, with and without a name to open it by.
    for (const bool needs_name : {false, true}) {
      const std::string target = folder + "\\" + name + (needs_name ? " named" : "") + ".json";
      StagedOutputFile staged = StagedOutputFile::Create(target, false, needs_name);
      staged.writer().Write("{}");
      staged.Commit();
      EXPECT_EQ(ReadFile(target), "{}");
    }

    // A pictures folder of that name, with pictures of such names.
    {
      PictureFolder pictures = PictureFolder::OpenOrCreate(folder + "\\" + name + " covers");
      pictures.Stage("1 " + name + ".jpg", "jpeg");
      pictures.Commit(false);
    }
    EXPECT_EQ(Listing(folder + "\\" + name + " covers"),
              std::vector<std::string>{"1 " + name + ".jpg"});

    // What the C library opens, and a spelling for a library's narrow calls
    // that names the same folder.
    std::FILE* stdio = OpenStdioFile(folder + "\\" + name + ".txt", "wb");
    ASSERT_NE(stdio, nullptr);
    std::fclose(stdio);
    EXPECT_TRUE(std::filesystem::exists(AsPath(folder + "\\" + name + ".txt")));
    const std::string narrow = FolderForNarrowCalls(folder);
    ASSERT_FALSE(narrow.empty());
    const DWORD attributes = ::GetFileAttributesA(narrow.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << narrow;
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
}

// The texts of a catalog decode from the user's ANSI code page, whatever the
// names: Shift-JIS in a Japanese locale, Windows-1252 in an English one.
TEST(WindowsNamesTest, CatalogTextsDecodeFromTheAnsiCodePage) {
  const char* expected = std::getenv("KRX_EXPECT_LOCALE");
  ASSERT_NE(expected, nullptr) << "run through ctest, which sets KRX_EXPECT_LOCALE";
  const std::string locale_name = expected;
  const UINT page = locale_name == "ja-JP" ? 932 : 1252;
  EXPECT_EQ(::GetACP(), page);
  const Locale locale = Locale::FromEnvironment();
  EXPECT_EQ(locale.collator.code_page(), "windows-" + std::to_string(page));
  CodePage code_page = CodePage::Open(locale.collator.code_page());
  std::string text;
  code_page.AppendUtf8("\x89\x66\x89\xe6", text);
  EXPECT_EQ(text, page == 932 ? "\u6620\u753b" : "\u2030f\u2030\u00e6");
}

TEST(WindowsNamesTest, DocumentsFolderExists) {
  const std::string documents = DocumentsFolder();
  ASSERT_FALSE(documents.empty());
  EXPECT_TRUE(std::filesystem::is_directory(AsPath(documents))) << documents;
}

}  // namespace
}  // namespace krx
