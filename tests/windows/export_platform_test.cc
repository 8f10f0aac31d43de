// The Windows backend of the export's platform pieces: code pages, the
// pictures folder and the output file moved into place.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export/options.h"
#include "platform/code_page.h"
#include "platform/error.h"
#include "platform/picture_folder.h"
#include "platform/staged_output_file.h"
#include "system_texts.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::ReadFile;
using fixture::SystemDescription;
using fixture::TempDir;
using fixture::WriteFile;

std::vector<std::string> Entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

template <typename Action>
std::string Failure(Action action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return "succeeded";
}

// The system has no lookup by name: the usual spellings of a page all open it.
TEST(WindowsCodePageTest, SpellingsOfANameOpenThePage) {
  struct Case {
    std::string_view name, byte, utf8;
  };
  const Case cases[] = {
      {"CP1252", "\x80", "\u20ac"},      {"Windows-1252", "\x80", "\u20ac"},
      {"ISO_8859-15", "\xa4", "\u20ac"}, {"latin9", "\xa4", "\u20ac"},
      {"iso-8859-1", "\xa4", "\u00a4"},  {"windows-1251", "\xc0", "\u0410"},
      {"ibm437", "\xa4", "\u00f1"},      {"IBM-850", "\xa4", "\u00f1"},
      {"koi8-u", "\xa4", "\u0454"},      {"UTF8", "\xc3\xa9", "\u00e9"},
  };
  for (const Case& c : cases) {
    CodePage page = CodePage::Open(c.name);
    std::string out;
    page.AppendUtf8(c.byte, out);
    EXPECT_EQ(out, c.utf8) << c.name;
  }
}

bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The names the build lists open a page (a number where the name has "<n>"),
// and --help and the man page list every one of them.
TEST(WindowsCodePageTest, ListedNamesOpenAndAreDocumented) {
  const auto names = CodePage::ListedNames();
  ASSERT_GT(names.size(), 10u);
  const std::string help(HelpText());
  EXPECT_EQ(help.find("ICU"), std::string::npos) << help;
  // The man page names each with .Cm, followed by nothing or a comma.
  std::set<std::string> documented;
  std::istringstream man(ReadFile(KRX_SOURCE_DIR "/man/krxexport.1"));
  for (std::string line; std::getline(man, line);) {
    if (!line.starts_with(".Cm ")) continue;
    line.erase(0, 4);
    if (line.ends_with(" ,")) line.resize(line.size() - 2);
    documented.insert(line);
  }
  for (const std::string_view listed : names) {
    SCOPED_TRACE(listed);
    std::string name(listed);
    if (const std::size_t n = name.find("<n>"); n != std::string::npos) {
      name.replace(n, 3, name.starts_with("iso") ? "15" : name.starts_with("ibm") ? "850" : "1252");
    }
    // Wine has no GB18030 (code page 54936); Windows has.
    if (name != "gb18030" || !UnderWine()) {
      EXPECT_EQ(Failure([&] { CodePage::Open(name); }), "succeeded") << name;
    }
    EXPECT_NE(help.find(std::string(listed)), std::string::npos);
    EXPECT_TRUE(documented.contains(std::string(listed)));
  }
  EXPECT_EQ(Failure([] { CodePage::Open("ebcdic-unknown"); }),
            "Unknown code page \"ebcdic-unknown\"");
}

// Long texts of characters of two to four bytes come out whole.
TEST(WindowsCodePageTest, LongMultiByteTextsConvertWhole) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"shift_jis", "\x82\xa0x"}, {"utf-8", "\xf0\x9f\x8e\xac"}, {"big5", "\xa4\x40"}};
  const std::string_view utf8[] = {"\u3042x", "\U0001F3AC", "\u4e00"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    CodePage page = CodePage::Open(cases[i].first);
    std::string text;
    std::string expected;
    for (int n = 0; n < 5001; ++n) {
      text += cases[i].second;
      expected += utf8[i];
    }
    text += "\x81";  // a lead byte with nothing after it, or a stray byte in UTF-8
    expected += "\xef\xbf\xbd";
    std::string out;
    page.AppendUtf8(text, out);
    EXPECT_TRUE(out == expected) << cases[i].first;
    EXPECT_EQ(page.replaced(), 1u) << cases[i].first;
  }
}

