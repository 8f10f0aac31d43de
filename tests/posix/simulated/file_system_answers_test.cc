// The output file and the pictures folder on file systems that answer as FAT,
// exFAT, network shares and old kernels do, simulated on any disk: this
// program defines renameat2, linkat and open itself, in front of the C
// library's, and makes them fail as such a file system would, so that every
// way of publishing is taken without one. A program of its own: the
// simulation would reach every other test.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/picture_folder.h"
#include "platform/staged_output_file.h"
#include "test_files.h"

namespace {

// What the simulated file system answers; 0 passes the call on.
std::atomic<int> rename_noreplace_answer{0};
std::atomic<int> link_answer{0};
std::atomic<int> unnamed_answer{0};
// The plain renames that the placeholder way ends in.
std::atomic<int> plain_renames{0};

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int renameat2(int from_fd, const char* from, int to_fd, const char* to, unsigned flags) __THROW {
  if ((flags & RENAME_NOREPLACE) != 0 && rename_noreplace_answer != 0) {
    errno = rename_noreplace_answer;
    return -1;
  }
  using Call = int (*)(int, const char*, int, const char*, unsigned);
  return Next<Call>("renameat2")(from_fd, from, to_fd, to, flags);
}

int renameat(int from_fd, const char* from, int to_fd, const char* to) __THROW {
  ++plain_renames;
  using Call = int (*)(int, const char*, int, const char*);
  return Next<Call>("renameat")(from_fd, from, to_fd, to);
}

int linkat(int from_fd, const char* from, int to_fd, const char* to, int flags) __THROW {
  if (link_answer != 0) {
    errno = link_answer;
    return -1;
  }
  using Call = int (*)(int, const char*, int, const char*, int);
  return Next<Call>("linkat")(from_fd, from, to_fd, to, flags);
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && unnamed_answer != 0) {
    errno = unnamed_answer;
    return -1;
  }
  using Call = int (*)(const char*, int, ...);
  return Next<Call>("open")(path, flags, mode);
}

}  // extern "C"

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

struct FileSystem {
  const char* name;
  int rename_noreplace;  // the answer of renameat2(RENAME_NOREPLACE), 0: honoured
  int link;              // of linkat
  int unnamed;           // of open(O_TMPFILE)
  bool ends_in_placeholder;
};

// FAT through fusefat and exFAT through exfat-fuse answer as the first does
// (measured); the others are kernels and file systems without one call or another.
const FileSystem kFileSystems[] = {
    {"fuse_fat_exfat", EINVAL, EPERM, EOPNOTSUPP, true},
    {"emscripten", ENOSYS, EMLINK, EINVAL, true},
    {"share_without_links", ENOTSUP, EOPNOTSUPP, EOPNOTSUPP, true},
    {"old_kernel", ENOSYS, 0, EISDIR, false},
    {"links_only", EINVAL, 0, EOPNOTSUPP, false},
    {"local_disk", 0, 0, 0, false},
};

class FileSystemAnswersTest : public testing::TestWithParam<FileSystem> {
 protected:
  void SetUp() override {
    rename_noreplace_answer = GetParam().rename_noreplace;
    link_answer = GetParam().link;
    unnamed_answer = GetParam().unnamed;
    plain_renames = 0;
  }
  void TearDown() override {
    rename_noreplace_answer = 0;
    link_answer = 0;
    unnamed_answer = 0;
  }
  TempDir dir_;
};

TEST_P(FileSystemAnswersTest, AStagedFileGetsItsNameButNeverOverAnotherFile) {
  const std::string path = dir_ / "out.json";
  {
    auto staged = StagedOutputFile::Create(path, /*overwrite=*/false);
    staged.writer().Write("new");
    staged.Commit();
  }
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"out.json"});
  // The placeholder way ends in a plain rename; the others never rename.
  EXPECT_EQ(plain_renames > 0, GetParam().ends_in_placeholder);

  // A file that appears while the run writes stays as it is.
  const std::string late = dir_ / "late.json";
  {
    auto staged = StagedOutputFile::Create(late, /*overwrite=*/false);
    staged.writer().Write("ours");
    WriteFile(late, "theirs");
    try {
      staged.Commit();
      ADD_FAILURE() << "committed over a file that appeared meanwhile";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find("use --overwrite"), std::string::npos)
          << error.what();
    }
  }
  EXPECT_EQ(ReadFile(late), "theirs");
  EXPECT_EQ(Entries(dir_.path()), (std::vector<std::string>{"late.json", "out.json"}));

  {
    auto staged = StagedOutputFile::Create(path, /*overwrite=*/true);
    staged.writer().Write("replaced");
    staged.Commit();
  }
  EXPECT_EQ(ReadFile(path), "replaced");
  EXPECT_EQ(Entries(dir_.path()), (std::vector<std::string>{"late.json", "out.json"}));
}

TEST_P(FileSystemAnswersTest, PicturesGetTheirNamesInANewFolderAndInAnOldOne) {
  {
    PictureFolder folder = PictureFolder::OpenOrCreate(dir_ / "covers");
    folder.Stage("1 a.jpg", "a");
    folder.Stage("2 b.jpg", "b");
    folder.Commit(/*overwrite=*/false);
  }
  EXPECT_EQ(Entries(dir_ / "covers"), (std::vector<std::string>{"1 a.jpg", "2 b.jpg"}));

  // Into the folder that is there now: a clash refused, nothing moved.
  {
    PictureFolder folder = PictureFolder::OpenOrCreate(dir_ / "covers");
    folder.Stage("0 new.jpg", "0");
    folder.Stage("2 b.jpg", "other");
    EXPECT_THROW(folder.Commit(/*overwrite=*/false), Error);
  }
  EXPECT_EQ(Entries(dir_ / "covers"), (std::vector<std::string>{"1 a.jpg", "2 b.jpg"}));
  EXPECT_EQ(ReadFile(dir_ / "covers/2 b.jpg"), "b");

  {
    PictureFolder folder = PictureFolder::OpenOrCreate(dir_ / "covers");
    folder.Stage("0 new.jpg", "0");
    folder.Stage("2 b.jpg", "other");
    folder.Commit(/*overwrite=*/true);
  }
  EXPECT_EQ(Entries(dir_ / "covers"),
            (std::vector<std::string>{"0 new.jpg", "1 a.jpg", "2 b.jpg"}));
  EXPECT_EQ(ReadFile(dir_ / "covers/2 b.jpg"), "other");
  EXPECT_EQ(ReadFile(dir_ / "covers/0 new.jpg"), "0");

  // A replacing run taken back puts the replaced file back.
  {
    PictureFolder folder = PictureFolder::OpenOrCreate(dir_ / "covers");
    folder.Stage("2 b.jpg", "third");
    folder.Stage("3 c.jpg", "c");
    folder.Commit(/*overwrite=*/true);
    folder.Revoke();
  }
  EXPECT_EQ(Entries(dir_ / "covers"),
            (std::vector<std::string>{"0 new.jpg", "1 a.jpg", "2 b.jpg"}));
  EXPECT_EQ(ReadFile(dir_ / "covers/2 b.jpg"), "other");
}

INSTANTIATE_TEST_SUITE_P(Simulated, FileSystemAnswersTest, testing::ValuesIn(kFileSystems),
                         [](const testing::TestParamInfo<FileSystem>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace krx
