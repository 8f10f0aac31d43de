// Picture files: safe names from hostile stored names, and files written only
// as new files inside the pictures folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "catalog_builder.h"
#include "export/picture_names.h"
#include "export_fixture.h"
#include "platform/error.h"
#include "platform/picture_folder.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::MovieRecord;
using fixture::ReadFile;
using fixture::RunKrxExport;
using fixture::TempDir;
using fixture::WriteFile;
using namespace std::literals;

constexpr std::string_view kJpeg = "\xff\xd8\xff\xe0 jpeg";

TEST(PictureNamesTest, HostileStoredNamesGiveSafeNames) {
  struct Case {
    std::string stored;
    std::string_view bytes;
    std::string file;
  };
  const Case cases[] = {
      {"cover.jpg", "", "07 cover.jpg"},
      {"../x", "", "07 x.bin"},
      {"../../etc/cron.d/x.png", "", "07 x.png"},
      {"/etc/passwd", "", "07 passwd.bin"},
      {"C:\\Covers\\x.jpg", "", "07 x.jpg"},
      {"C:x.gif", "", "07 x.gif"},
      {"\\\\server\\share\\x", "", "07 x.bin"},
      {"CON", "", "07 CON_.bin"},
      {"nul.txt", "", "07 nul_.txt"},
      {"Com1.jpg", "", "07 Com1_.jpg"},
      {"lpt9 .jpg", "", "07 lpt9 _.jpg"},
      {"conin$", "", "07 conin_.bin"},
      {"RIFF", "RIFF", "07 RIFF.bin"},
      {"console.jpg", "", "07 console.jpg"},
      {"", "", "07.bin"},
      {".", "", "07.bin"},
      {"..", "", "07.bin"},
      {"...", "", "07.bin"},
      {".hidden.png", "", "07 hidden.png"},
      {"a<b>*?\"|.jpg", "", "07 a_b_____.jpg"},
      {std::string("a\x01\x1f\x7f\n\0b", 7), "", "07 a_____b.bin"},
      {"Caf\xe9 (1999) - v_2.JPEG", "", "07 Caf_ (1999) - v_2.jpeg"},
      {std::string(300, 'x') + ".jpg", "", "07 " + std::string(100, 'x') + ".jpg"},
      {"x.j/g", "", "07 g.bin"},
      {"x.toolongext", "", "07 x.bin"},
      {"x.jp-g", "", "07 x.bin"},
      {"x.png", kJpeg, "07 x.jpg"},
      {"x", "\x89PNG\r\n\x1a\n....", "07 x.png"},
      {"x", "GIF89a....", "07 x.gif"},
      {"x", "GIF87a....", "07 x.gif"},
      {"x", "RIFF\x10\0\0\0WEBPVP8 "sv, "07 x.webp"},
      {"x", "BM\x36\0\0\0\0\0\0\0\x36\0\0\0"sv, "07 x.bmp"},
      {"x.tif", "BM", "07 x.tif"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PictureFileName(7, 2, c.stored, c.bytes), c.file) << c.stored;
  }
  EXPECT_EQ(PictureFileName(7, 1, "x", ""), "7 x.bin");
  EXPECT_EQ(PictureFileName(123, 2, "x", ""), "123 x.bin");
}

