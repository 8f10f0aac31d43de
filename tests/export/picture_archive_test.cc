// The pictures as one zip archive (-o FILE.zip): the entries are the files of
// the pictures folder, read back by Python's zipfile (read_zip.py).
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog_builder.h"
#include "child_process.h"
#include "export/picture_archive.h"
#include "export_fixture.h"
#include "platform/error.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::MovieRecord;
using fixture::ReadFile;
using fixture::RunKrxExport;
using fixture::TempDir;
using fixture::WriteFile;

// What read_zip.py makes of the archive, compared with `folder` when given.
rapidjson::Document ReadZip(const std::string& archive, const std::string& folder = "") {
  std::vector<std::string> arguments = {KRX_SOURCE_DIR "/tests/export/read_zip.py", archive};
  if (!folder.empty()) arguments.push_back(folder);
  const auto result = fixture::RunProcess(KRX_PYTHON3, arguments);
  EXPECT_EQ(result.status, 0) << result.err;
  rapidjson::Document document;
  document.Parse(result.out.data(), result.out.size());
  if (!document.IsObject()) document.SetObject();
  return document;
}

std::vector<std::string> Names(const rapidjson::Value& list) {
  std::vector<std::string> names;
  if (!list.IsArray()) return names;
  for (const auto& name : list.GetArray()) names.emplace_back(name.GetString());
  return names;
}

