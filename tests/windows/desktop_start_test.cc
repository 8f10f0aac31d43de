// krxexport.exe started as Explorer starts it: in a console of its own, for a
// double click or with catalogs dropped on it. (tests/windows/desktop_start.py
// starts it through wine's start command, and compares what it wrote.)
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "child_process.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::RunOnOwnConsole;
using fixture::TempDir;

const std::string kSample = KRX_SOURCE_DIR "/examples/sample.krx";
// Standard error in text mode: CR LF line ends.
const std::string kClose = "Press Enter to close this window.\r\n";

void PressEnter(HANDLE input) {
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(input, "\r\n", 2, &written, nullptr));
}

bool Exists(const std::string& path) { return std::filesystem::exists(fixture::AsPath(path)); }

// Double-clicked: the guide, then the window stays until Enter is pressed.
TEST(DesktopStartTest, DoubleClickedItExplainsItselfAndWaitsForEnter) {
  bool waited = false;
  const auto result = RunOnOwnConsole(
      KRXEXPORT_PATH, {}, [&](HANDLE process, HANDLE input, const std::string& output) {
        // Once it asks for Enter, it is still there a while later.
        for (int i = 0; i < 600 && fixture::ReadFile(output).find(kClose) == std::string::npos;
             ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        waited = ::WaitForSingleObject(process, 1000) == WAIT_TIMEOUT;
        PressEnter(input);
      });
  EXPECT_TRUE(waited) << result.out;
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("Drop a catalog file"), std::string::npos) << result.out;
  EXPECT_TRUE(result.out.ends_with(kClose)) << result.out;
}

// Dropped, into a folder whose name has letters inside the ANSI code page
// (windows-1252) and outside it: the workbook and the page beside the
// catalog, their names said as they are; dropped again, new names beside the
// first.
TEST(DesktopStartTest, ADroppedCatalogGetsItsWorkbookAndPageBesideIt) {
  TempDir dir;
  const std::string folder = fixture::AsText(dir.path()) +
                             "\\Filme f\u00fcr K\u00e4the \u0424\u0438\u043b\u044c\u043c\u044b";
  ASSERT_TRUE(std::filesystem::create_directory(fixture::AsPath(folder)));
  const std::string catalog = folder + "\\Sch\u00f6ne Filme \u6620\u753b.krx";
  std::filesystem::copy_file(kSample, fixture::AsPath(catalog));
  const auto press_enter = [](HANDLE, HANDLE input, const std::string&) { PressEnter(input); };

  const auto first = RunOnOwnConsole(KRXEXPORT_PATH, {catalog}, press_enter);
  ASSERT_EQ(first.status, 0) << first.out;
  const std::string base = folder + "\\Sch\u00f6ne Filme \u6620\u753b";
  EXPECT_NE(first.out.find("Wrote the workbook \"" + base + ".xlsx\""), std::string::npos)
      << first.out;
  EXPECT_NE(first.out.find("Wrote the page \"" + base + "\\index.html\""), std::string::npos)
      << first.out;
  EXPECT_TRUE(Exists(base + ".xlsx"));
  EXPECT_TRUE(Exists(base + "\\index.html"));
  EXPECT_TRUE(Exists(base + "\\covers"));
  EXPECT_TRUE(first.out.ends_with(kClose)) << first.out;

  const auto second = RunOnOwnConsole(KRXEXPORT_PATH, {catalog}, press_enter);
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_TRUE(Exists(base + " (2).xlsx"));
  EXPECT_TRUE(Exists(base + " (2)\\index.html"));
}

}  // namespace
}  // namespace krx