// Whatever the stored name, the file name is digits, then a space and safe
// bytes, then an extension of letters and digits.
TEST(PictureNamesTest, EveryNameIsAPlainSafeFileName) {
  std::uint32_t seed = 1;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<char>(seed >> 16);
  };
  const std::string_view safe =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ._-()";
  for (int round = 0; round < 3000; ++round) {
    std::string stored;
    for (int i = 0; i < round % 300; ++i) {
      const char c = next();
      stored.push_back(round % 3 == 0 ? "./\\:.CON"[static_cast<unsigned char>(c) % 8] : c);
    }
    const std::string name = PictureFileName(static_cast<std::uint64_t>(round), 4, stored, stored);
    const std::string_view digits = std::string_view(name).substr(0, 4);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string_view::npos) << name;
    const std::size_t dot = name.rfind('.');
    ASSERT_NE(dot, std::string::npos) << name;
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    EXPECT_EQ(extension.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"),
              std::string_view::npos)
        << name;
    EXPECT_EQ(name.find_first_not_of(safe), std::string::npos) << name;
    EXPECT_LE(name.size(), 4 + 1 + 100 + 1 + 8) << name;
    if (name.size() > 5 && name[4] == ' ') {
      EXPECT_NE(name[5], '.') << name;
    }
  }
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A catalog whose movies 1 and 2 carry the same picture name and movie 3 a
// name only.
std::string PicturesCatalog() {
  CatalogBuilder catalog(41);
  catalog.Properties().Definitions({});
  MovieRecord movie;
  movie.picture_name = "../same.jpg";
  movie.picture = std::string(kJpeg) + "1";
  catalog.Movie(movie);
  movie.picture = std::string(kJpeg) + "2";
  catalog.Movie(movie);
  movie.picture.clear();
  catalog.Movie(movie);
  return catalog.Bytes();
}

TEST(PicturesTest, EachPictureGoesIntoANewFileOfItsOwn) {
  TempDir dir;
  WriteFile(dir / "c.krx", PicturesCatalog());
  std::filesystem::create_directory(dir / "out");
  const auto result = RunKrxExport(
      {dir / "c.krx", "-o", dir / "out/c.json", "--pictures", dir / "covers", "-f", "jsonl"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFile(dir / "covers/1 same.jpg"), std::string(kJpeg) + "1");
  EXPECT_EQ(ReadFile(dir / "covers/2 same.jpg"), std::string(kJpeg) + "2");
  EXPECT_FALSE(std::filesystem::exists(dir / "same.jpg"));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "covers")) {
    files.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(files.size(), 2u);
  const auto lines = fixture::Lines(ReadFile(dir / "out/c.json"));
  ASSERT_EQ(lines.size(), 3u);  // one movie a line
  EXPECT_NE(
      lines[0].find(R"("picture":{"name":"../same.jpg","size":10,"file":"../covers/1 same.jpg"})"),
      std::string::npos);
  EXPECT_NE(lines[2].find(R"("picture":{"name":"../same.jpg","size":0,"file":null})"),
            std::string::npos);
}

