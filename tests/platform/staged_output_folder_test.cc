// A staged folder on every system: out of sight until Commit, replaced whole,
// paths kept inside it, and the leftovers of a dead run (a staging folder
// whose lock no process holds) removed by the next run into the same place,
// a live run's kept.
#include "platform/staged_output_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/paths.h"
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

TEST(StagedOutputFolderTest, ADeadRunsLeftoversGoALiveRunsStay) {
  TempDir dir;
  const std::string library = (dir.path() / "lib").string();
  auto live = StagedOutputFolder::Create(library, /*overwrite=*/false);
  live.Stage("A (2000)/a.nfo", "live");
  // The live run's staging folder and its lock; a dead run's are the same
  // names with other letters, the lock held by no one.
  const std::vector<std::string> made = Entries(dir.path());
  ASSERT_EQ(made.size(), 2u);
  const std::string prefix = made[0].substr(0, made[0].rfind('-') + 1);
  std::filesystem::create_directories(dir.path() / (prefix + "dead0000") / "B (2000)");
  WriteFile((dir.path() / (prefix + "dead0000") / "B (2000)" / "b.nfo").string(), "dead");
  WriteFile((dir.path() / (prefix + "dead0000.lock")).string(), "");
  std::filesystem::create_directory(dir.path() / (prefix + "dead0001.old"));
  WriteFile((dir.path() / ".krx-folder-other").string(), "not ours");
  {
    auto next = StagedOutputFolder::Create(library, /*overwrite=*/false);
    std::vector<std::string> now = Entries(dir.path());
    EXPECT_EQ(now.size(), 5u) << "the live run's two, the next one's two, and the file";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / (prefix + "dead0000")));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / (prefix + "dead0001.old")));
    next.Stage("C (2000)/c.nfo", "next");
    EXPECT_THROW(next.Stage("C (2000)/c.nfo", "twice"), Error);
    for (const char* wrong : {"../x", "a/../../x", "/x", "a//b", "a\\b", "C:x", "a/"}) {
      EXPECT_THROW(next.Stage(wrong, "x"), Error) << wrong;
    }
    EXPECT_FALSE(std::filesystem::exists(library)) << "out of sight until Commit";
    next.Commit();
  }
  EXPECT_EQ(Entries(library), std::vector<std::string>{"C (2000)"});
  EXPECT_EQ(ReadFile(library + "/C (2000)/c.nfo"), "next");
  EXPECT_THROW(StagedOutputFolder::Create(library, /*overwrite=*/false), Error);
  auto replacing = StagedOutputFolder::Create(library, /*overwrite=*/true);
  replacing.Stage("D/d", "d");
  replacing.Commit();
  EXPECT_EQ(Entries(library), std::vector<std::string>{"D"}) << "replaced whole";
  EXPECT_EQ(ReadFile((dir.path() / ".krx-folder-other").string()), "not ours");
  EXPECT_EQ(Entries(dir.path()).size(), 4u) << "the live run's two, the library, the file";
}

// The last step of Commit: a folder made at the name since (even an empty one,
// which a plain rename would replace) is never replaced; a free name is taken.
TEST(StagedOutputFolderTest, TheMoveIntoPlaceRefusesAnyExistingName) {
  TempDir dir;
  const std::filesystem::path staged = dir.path() / "staged";
  std::filesystem::create_directory(staged);
  WriteFile(PathText(staged / "a.nfo"), "new");
  for (const bool empty_folder : {true, false}) {
    const std::filesystem::path taken = dir.path() / (empty_folder ? "empty" : "file");
    if (empty_folder) {
      std::filesystem::create_directory(taken);
    } else {
      WriteFile(PathText(taken), "kept");
    }
    EXPECT_TRUE(StagedOutputFolder::MoveToNewName(staged, taken)) << PathText(taken);
    EXPECT_EQ(ReadFile(PathText(staged / "a.nfo")), "new");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "empty"));
  EXPECT_EQ(ReadFile(PathText(dir.path() / "file")), "kept");
  EXPECT_FALSE(StagedOutputFolder::MoveToNewName(staged, dir.path() / "free"));
  EXPECT_EQ(ReadFile(PathText(dir.path() / "free" / "a.nfo")), "new");
}

}  // namespace
}  // namespace krx
