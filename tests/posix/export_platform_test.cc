// The POSIX backend of the export's platform pieces: the output file staged
// out of sight and the pictures moved into place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/picture_folder.h"
#include "platform/staged_output_file.h"
#include "test_files.h"

namespace krx {
namespace {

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

bool HasUnnamedFiles(const std::string& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
#else
  (void)folder;
  return false;
#endif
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

}  // namespace
}  // namespace krx