// An existing file in the folder, a link in its place or the folder itself a
// link: the run fails, nothing outside the folder changes and no output is left.
TEST(PicturesTest, NeverWritesThroughLinksOrOverFiles) {
  struct Case {
    std::string_view label;
    std::function<void(const TempDir&)> prepare;
    std::string_view message;  // the end of the error line
  };
  const Case cases[] = {
      {"an existing file",
       [](const TempDir& dir) {
         std::filesystem::create_directory(dir / "covers");
         WriteFile(dir / "covers/2 same.jpg", "kept");
       },
       "1 picture file exists already in \"covers\": \"2 same.jpg\"; use --overwrite to replace "
       "it\n"},
      {"a link where the file would go",
       [](const TempDir& dir) {
         std::filesystem::create_directory(dir / "covers");
         std::filesystem::create_symlink(dir / "outside", dir / "covers/1 same.jpg");
       },
       "1 picture file exists already in \"covers\": \"1 same.jpg\"; use --overwrite to replace "
       "it\n"},
      {"the folder a link",
       [](const TempDir& dir) {
         std::filesystem::create_directory(dir / "elsewhere");
         std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "covers");
       },
       "Cannot use the pictures folder \"covers\": it is a symbolic link\n"},
      {"the folder a file", [](const TempDir& dir) { WriteFile(dir / "covers", "kept"); },
       "Cannot use the pictures folder \"covers\": Not a directory\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "c.krx", PicturesCatalog());
    c.prepare(dir);
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    const auto result = RunKrxExport({"c.krx", "-o", "c.json", "--pictures", "covers"});
    std::filesystem::current_path(cwd);
    EXPECT_EQ(result.status, 1) << c.label;
    EXPECT_EQ(result.err, "krxexport: " + std::string(c.message)) << c.label;
    EXPECT_FALSE(std::filesystem::exists(dir / "outside")) << c.label;
    if (std::filesystem::exists(dir / "covers/2 same.jpg") &&
        !std::filesystem::is_symlink(dir / "covers")) {
      EXPECT_EQ(ReadFile(dir / "covers/2 same.jpg"),
                c.label == "an existing file" ? "kept" : std::string(kJpeg) + "2")
          << c.label;
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    const std::vector<std::string> expected =
        c.label == "the folder a link" ? std::vector<std::string>{"c.krx", "covers", "elsewhere"}
                                       : std::vector<std::string>{"c.krx", "covers"};
    EXPECT_EQ(left, expected) << c.label << ": no output and no temporary file";
    if (c.label == "the folder a link") {
      EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
    } else if (std::filesystem::is_directory(dir / "covers")) {
      EXPECT_EQ(Entries(dir / "covers").size(), 1u) << c.label << ": only what was there";
    }
  }
}

// However the folder is spelt, a link is refused and nothing reaches its target.
TEST(PicturesTest, ALinkIsALinkHoweverItIsSpelt) {
  for (const std::string spelling : {"covers", "covers/", "covers/.", "covers//", "covers/./"}) {
    TempDir dir;
    WriteFile(dir / "c.krx", PicturesCatalog());
    std::filesystem::create_directory(dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "covers");
    const auto result =
        RunKrxExport({dir / "c.krx", "-o", dir / "c.json", "--pictures", dir / spelling});
    EXPECT_EQ(result.status, 1) << spelling;
    EXPECT_EQ(result.err, "krxexport: Cannot use the pictures folder \"" + (dir / spelling) +
                              "\": it is a symbolic link\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere")) << spelling;
    EXPECT_FALSE(std::filesystem::exists(dir / "c.json")) << spelling;
  }
  // A real folder spelt so is the folder.
  TempDir dir;
  WriteFile(dir / "c.krx", PicturesCatalog());
  const auto result =
      RunKrxExport({dir / "c.krx", "-o", dir / "c.json", "--pictures", dir / "covers/."});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Entries(dir / "covers"), (std::vector<std::string>{"1 same.jpg", "2 same.jpg"}));
}

// A second run into the same folder: without --overwrite every clash is found
// before any file is written, and the run refuses with one message; with it,
// the files are replaced.
TEST(PicturesTest, ASecondRunRefusesOrReplacesAsAsked) {
  TempDir dir;
  WriteFile(dir / "c.krx", PicturesCatalog());
  const auto run = [&](const std::string& output, bool overwrite) {
    std::vector<std::string> arguments{dir / "c.krx", "-o", dir / output, "--pictures",
                                       dir / "covers"};
    if (overwrite) arguments.push_back("--overwrite");
    return RunKrxExport(arguments);
  };
  auto result = run("first.json", false);
  ASSERT_EQ(result.status, 0) << result.err;

  result = run("second.json", false);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "krxexport: 2 picture files exist already in \"" + (dir / "covers") +
                            "\", the first \"1 same.jpg\"; use --overwrite to replace them\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "second.json"));

  // One clash, with the last picture: the first is not written either.
  std::filesystem::remove(dir / "covers/1 same.jpg");
  WriteFile(dir / "covers/2 same.jpg", "old");
  result = run("second.json", false);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "krxexport: 1 picture file exists already in \"" + (dir / "covers") +
                            "\": \"2 same.jpg\"; use --overwrite to replace it\n");
  EXPECT_EQ(Entries(dir / "covers"), std::vector<std::string>{"2 same.jpg"});
  EXPECT_EQ(ReadFile(dir / "covers/2 same.jpg"), "old");

  result = run("second.json", true);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Entries(dir / "covers"), (std::vector<std::string>{"1 same.jpg", "2 same.jpg"}));
  EXPECT_EQ(ReadFile(dir / "covers/1 same.jpg"), std::string(kJpeg) + "1");
  EXPECT_EQ(ReadFile(dir / "covers/2 same.jpg"), std::string(kJpeg) + "2");
  EXPECT_EQ(ReadFile(dir / "second.json"), ReadFile(dir / "first.json"));
}