TEST(WindowsPictureFolderTest, StagedFilesAppearAllAtOnceAndNeverOverFiles) {
  TempDir dir;
  const std::string folder_path = dir / "covers";
  {
    PictureFolder folder = PictureFolder::OpenOrCreate(folder_path);
    folder.Stage("1 one.jpg", "jpeg");
    const auto staged = Entries(folder_path);
    ASSERT_EQ(staged.size(), 2u);
    for (const std::string& name : staged) {
      EXPECT_EQ(name.substr(0, 5), ".krx-") << "only the lock and the staging folder before Commit";
    }
    // Held open, the folder cannot be moved away and replaced while files go in.
    EXPECT_FALSE(::MoveFileA(folder_path.c_str(), (dir / "moved").c_str()));
    // Created by the run and holding nothing else, the folder is replaced whole
    // by the staging folder: nothing is left beside it.
    folder.Commit(/*overwrite=*/false);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"covers"});
    // And held again until the PictureFolder goes.
    EXPECT_FALSE(::MoveFileA(folder_path.c_str(), (dir / "moved").c_str()));
  }
  EXPECT_EQ(ReadFile(dir / "covers\\1 one.jpg"), "jpeg");
  EXPECT_EQ(Entries(folder_path), std::vector<std::string>{"1 one.jpg"});
  {
    PictureFolder folder = PictureFolder::OpenOrCreate(folder_path);
    folder.Stage("1 one.jpg", "new");
    folder.Stage("2 two.jpg", "new");
    EXPECT_EQ(Failure([&] { folder.Commit(false); }),
              "1 picture file exists already in \"" + folder_path +
                  "\": \"1 one.jpg\"; use --overwrite to replace it");
  }
  EXPECT_EQ(ReadFile(dir / "covers\\1 one.jpg"), "jpeg");
  EXPECT_EQ(Entries(folder_path), std::vector<std::string>{"1 one.jpg"});
  {
    PictureFolder folder = PictureFolder::OpenOrCreate(folder_path + "\\.");
    folder.Stage("1 one.jpg", "new");
    folder.Commit(/*overwrite=*/true);
  }
  EXPECT_EQ(ReadFile(dir / "covers\\1 one.jpg"), "new");
  PictureFolder folder = PictureFolder::OpenOrCreate(folder_path);
  const auto refused = [&](std::string_view name, DWORD error_number) {
    return "Cannot create the picture file \"" + std::string(name) + "\" in \"" + folder_path +
           "\": " + SystemDescription(error_number);
  };
  for (const std::string_view name : {"", ".", "..", "a\\b.jpg", "a/b.jpg", "c:d.jpg"}) {
    EXPECT_EQ(Failure([&] { folder.Stage(name, "x"); }), refused(name, ERROR_INVALID_NAME)) << name;
  }
}

// A folder the run created that gets another file before Commit is committed
// file by file, never moving the staged files over it, and the staging
// folder goes.
TEST(WindowsPictureFolderTest, ACreatedFolderThatGotAnotherFileIsCommittedFileByFile) {
  for (const std::string other : {"1 one.jpg", "other.txt"}) {
    TempDir dir;
    const std::string folder_path = dir / "covers";
    {
      PictureFolder folder = PictureFolder::OpenOrCreate(folder_path);
      folder.Stage("1 one.jpg", "jpeg");
      folder.Stage("2 two.jpg", "jpeg 2");
      fixture::WriteFile(folder_path + "\\" + other, "theirs");
      if (other == "1 one.jpg") {
        EXPECT_EQ(Failure([&] { folder.Commit(false); }),
                  "1 picture file exists already in \"" + folder_path +
                      "\": \"1 one.jpg\"; use --overwrite to replace it");
      } else {
        folder.Commit(/*overwrite=*/false);
      }
    }
    EXPECT_EQ(ReadFile(folder_path + "\\" + other), "theirs") << other;
    const std::vector<std::string> left =
        other == "other.txt" ? std::vector<std::string>{"1 one.jpg", "2 two.jpg", "other.txt"}
                             : std::vector<std::string>{"1 one.jpg"};
    EXPECT_EQ(Entries(folder_path), left) << other;
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"covers"}) << other;
  }
}

