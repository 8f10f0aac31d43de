// The POSIX backend of the export's platform pieces: the output file staged
// out of sight and the pictures moved into place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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
#include "platform/staged_output_folder.h"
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

// A writer that opens the file itself (SQLite, the workbook library) gets a
// path to it: where the system has unnamed files, the descriptor's, which
// leaves the folder empty however the process ends; else a short hidden name
// beside the output. Either goes without Commit, and Commit names the file.
TEST(StagedOutputFileTest, AWriterThatOpensTheFileItselfGetsAPathToIt) {
  TempDir dir;
  const std::string path = dir / (std::string(250, 'n') + ".db");
  const bool unnamed = HasUnnamedFiles(dir.path().string());
  // Writes `bytes` at `offset` through the path, as such a writer would.
  const auto write_at = [&](const std::string& temporary, std::uint64_t offset,
                            std::string_view bytes) {
    if (unnamed) {
      auto file = DescriptorFile::Open(temporary);
      ASSERT_TRUE(file.has_value()) << temporary;
      ASSERT_EQ(file->WriteAt(offset, bytes), 0);
    } else {
      WriteFile(temporary, std::string(offset, '\0') + std::string(bytes));
    }
  };
  {
    auto staged = StagedOutputFile::Create(path, /*overwrite=*/false, /*needs_name=*/true);
    const std::string temporary = staged.temporary_path();
    if (unnamed) {
      EXPECT_TRUE(temporary.starts_with("/proc/self/fd/")) << temporary;
      EXPECT_TRUE(Entries(dir.path()).empty()) << "nothing a killed process could leave";
      write_at(temporary, 3, "abc");
      auto file = DescriptorFile::Open(temporary);
      ASSERT_TRUE(file.has_value());
      std::uint64_t size = 0;
      EXPECT_EQ(file->Size(size), 0);
      EXPECT_EQ(size, 6u);
      std::string back(8, 'x');
      std::size_t read = 0;
      EXPECT_EQ(file->ReadAt(0, back, read), 0);
      EXPECT_EQ(read, 6u);
      EXPECT_EQ(back.substr(0, read), std::string("\0\0\0abc", 6));
      EXPECT_EQ(file->Truncate(4), 0);
      EXPECT_EQ(file->Size(size), 0);
      EXPECT_EQ(size, 4u);
    } else {
      const std::filesystem::path named = temporary;
      EXPECT_EQ(named.parent_path(), dir.path());
      EXPECT_LT(named.filename().string().size(), 20u);
      EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{named.filename().string()});
    }
  }
  EXPECT_TRUE(Entries(dir.path()).empty());
  for (const bool overwrite : {false, true}) {
    auto staged = StagedOutputFile::Create(path, overwrite, /*needs_name=*/true);
    write_at(staged.temporary_path(), 0, overwrite ? "second" : "first");
    staged.Commit();
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{std::string(250, 'n') + ".db"});
    EXPECT_EQ(ReadFile(path), overwrite ? "second" : "first");
  }
}