// When the output cannot be written after the pictures, the pictures go too,
// and so does the folder the run created.
TEST(PicturesTest, AFailedRunLeavesTheFolderAsItFoundIt) {
  TempDir dir;
  WriteFile(dir / "c.krx", PicturesCatalog());
  // A device that is always full: the output fails once the pictures are in place.
  auto result = RunKrxExport({dir / "c.krx", "-o", "/dev/full", "--pictures", dir / "covers"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "krxexport: cannot write \"/dev/full\": No space left on device\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "covers"));

  std::filesystem::create_directory(dir / "kept");
  WriteFile(dir / "kept/mine.jpg", "mine");
  result = RunKrxExport({dir / "c.krx", "-o", "/dev/full", "--pictures", dir / "kept"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Entries(dir / "kept"), std::vector<std::string>{"mine.jpg"});

  // The pictures an --overwrite run replaced come back, and only its new ones go.
  WriteFile(dir / "kept/1 same.jpg", "old");
  result =
      RunKrxExport({dir / "c.krx", "-o", "/dev/full", "--pictures", dir / "kept", "--overwrite"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Entries(dir / "kept"), (std::vector<std::string>{"1 same.jpg", "mine.jpg"}));
  EXPECT_EQ(ReadFile(dir / "kept/1 same.jpg"), "old");
}

// A folder that another export is writing into is refused, before anything
// is written, until that export has ended; then it is written as asked.
TEST(PicturesTest, AFolderAnotherExportIsWritingIntoIsRefused) {
  TempDir dir;
  WriteFile(dir / "c.krx", PicturesCatalog());
  const std::vector<std::string> arguments{dir / "c.krx", "-o",           dir / "c.json",
                                           "--pictures",  dir / "covers", "--overwrite"};
  {
    PictureFolder other = PictureFolder::OpenOrCreate(dir / "covers");
    other.Stage("1 same.jpg", "theirs");
    const auto refused = RunKrxExport(arguments);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "krxexport: Cannot use the pictures folder \"" + (dir / "covers") +
                               "\": another export is writing into it; try again when it has "
                               "ended\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "c.json"));
    other.Commit(/*overwrite=*/false);
    EXPECT_EQ(RunKrxExport(arguments).status, 1) << "held until the other export has ended";
  }
  EXPECT_EQ(Entries(dir / "covers"), std::vector<std::string>{"1 same.jpg"});
  const auto result = RunKrxExport(arguments);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Entries(dir / "covers"), (std::vector<std::string>{"1 same.jpg", "2 same.jpg"}));
  EXPECT_EQ(ReadFile(dir / "covers/1 same.jpg"), std::string(kJpeg) + "1");
}

// Names that begin as the folder's own do are refused.
TEST(PicturesTest, TheFoldersOwnNamesCannotBeStaged) {
  TempDir dir;
  {
    PictureFolder folder = PictureFolder::OpenOrCreate(dir / "covers");
    for (const std::string name : {".krx-kept-1", ".krx-pictures-7", ".krx-lock", ".krx-"}) {
      EXPECT_THROW(folder.Stage(name, "x"), Error) << name;
    }
    folder.Stage(".krx", "x");
    folder.Stage("a.krx-kept-1", "x");
    folder.Commit(/*overwrite=*/false);
  }
  EXPECT_EQ(Entries(dir / "covers"), (std::vector<std::string>{".krx", "a.krx-kept-1"}));
}

}  // namespace
}  // namespace krx
