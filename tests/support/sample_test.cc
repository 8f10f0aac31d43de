// The sample catalog in examples/ is what make_sample writes.
#include <gtest/gtest.h>

#include "child_process.h"
#include "test_files.h"

namespace krx {
namespace {

TEST(SampleCatalogTest, IsWhatTheGeneratorWrites) {
  fixture::TempDir dir;
  const auto result = fixture::RunProcess(MAKE_SAMPLE_PATH, {dir / "sample.krx"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fixture::ReadFile(dir / "sample.krx") ==
              fixture::ReadFile(KRX_SOURCE_DIR "/examples/sample.krx"))
      << "regenerate it: make_sample examples/sample.krx";
}

}  // namespace
}  // namespace krx