// A run killed outright leaves its temporary file, which the next run into
// the folder removes once no run holds it and it is old enough not to be one
// that a live run has only just made; other files stay.
TEST(StagedOutputFileTest, TheTemporaryFilesOfKilledRunsAreRemovedByTheNextRun) {
  TempDir dir;
  const auto age = [&](const std::string& name) {
    std::filesystem::last_write_time(
        dir / name, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  };
  for (const char* name : {".krx-deadrun1.tmp", ".krx-liverun1.tmp", ".krx-justmade.tmp",
                           ".krx-longname1.tmpx", "krx-deadrun2.tmp"}) {
    WriteFile(dir / name, "x");
  }
  for (const char* name :
       {".krx-deadrun1.tmp", ".krx-liverun1.tmp", ".krx-longname1.tmpx", "krx-deadrun2.tmp"}) {
    age(name);
  }
  // Held as a live run holds its own (another open file's lock, in this process too).
  const int live = ::open((dir / ".krx-liverun1.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);
  {
    auto staged = StagedOutputFile::Create(dir / "out.json", /*overwrite=*/false);
    staged.writer().Write("{}");
    staged.Commit();
  }
  EXPECT_EQ(Entries(dir.path()),
            (std::vector<std::string>{".krx-justmade.tmp", ".krx-liverun1.tmp",
                                      ".krx-longname1.tmpx", "krx-deadrun2.tmp", "out.json"}));
  ::close(live);
}

// Only the path of an open descriptor opens one.
TEST(StagedOutputFileTest, ADescriptorFileIsOnlyAnOpenDescriptorsPath) {
  TempDir dir;
  WriteFile(dir / "named", "x");
  const int open_fd = ::open((dir / "named").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(open_fd, 0);
  const std::string open_path = "/proc/self/fd/" + std::to_string(open_fd);
  EXPECT_TRUE(DescriptorFile::Open(open_path).has_value());
  for (const std::string& path :
       {dir / "named", std::string("/proc/self/fd/"), open_path + "x", open_path + "/",
        std::string("/proc/self/fd/999999"), std::string("/proc/self/fd/-1"),
        "/proc/self/fd/" + std::string(30, '9')}) {
    EXPECT_FALSE(DescriptorFile::Open(path).has_value()) << path;
  }
  ::close(open_fd);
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

// A run killed while it named its files, one by one, is undone by the next
// run into the folder by the journal beside them: a replaced file goes back
// under its name, a file moved in where none was goes, files not moved yet
// go with the staging folder; a finished run's files stay.
TEST(PictureFolderTest, ARunKilledWhileNamingItsFilesIsUndoneByTheNext) {
  TempDir dir;
  const std::filesystem::path covers = dir.path() / "covers";
  std::filesystem::create_directory(covers);
  const auto journal = [](const std::vector<std::string>& names) {
    std::string bytes;
    for (const std::string& name : names) bytes += name + '\0' + name + '\0';
    return bytes;
  };
  // Killed after moving "1 a.jpg" over the user's and "2 b.jpg" in, and after
  // moving "3 c.jpg"'s original aside, before moving its own in; "4 d.jpg" not reached.
  WriteFile(covers / "1 a.jpg", "new a");
  WriteFile(covers / "2 b.jpg", "new b");
  WriteFile(covers / "mine.jpg", "mine");
  const std::filesystem::path killed = covers / ".krx-pictures-17";
  std::filesystem::create_directory(killed);
  WriteFile(killed / ".krx-kept-1", "old a");
  WriteFile(killed / ".krx-kept-3", "old c");
  WriteFile(killed / "3 c.jpg", "new c");
  WriteFile(killed / "4 d.jpg", "new d");
  WriteFile(killed / PictureFolder::kJournalName,
            journal({"1 a.jpg", "2 b.jpg", "3 c.jpg", "4 d.jpg"}) + "5 e.j");  // cut short
  // A run that ended well but was killed while it removed the replaced files.
  WriteFile(covers / "5 e.jpg", "new e");
  const std::filesystem::path finished = covers / ".krx-pictures-18";
  std::filesystem::create_directory(finished);
  WriteFile(finished / ".krx-kept-1", "old e");
  WriteFile(finished / PictureFolder::kFinishedName, "");
  WriteFile(finished / PictureFolder::kJournalName, journal({"5 e.jpg"}));
  {
    PictureFolder folder = PictureFolder::OpenOrCreate(covers.string());
    folder.Stage("9 z.jpg", "z");
    folder.Commit(/*overwrite=*/false);
  }
  EXPECT_EQ(Entries(covers),
            (std::vector<std::string>{"1 a.jpg", "3 c.jpg", "5 e.jpg", "9 z.jpg", "mine.jpg"}));
  EXPECT_EQ(ReadFile(covers / "1 a.jpg"), "old a");
  EXPECT_EQ(ReadFile(covers / "3 c.jpg"), "old c");
  EXPECT_EQ(ReadFile(covers / "5 e.jpg"), "new e");
  EXPECT_EQ(ReadFile(covers / "mine.jpg"), "mine");
}

// A run that replaces files journals its moves and removes the journal with
// the replaced files once it has ended well.
TEST(PictureFolderTest, AReplacingRunLeavesNoJournal) {
  TempDir dir;
  const std::filesystem::path covers = dir.path() / "covers";
  std::filesystem::create_directory(covers);
  WriteFile(covers / "1 a.jpg", "old");
  for (const bool fail : {true, false}) {
    {
      PictureFolder folder = PictureFolder::OpenOrCreate(covers.string());
      folder.Stage("1 a.jpg", "new");
      folder.Stage("2 b.jpg", "b");
      folder.Commit(/*overwrite=*/true);
      if (fail) folder.Revoke();
    }
    const std::vector<std::string> expected =
        fail ? std::vector<std::string>{"1 a.jpg"} : std::vector<std::string>{"1 a.jpg", "2 b.jpg"};
    EXPECT_EQ(Entries(covers), expected);
    EXPECT_EQ(ReadFile(covers / "1 a.jpg"), fail ? "old" : "new");
  }
}

// The staging folders that runs killed outright leave, in the folder and
// beside it (where a folder made for the run is published from), are removed
// by the next run into the folder; but not one a live run holds, nor one that
// keeps files it replaced (unless its run had succeeded), nor anything of
// another name.
// What a run killed outright left (its staging folder, with the lock its
// death let go) is removed by the next run into the same place.
TEST(StagedOutputFolderTest, AKilledRunsStagingIsRemovedByTheNextRun) {
  TempDir dir;
  const std::string library = (dir.path() / "lib").string();
  const pid_t child = ::fork();
  if (child == 0) {
    // Killed outright: no destructor runs.
    auto dead = StagedOutputFolder::Create(library, /*overwrite=*/false);
    dead.Stage("B (2000)/b.nfo", "dead");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(Entries(dir.path()).size(), 2u);  // its staging folder and lock
  auto next = StagedOutputFolder::Create(library, /*overwrite=*/false);
  EXPECT_EQ(Entries(dir.path()).size(), 2u);  // the next run's alone
  next.Stage("C (2000)/c.nfo", "next");
  next.Commit();
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"lib"});
}

TEST(PictureFolderTest, TheStagingFoldersOfDeadRunsAreRemoved) {
  TempDir dir;
  const std::filesystem::path covers = dir.path() / "covers";
  std::filesystem::create_directory(covers);
  WriteFile(covers / "mine.jpg", "mine");
  struct Leftover {
    std::filesystem::path path;
    std::vector<std::string> files;
    bool live;  // held by a running export
    bool stays;
  };
  const Leftover leftovers[] = {
      {covers / ".krx-pictures-1", {"1", "2"}, false, false},
      {covers / ".krx-pictures-2", {}, false, false},
      {covers / ".krx-pictures-3", {".krx-kept-1", "3"}, false, true},
      {covers / ".krx-pictures-9", {".krx-kept-1", ".krx-done"}, false, false},
      {covers / ".krx-pictures-4", {"1"}, true, true},
      {covers / ".krx-pictures-x", {"1"}, false, true},
      {covers / ".krx-pictures-", {"1"}, false, true},
      {covers / ".krx-kept-5", {"1"}, false, true},
      {dir.path() / ".krx-pictures-6", {"a.jpg", "b.jpg"}, false, false},
      {dir.path() / ".krx-pictures-7", {"a.jpg"}, true, true},
  };
  std::vector<int> held;
  for (const Leftover& leftover : leftovers) {
    std::filesystem::create_directory(leftover.path);
    for (const std::string& file : leftover.files) WriteFile(leftover.path / file, file);
    if (leftover.live) {
      const int fd = ::open(leftover.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
      held.push_back(fd);
    }
  }
  WriteFile(covers / ".krx-pictures-8", "a file of that name");
  { PictureFolder folder = PictureFolder::OpenOrCreate(covers.string()); }
  for (const Leftover& leftover : leftovers) {
    EXPECT_EQ(std::filesystem::exists(leftover.path), leftover.stays) << leftover.path;
    if (leftover.stays) {
      EXPECT_EQ(Entries(leftover.path).size(), leftover.files.size()) << leftover.path;
    }
  }
  EXPECT_EQ(ReadFile(covers / ".krx-pictures-8"), "a file of that name");
  EXPECT_EQ(ReadFile(covers / "mine.jpg"), "mine");
  for (const int fd : held) ::close(fd);
}

// A rename that fails half way through an --overwrite run (a file in a
// sticky folder that belongs to another user cannot be replaced) puts back
// every file the run had replaced before it: the folder is as it was.
TEST(PictureFolderTest, ARenameThatFailsHalfWayPutsBackEveryReplacedFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a picture another owner";
  TempDir dir;
  const auto catalog = [](char run) {
    fixture::CatalogBuilder builder(41);
    builder.Properties().Definitions({});
    fixture::MovieRecord movie;
    movie.picture_name = "p.jpg";
    for (int i = 0; i < 300; ++i) {
      movie.picture = "\xff\xd8\xff\xe0" + std::string(1, run) + std::to_string(i);
      builder.Movie(movie);
    }
    return builder.Bytes();
  };
  WriteFile(dir / "old.krx", catalog('o'));
  WriteFile(dir / "new.krx", catalog('n'));
  std::filesystem::create_directory(dir / "out");
  ASSERT_EQ(::chmod((dir / "out").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "new.krx").c_str(), 0644), 0);
  ASSERT_EQ(fixture::RunChild(KRXEXPORT_PATH, {dir / "old.krx", "-o", dir / "old.json",
                                               "--pictures", dir / "covers"})
                .status,
            0);
  const std::vector<std::string> names = Entries(dir / "covers");
  ASSERT_EQ(names.size(), 300u);
  std::vector<std::string> before;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string path = dir / ("covers/" + names[i]);
    before.push_back(ReadFile(path));
    // The 151st stays root's; the run's user owns the others.
    if (i != 150) {
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
  }
  ASSERT_EQ(::chmod((dir / "covers").c_str(), 01777), 0);

  fixture::ChildOptions options;
  options.as_nobody = true;
  const auto result = fixture::RunChild(
      KRXEXPORT_PATH,
      {dir / "new.krx", "-o", dir / "out/new.json", "--pictures", dir / "covers", "--overwrite"},
      options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "krxexport: Cannot create the picture file \"" + names[150] + "\" in \"" +
                            (dir / "covers") + "\": Operation not permitted\n");
  EXPECT_EQ(Entries(dir / "covers"), names) << "no staging folder left";
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(ReadFile(dir / ("covers/" + names[i])), before[i]) << names[i];
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out/new.json"));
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
          const std::string_view bytes = too_large ? large : small;
          store.Reference(static_cast<std::uint64_t>(place), "c.jpg", bytes);
          store.Write(static_cast<std::uint64_t>(place), bytes);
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
