// The POSIX backend of the export's platform pieces: the output file staged
// out of sight and the pictures moved into place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog_builder.h"
#include "child_process.h"
#include "export/format.h"
#include "export/picture_store.h"
#include "file_system.h"
#include "platform/error.h"
#include "platform/os_error.h"
#include "platform/picture_folder.h"
#include "platform/staged_output_file.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::HasUnnamedFiles;
using fixture::ReadFile;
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

TEST(StagedOutputFileTest, NoNameUntilCommitWhereTheSystemAllows) {
  TempDir dir;
  if (!HasUnnamedFiles(dir.path().string())) GTEST_SKIP() << "no O_TMPFILE here";
  const std::string path = dir / "out.json";
  auto staged = StagedOutputFile::Create(path, /*overwrite=*/false);
  staged.writer().Write("{}");
  EXPECT_EQ(staged.temporary_path(), "");
  EXPECT_TRUE(Entries(dir.path()).empty()) << "nothing a killed process could leave";
  staged.Commit();
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"out.json"});
  EXPECT_EQ(ReadFile(path), "{}");

  auto replacing = StagedOutputFile::Create(path, /*overwrite=*/true);
  replacing.writer().Write("[]");
  EXPECT_EQ(ReadFile(path), "{}");
  replacing.Commit();
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"out.json"});
  EXPECT_EQ(ReadFile(path), "[]");
}

TEST(StagedOutputFileTest, ANamedTemporaryFileIsShortAndGoesWithoutCommit) {
  TempDir dir;
  const std::string path = dir / (std::string(250, 'n') + ".db");
  {
    auto staged = StagedOutputFile::Create(path, /*overwrite=*/false, /*needs_name=*/true);
    const std::filesystem::path temporary = staged.temporary_path();
    EXPECT_EQ(temporary.parent_path(), dir.path());
    EXPECT_LT(temporary.filename().string().size(), 20u);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{temporary.filename().string()});
  }
  EXPECT_TRUE(Entries(dir.path()).empty());
}

TEST(PictureFolderTest, RevokeTakesBackTheCommittedFilesAndACreatedFolder) {
  TempDir dir;
  {
    PictureFolder folder = PictureFolder::OpenOrCreate(dir / "covers");
    folder.Stage("1 a.jpg", "a");
    folder.Stage("2 b.jpg", "b");
    folder.Commit(/*overwrite=*/false);
    EXPECT_EQ(Entries(dir / "covers"), (std::vector<std::string>{"1 a.jpg", "2 b.jpg"}));
    folder.Revoke();
  }
  EXPECT_TRUE(Entries(dir.path()).empty());

  std::filesystem::create_directory(dir / "kept");
  WriteFile(dir / "kept/mine", "mine");
  {
    PictureFolder folder = PictureFolder::OpenOrCreate(dir / "kept//");
    folder.Stage("1 a.jpg", "a");
    folder.Commit(/*overwrite=*/false);
    folder.Revoke();
  }
  EXPECT_EQ(Entries(dir / "kept"), std::vector<std::string>{"mine"});
}