// A move that fails half way through an --overwrite Commit (over a file
// another program holds open, sharing no deletion) puts back every file the
// run had replaced before it.
TEST(WindowsPictureFolderTest, AMoveThatFailsHalfWayPutsBackEveryReplacedFile) {
  TempDir dir;
  const std::string folder_path = dir / "covers";
  ASSERT_TRUE(::CreateDirectoryA(folder_path.c_str(), nullptr));
  std::vector<std::string> names;
  for (int i = 1; i <= 4; ++i) {
    names.push_back(std::to_string(i) + ".jpg");
    WriteFile(folder_path + "\\" + names.back(), "old " + names.back());
  }
  const HANDLE held = ::CreateFileA((folder_path + "\\3.jpg").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  {
    PictureFolder folder = PictureFolder::OpenOrCreate(folder_path);
    for (const std::string& name : names) folder.Stage(name, "new " + name);
    EXPECT_NE(Failure([&] { folder.Commit(/*overwrite=*/true); }), "succeeded");
  }
  ::CloseHandle(held);
  EXPECT_EQ(Entries(folder_path), names) << "no staging folder or lock left";
  for (const std::string& name : names) {
    EXPECT_EQ(ReadFile(folder_path + "\\" + name), "old " + name);
  }
}

// The temporary file a run killed outright left beside its output is
// deleted by the next run into the same folder; one a live run holds is not,
// nor a file of another name.
TEST(WindowsStagedOutputFileTest, TheNextRunDeletesADeadRunsTemporaryFile) {
  TempDir dir;
  WriteFile(dir / ".krx-12345.tmp", "dead");
  WriteFile(dir / ".krx-x.tmp", "not a temporary file");
  auto live = StagedOutputFile::Create(dir / "live.db", /*overwrite=*/false, /*needs_name=*/true);
  const std::string live_path = live.temporary_path();
  {
    auto next = StagedOutputFile::Create(dir / "next.db", /*overwrite=*/false, /*needs_name=*/true);
    EXPECT_FALSE(std::filesystem::exists(dir / ".krx-12345.tmp"));
    EXPECT_TRUE(std::filesystem::exists(live_path));
    EXPECT_TRUE(std::filesystem::exists(dir / ".krx-x.tmp"));
  }
  WriteFile(live_path, "live");
  live.Commit();
  EXPECT_EQ(ReadFile(dir / "live.db"), "live");
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{".krx-x.tmp", "live.db"}));
}

// A run that fails leaves no folder it created.
TEST(WindowsPictureFolderTest, AFolderCreatedForAFailedRunGoes) {
  TempDir dir;
  {
    PictureFolder folder = PictureFolder::OpenOrCreate(dir / "covers");
    folder.Stage("1 one.jpg", "jpeg");
  }
  EXPECT_TRUE(Entries(dir.path()).empty());
}

TEST(WindowsPictureFolderTest, AFileIsNoFolder) {
  TempDir dir;
  WriteFile(dir / "covers", "kept");
  EXPECT_EQ(Failure([&] { PictureFolder::OpenOrCreate(dir / "covers"); }),
            "Cannot use the pictures folder \"" + (dir / "covers") +
                "\": " + SystemDescription(ERROR_DIRECTORY));
  EXPECT_EQ(Failure([&] { PictureFolder::OpenOrCreate(dir / "none\\covers"); }),
            "Cannot use the pictures folder \"" + (dir / "none\\covers") +
                "\": " + SystemDescription(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(ReadFile(dir / "covers"), "kept");
}

TEST(WindowsStagedOutputFileTest, TheFileAppearsOnlyOnCommit) {
  TempDir dir;
  const std::string path = dir / "out.json";
  {
    auto staged = StagedOutputFile::Create(path, /*overwrite=*/false);
    staged.writer().Write("dropped");
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  EXPECT_TRUE(Entries(dir.path()).empty()) << "removed without a commit";

  auto staged = StagedOutputFile::Create(path, /*overwrite=*/false);
  staged.writer().Write("{}");
  EXPECT_EQ(staged.temporary_path(), "") << "a file marked for deletion is no writer's to open";
  staged.Commit();
  EXPECT_EQ(ReadFile(path), "{}");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"out.json"});

  // A writer that opens the file by its name gets a named file beside the output.
  auto named = StagedOutputFile::Create(dir / "db.sqlite", false, /*needs_name=*/true);
  EXPECT_EQ(std::filesystem::path(named.temporary_path()).parent_path(), dir.path());
  named.Commit();
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"db.sqlite", "out.json"}));
}

TEST(WindowsStagedOutputFileTest, AnExistingFileIsReplacedOnlyWhenAsked) {
  TempDir dir;
  const std::string path = dir / "out.json";
  const std::string exists = "\"" + path + "\" exists; use --overwrite to replace it";
  WriteFile(path, "old");
  EXPECT_EQ(Failure([&] { StagedOutputFile::Create(path, false); }), exists);

  // A file that appears while the output is written is kept too.
  std::filesystem::remove(path);
  auto staged = StagedOutputFile::Create(path, /*overwrite=*/false);
  staged.writer().Write("new");
  WriteFile(path, "appeared");
  EXPECT_EQ(Failure([&] { staged.Commit(); }), exists);
  EXPECT_EQ(ReadFile(path), "appeared");

  auto replacing = StagedOutputFile::Create(path, /*overwrite=*/true);
  replacing.writer().Write("new");
  replacing.Commit();
  EXPECT_EQ(ReadFile(path), "new");
}

TEST(WindowsStagedOutputFileTest, ADeviceIsWrittenInPlace) {
  auto staged = StagedOutputFile::Create("NUL", /*overwrite=*/false);
  EXPECT_EQ(staged.temporary_path(), "");
  staged.writer().Write("nothing");
  staged.Commit();
}

}  // namespace
}  // namespace krx
