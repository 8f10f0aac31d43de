// krxexport.exe started as Explorer starts it: in a console of its own, for a
// double click or with catalogs dropped on it. (tests/windows/desktop_start.py
// starts it through wine's start command, and compares what it wrote.)
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "catalog_builder.h"
#include "child_process.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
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
  EXPECT_NE(first.out.find("  the workbook \"" + base + ".xlsx\"\r\n"), std::string::npos)
      << first.out;
  EXPECT_NE(first.out.find("  the page \"" + base + "\\index.html\""), std::string::npos)
      << first.out;
  EXPECT_NE(first.out.find(" covers in \"" + base + "\\covers\"\r\n"), std::string::npos)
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

// A catalog large enough for a progress line (over 8 MiB), each movie with a
// cover: each pass says it begins, the page pass draws its progress in the
// window (a line redrawn in place), and the drop ends with what it wrote.
TEST(DesktopStartTest, EachPassShowsItsProgressAndTheDropEndsWithWhatItWrote) {
  constexpr int kMovies = 300;
  CatalogBuilder builder(41);
  builder.Properties().Definitions({});
  for (int place = 1; place <= kMovies; ++place) {
    fixture::MovieRecord movie;
    movie.number = place;
    movie.Text(Field::OriginalTitle, "Film " + std::to_string(place));
    movie.picture_name = "cover.jpg";
    movie.picture = std::string(32 * 1024, static_cast<char>(place));
    builder.Movie(movie);
  }
  TempDir dir;
  const std::string folder = fixture::AsText(dir.path()) + "\\\u0424\u0438\u043b\u044c\u043c\u044b";
  ASSERT_TRUE(std::filesystem::create_directory(fixture::AsPath(folder)));
  const std::string catalog = folder + "\\Gro\u00dfe Sammlung.krx";
  fixture::WriteFile(catalog, builder.Bytes());
  const auto press_enter = [](HANDLE, HANDLE input, const std::string&) { PressEnter(input); };

  const auto drop = RunOnOwnConsole(KRXEXPORT_PATH, {catalog}, press_enter);
  ASSERT_EQ(drop.status, 0) << drop.out;
  const std::string base = folder + "\\Gro\u00dfe Sammlung";
  const std::string& said = drop.out;
  const std::size_t page_pass =
      said.find("Writing the page \"" + base + "\\index.html\" and its covers\r\n");
  const std::size_t summary = said.find("Exported 300 movies from \"" + catalog + "\":\r\n");
  ASSERT_NE(page_pass, std::string::npos) << said;
  ASSERT_NE(summary, std::string::npos) << said;
  const std::size_t workbook_pass = said.find("Writing the workbook \"" + base + ".xlsx\"\r\n");
  ASSERT_NE(workbook_pass, std::string::npos) << said;
  const std::size_t library_pass = said.find("Writing the library \"" + base + "\\library\"\r\n");
  ASSERT_NE(library_pass, std::string::npos) << said;
  ASSERT_TRUE(workbook_pass < page_pass && page_pass < library_pass && library_pass < summary)
      << said;
  // Each pass draws its line before the next begins: "0%" at least, at once.
  for (const auto& [from, to] :
       {std::pair{workbook_pass, page_pass}, std::pair{page_pass, library_pass},
        std::pair{library_pass, summary}}) {
    const std::string pass = said.substr(from, to - from);
    EXPECT_NE(pass.find("\rkrxexport: "), std::string::npos) << pass;
    EXPECT_NE(pass.find("% "), std::string::npos) << pass;
    EXPECT_NE(pass.find(" MiB/s"), std::string::npos) << pass;
  }
  const std::string closing = said.substr(summary);
  EXPECT_NE(closing.find("  the workbook \"" + base + ".xlsx\"\r\n"), std::string::npos) << closing;
  EXPECT_NE(closing.find("  the page \"" + base + "\\index.html\" (open it in a web browser)\r\n"),
            std::string::npos)
      << closing;
  EXPECT_NE(closing.find("  300 covers in \"" + base + "\\covers\"\r\n"), std::string::npos)
      << closing;
  EXPECT_NE(closing.find("  the library \"" + base + "\\library\" (add it to a media server)\r\n"),
            std::string::npos)
      << closing;
  EXPECT_EQ(closing.find("krxexport: "), std::string::npos) << closing;
  // The covers folder is exactly the covers: nothing of the staging is left.
  std::size_t covers = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(fixture::AsPath(base + "\\covers"))) {
    EXPECT_FALSE(fixture::AsText(entry.path().filename()).starts_with("."))
        << fixture::AsText(entry.path());
    ++covers;
  }
  EXPECT_EQ(covers, kMovies);
}

}  // namespace
}  // namespace krx
