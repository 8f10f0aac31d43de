/*
 * Checks a buffered output file against real files in a temporary folder. Creation cuts the file
 * at once, while written text gathers in blocks and is sure to be in the file only after Close, so
 * the tests compare contents after closing. The rest checks how system error numbers become the
 * messages that failures carry.
 */
#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/os_error.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::ReadFile;
using fixture::TempDir;
using fixture::WriteFile;

// Returns the message of the failed creation. If creation succeeds, the text returned matches none
// of the expected messages, so the calling test fails.
std::string CreateFailure(const std::string& path) {
  try {
    OutputFile::Create(path);
  } catch (const Error& e) {
    return e.what();
  }
  return "no failure";
}

TEST(OutputFileTest, CutsAnExistingFileAndWritesEverythingOnClose) {
  TempDir dir;
  const std::string path = dir / "out.csv";
  WriteFile(path, std::string(5000, 'z'));
  OutputFile out = OutputFile::Create(path);
  EXPECT_EQ(ReadFile(path), "") << "cut to zero length at creation";

  std::string expected;
  for (int i = 0; i < 3000; ++i) {  // small pieces, and some larger than a block
    // Six pieces (i = 0, 500, up to 2500) are two blocks and three bytes long; the first meets an
    // empty buffer, the others follow small pieces.
    const std::string piece = i % 500 == 0 ? std::string(OutputFile::kBlockSize * 2 + 3, 'L')
                                           : "piece " + std::to_string(i) + ";";
    out.Write(piece);
    expected += piece;
  }
  out.Close();
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(OutputFileTest, SingleBytesAndTextsKeepTheirOrderAcrossBlocks) {
  TempDir dir;
  const std::string path = dir / "out.csv";
  OutputFile out = OutputFile::Create(path);
  std::string expected;
  for (int i = 0; i < 100000; ++i) {
    const char byte = static_cast<char>('a' + i % 26);
    out.Put(byte);
    expected += byte;
    if (i % 3 == 0) {
      // The length runs from 0 to 16, so empty pieces occur too, at i = 0, 51, 102 and so on, and
      // must add nothing.
      const std::string piece(static_cast<std::size_t>(i % 17), 'x');
      out.Write(piece);
      expected += piece;
    }
  }
  out.Close();
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(OutputFileTest, TextNotYetHandedOverIsLostWithoutClose) {
  TempDir dir;
  const std::string path = dir / "out.csv";
  {
    OutputFile out = OutputFile::Create(path);
    out.Write(std::string(OutputFile::kBlockSize, 'a'));  // fills one block exactly
    out.Write("tail");                                    // hands the block over
  }
  // The tail was still in the buffer when the object went away: the destructor does not write it
  // out, so leaving out Close cuts the file short without an error.
  EXPECT_EQ(ReadFile(path), std::string(OutputFile::kBlockSize, 'a'));
}

TEST(OutputFileTest, CreationFailuresCarryTheirMessages) {
  TempDir dir;
  EXPECT_EQ(CreateFailure(dir / "missing/out.csv"), "Invalid filename");
  EXPECT_EQ(CreateFailure(dir.path().string()), "File access denied");  // a folder
  WriteFile(dir / "file", "x");
  EXPECT_EQ(CreateFailure(dir / "file/out.csv"), "Invalid filename");  // ENOTDIR
}

TEST(OutputFileTest, DiskFullIsError112) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  OutputFile out = OutputFile::Create("/dev/full");
  try {
    // One byte does not fill a block, so the failure may come only from Close; both calls
    // therefore stand inside the try.
    out.Write("x");
    out.Close();
    FAIL() << "no failure";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "I/O error 112");
  }
}

TEST(OsErrorTest, MessagesByErrorNumber) {
  // ENOSPC and EDQUOT share one fixed number, whereas EIO and EFBIG show their own errno value.
  const std::pair<int, const char*> cases[] = {
      {ENOENT, "Invalid filename"},
      {ENOTDIR, "Invalid filename"},
      {EACCES, "File access denied"},
      {EPERM, "File access denied"},
      {EROFS, "File access denied"},
      {EISDIR, "File access denied"},
      {EMFILE, "Too many open files"},
      {ENFILE, "Too many open files"},
      {ENOSPC, "I/O error 112"},
      {EDQUOT, "I/O error 112"},
      {EIO, "I/O error 5"},
      {EFBIG, "I/O error 27"},
  };
  for (const auto& [error_number, message] : cases) {
    EXPECT_EQ(OutputFileErrorMessage(error_number), message) << error_number;
  }
}

TEST(OsErrorTest, DescriptionLosesTrailingBlanksAndFullStops) {
  EXPECT_EQ(OsErrorDescription(ENOENT), "No such file or directory");
  for (int e = 1; e < 134; ++e) {
    const std::string text = OsErrorDescription(e);
    // Stops the test here, since back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    // Unsigned, because a byte above 127 would be negative as a signed char and fail the
    // comparison with the blank.
    const auto last = static_cast<unsigned char>(text.back());
    EXPECT_TRUE(last > ' ' && last != '.') << e << ": " << text;
  }
}

}  // namespace
}  // namespace krx