// Every kind of picture, under stored names that try to leave the folder.
TEST(PictureArchiveTest, EntriesAreThePictureFolderFilesStoredOrDeflatedByKind) {
  if (std::string_view(KRX_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  struct Picture {
    std::string stored_name;
    std::string bytes;
    std::string entry;
    bool stored;
  };
  const std::string bmp = "BM" + std::string(60, 'b');
  const std::vector<Picture> pictures = {
      {"../../etc/cover.jpg", "\xff\xd8\xff\xe0 jpeg", "01 cover.jpg", true},
      {"C:\\Covers\\x.png", "\x89PNG\r\n\x1a\n png", "02 x.png", true},
      {"/abs/anim.gif", "GIF89a gif", "03 anim.gif", true},
      {"web", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "04 web.webp", true},
      {"CON", bmp, "05 CON_.bmp", false},
      {"Caf\xe9.txt", std::string(500, 't'), "06 Caf_.txt", false},
      {"..", "\x01\x02 unknown", "07.bin", false},
  };
  CatalogBuilder catalog(41);
  catalog.Properties().Definitions({});
  for (const Picture& picture : pictures) {
    MovieRecord movie;
    movie.picture_name = picture.stored_name;
    movie.picture = picture.bytes;
    catalog.Movie(movie);
  }
  TempDir dir;
  WriteFile(dir / "c.krx", catalog.Bytes());
  const auto archived = RunKrxExport({dir / "c.krx", "-o", dir / "covers.zip"});
  ASSERT_EQ(archived.status, 0) << archived.err;
  const auto filed =
      RunKrxExport({dir / "c.krx", "--pictures", dir / "covers", "-o", dir / "c.json"});
  ASSERT_EQ(filed.status, 0) << filed.err;

  const auto found = ReadZip(dir / "covers.zip", dir / "covers");
  EXPECT_TRUE(found["same_as_folder"].IsTrue());
  EXPECT_TRUE(found["testzip"].IsNull());
  EXPECT_TRUE(found["utf8_flagged"].IsTrue());
  EXPECT_FALSE(found["unzip_fails"].IsTrue());
  EXPECT_FALSE(found["zip64_end"].IsTrue());
  std::vector<std::string> entries;
  std::vector<std::string> stored;
  std::vector<std::string> deflated;
  for (const Picture& picture : pictures) {
    entries.push_back(picture.entry);
    (picture.stored ? stored : deflated).push_back(picture.entry);
  }
  EXPECT_EQ(Names(found["names"]), entries);
  EXPECT_EQ(Names(found["stored"]), stored);
  EXPECT_EQ(Names(found["deflated"]), deflated);
  EXPECT_EQ(Names(found["times"]), std::vector<std::string>{"1980-01-01 00:00:00"});
}

// The end record counts 65,535 entries at most: beyond, the library adds the
// Zip64 records, and every entry is read back either way.
TEST(PictureArchiveTest, ManyEntriesAroundTheEndRecordsCount) {
  if (std::string_view(KRX_PYTHON3).empty()) GTEST_SKIP() << "python3 not found";
  for (const int count : {65534, 65535, 65536}) {
    CatalogBuilder catalog(41);
    catalog.Properties().Definitions({});
    MovieRecord movie;
    movie.picture = "\xff\xd8\xff";
    for (int i = 0; i < count; ++i) catalog.Movie(movie);
    TempDir dir;
    WriteFile(dir / "c.krx", catalog.Bytes());
    const auto result = RunKrxExport({dir / "c.krx", "-o", dir / "covers.zip"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto found = ReadZip(dir / "covers.zip");
    const std::vector<std::string> names = Names(found["names"]);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(names.front(), "00001.jpg");
    EXPECT_EQ(names.back(), std::to_string(count) + ".jpg");
    EXPECT_TRUE(found["testzip"].IsNull());
    EXPECT_FALSE(found["unzip_fails"].IsTrue()) << count;
    EXPECT_EQ(found["zip64_end"].IsTrue(), count > 65535) << count;
  }
}

TEST(PictureArchiveTest, TakesPlainDistinctNamesOnlyInOrder) {
  TempDir dir;
  PictureArchive archive = PictureArchive::Create(dir / "a.zip", "a.zip");
  const std::vector<std::string> wrong = {"",     ".",    "..",    "/a",
                                          "a/",   "a//b", "a/..",  "../a",
                                          "a\\b", "C:a",  "b/C:a", std::string("a\0b", 3)};
  for (const std::string& name : wrong) {
    EXPECT_THROW(archive.Add(name), Error) << name;
  }
  EXPECT_EQ(archive.Add("1 a.jpg"), 0u);
  EXPECT_EQ(archive.Add("2 a.jpg"), 1u);
  EXPECT_EQ(archive.Add("a b/1 a.jpg"), 2u);  // a folder's entry
  try {
    archive.Add("1 a.jpg");
    ADD_FAILURE() << "a name taken twice";
  } catch (const Error& failure) {
    EXPECT_STREQ(failure.what(),
                 "Cannot add the picture \"1 a.jpg\" to the archive \"a.zip\": an entry of that "
                 "name is there already");
  }
  EXPECT_THROW(archive.Write(1, "2 a.jpg", "x"), Error);  // before entry 0
  archive.Write(0, "1 a.jpg", "x");
  archive.Write(1, "2 a.jpg", "y");
  EXPECT_THROW(archive.Write(1, "2 a.jpg", "y"), Error);  // written already
  archive.Write(2, "a b/1 a.jpg", "z");
  archive.Finish();
  if (std::string_view(KRX_PYTHON3).empty()) return;
  EXPECT_EQ(Names(ReadZip(dir / "a.zip")["names"]),
            (std::vector<std::string>{"1 a.jpg", "2 a.jpg", "a b/1 a.jpg"}));
}

// The command line: an archive is an output of its own.
TEST(PictureArchiveTest, TheArchiveIsAnOutputOfItsOwn) {
  TempDir dir;
  WriteFile(dir / "c.krx", CatalogBuilder(41).Properties().Definitions({}).Bytes());
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"-f", "zip"},
       2,
       "krxexport: --format zip writes a folder of files: give it with -o FOLDER or -o NAME.zip\n"},
      {{"-o", dir / "a.zip", "--pictures", dir / "covers"},
       2,
       "krxexport: --pictures and --format zip cannot be combined: the output holds the "
       "pictures\n"},
      {{"-o", dir / "a.json", "--pictures", dir / "covers.ZIP"},
       2,
       "krxexport: --pictures names a folder; for one zip archive of the pictures, give -o " +
           (dir / "covers.ZIP") + "\n"},
      {{"--info", "-f", "zip"}, 2, "krxexport: --info writes its summary as text or JSON only\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back(dir / "c.krx");
    const auto result = RunKrxExport(arguments);
    EXPECT_EQ(result.status, c.status) << c.err;
    EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "covers"));
  EXPECT_FALSE(std::filesystem::exists(dir / "covers.ZIP"));
  EXPECT_FALSE(std::filesystem::exists(dir / "a.zip"));
  // A catalog without pictures gives an empty archive.
  const auto empty = RunKrxExport({dir / "c.krx", "-o", dir / "a.zip"});
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(ReadFile(dir / "a.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

}  // namespace
}  // namespace krx