// A folder made for the run is published whole, with the permissions it was
// made with; once anything else is put into it meanwhile, the files are moved
// in one by one and a clash is refused as in a folder that was there before.
TEST(PictureFolderTest, AFolderMadeForTheRunIsPublishedWholeUnlessSomeoneElseUsesIt) {
  const mode_t umask_before = ::umask(022);
  struct Case {
    std::string_view label;
    std::string intruder;  // the file put into the folder before Commit, if any
    bool overwrite;
    std::string failure;  // empty: Commit succeeds
  };
  const Case cases[] = {
      {"nobody else", "", false, ""},
      {"another file", "other.txt", false, ""},
      {"a clash", "2 b.jpg", false,
       "1 picture file exists already in \"covers\": \"2 b.jpg\"; use --overwrite to replace it"},
      {"a clash replaced", "2 b.jpg", true, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    {
      PictureFolder folder = PictureFolder::OpenOrCreate("covers");
      folder.Stage("1 a.jpg", "a");
      folder.Stage("2 b.jpg", "b");
      if (!c.intruder.empty()) WriteFile(dir / ("covers/" + c.intruder), "theirs");
      std::string failure;
      try {
        folder.Commit(c.overwrite);
      } catch (const Error& error) {
        failure = error.what();
      }
      EXPECT_EQ(failure, c.failure) << c.label;
    }
    std::filesystem::current_path(cwd);
    std::vector<std::string> expected;
    if (c.failure.empty()) expected = {"1 a.jpg", "2 b.jpg"};
    if (!c.intruder.empty() && (c.intruder != "2 b.jpg" || !c.failure.empty())) {
      expected.push_back(c.intruder);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"covers"}) << c.label;
    EXPECT_EQ(Entries(dir / "covers"), expected) << c.label << ": no staging folder left";
    if (c.failure.empty()) {
      EXPECT_EQ(ReadFile(dir / "covers/1 a.jpg"), "a") << c.label;
      EXPECT_EQ(ReadFile(dir / "covers/2 b.jpg"), "b") << c.label;
    } else {
      EXPECT_EQ(ReadFile(dir / "covers/2 b.jpg"), "theirs") << c.label;
    }
    struct stat status {};
    ASSERT_EQ(::stat((dir / "covers").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u) << c.label;
  }
  ::umask(umask_before);
}

// Files written on the store's threads fail as the same files written one by
// one would: the first failure in file order is raised, however the threads
// meet them, and nothing is left. Files over a size limit fail here.
TEST(PictureStoreTest, TheFirstFailingFileInFileOrderIsRaised) {
  constexpr rlim_t kLimit = 4096;
  const std::string small(100, 's');
  const std::string large(kLimit + 1, 'l');
  // Which pictures are too large, by place; the last case only at Commit.
  const std::vector<std::vector<int>> cases = {{5}, {7, 3, 40}, {60, 2, 61, 62, 63}, {39}, {200}};
  const auto run = [&](const std::vector<int>& large_places, unsigned writers) {
    TempDir dir;
    std::string failure;
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());  // the failures name the same path
    {
      PictureStore store(PictureFolder::OpenOrCreate("covers"), "covers/", 3, writers);
      try {
        for (int place = 1; place <= 200; ++place) {
          const bool too_large =
              std::find(large_places.begin(), large_places.end(), place) != large_places.end();
          store.Write(static_cast<std::uint64_t>(place), "c.jpg", too_large ? large : small);
        }
        store.Commit(/*overwrite=*/false);
      } catch (const Error& error) {
        failure = std::string(error.what()) + " (" + error.detail() + ")";
      }
    }
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(Entries(dir.path()).empty()) << failure;
    return failure;
  };
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = before;
  limited.rlim_cur = kLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  for (const std::vector<int>& large_places : cases) {
    const std::string alone = run(large_places, 0);
    const int first = *std::min_element(large_places.begin(), large_places.end());
    char name[16];
    std::snprintf(name, sizeof name, "%03d c.jpg", first);
    EXPECT_NE(alone.find(std::string("/") + name + "\": "), std::string::npos) << alone;
    for (int round = 0; round < 5; ++round) EXPECT_EQ(run(large_places, 4), alone);
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, previous);
}

// A database or workbook that the disk cannot take (here: a file size limit,
// which a full disk or a quota is to the program) fails with one line naming
// the file and the system's cause, not the library's own words, and leaves
// nothing (a workbook's cut sheet was once published as if whole).
TEST(FileSinkTest, AFileTheDiskCannotTakeFailsWithTheSystemsCause) {
  fixture::CatalogBuilder builder(41);
  builder.Properties().Definitions({});
  for (int i = 1; i <= 2000; ++i) {
    fixture::MovieRecord movie;
    movie.number = i;
    movie.Text(Field::Description, std::string(1000, static_cast<char>('a' + i % 26)));
    builder.Movie(movie);
  }
  TempDir dir;
  WriteFile(dir / "big.krx", builder.Bytes());
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = before;
  limited.rlim_cur = 256 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  struct Failure {
    std::string prefix;
    int status;
    std::string err;
  };
  std::vector<Failure> results;
  for (const auto& [format, kind] : {std::pair{"sqlite", "database"}, {"xlsx", "workbook"}}) {
    if (!FindFormat(format)->available) continue;
    const std::string output = dir / (std::string("out.") + format);
    // The program itself, so that all it prints is seen (the libraries' too);
    // the limit and the ignored signal pass on to it.
    const auto run =
        fixture::RunProcess(KRXEXPORT_PATH, {dir / "big.krx", "-f", format, "-o", output});
    results.push_back({"krxexport: Cannot write the " + std::string(kind) + " \"" + output + "\": ",
                       run.status, run.err});
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, previous);
  for (const Failure& failure : results) {
    EXPECT_EQ(failure.status, 1) << failure.prefix;
    const bool system_cause = failure.err == failure.prefix + OsErrorDescription(EFBIG) + "\n" ||
                              failure.err == failure.prefix + DiskFullDescription() + "\n";
    EXPECT_TRUE(system_cause) << failure.err;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "nothing left but the catalog";
}

}  // namespace
}  // namespace krx
