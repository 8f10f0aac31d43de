// examples/sample.csv is what krx2csv writes for the sample catalog in the C
// locale; the Windows build is checked against the same file.
#include <gtest/gtest.h>

#include "child_process.h"
#include "test_files.h"

namespace krx {
namespace {

TEST(SampleCsvTest, IsWhatTheConverterWritesInTheCLocale) {
  fixture::TempDir dir;
  const auto result =
      fixture::RunProcess(KRX2CSV_PATH, {KRX_SOURCE_DIR "/examples/sample.krx", dir / "out.csv"});
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_TRUE(fixture::ReadFile(dir / "out.csv") ==
              fixture::ReadFile(KRX_SOURCE_DIR "/examples/sample.csv"))
      << "regenerate it: LC_ALL=C krx2csv examples/sample.krx examples/sample.csv";
}

}  // namespace
}  // namespace krx
