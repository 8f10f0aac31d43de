// krxexport started from the desktop: catalogs dropped on it, a double click.
#include "export/desktop_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "catalog_builder.h"
#include "export/format.h"
#include "export_fixture.h"
#include "platform/paths.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::ReadFile;
using fixture::TempDir;
using fixture::TestLocale;

const std::string kSample = KRX_SOURCE_DIR "/examples/sample.krx";
const std::string kClose = "Press Enter to close this window.\n";

bool HaveXlsx() { return FindFormat("xlsx")->available; }

// A name's candidates are tried in order; each free one needs both the
// workbook's name and the folder's free.
TEST(FreeOutputNameTest, TakesTheFirstNameWhoseWorkbookAndFolderAreBothFree) {
  struct Case {
    std::set<std::string> taken;
    std::string name;
  };
  const Case cases[] = {
      {{}, "M"},
      {{"d/M.xlsx"}, "M (2)"},
      {{"d/M"}, "M (2)"},
      {{"d/M.xlsx", "d/M (2)"}, "M (3)"},
      {{"d/M (2).xlsx"}, "M"},                  // a gap is no reason to go on
      {{"d/M.xlsx", "d/M (3).xlsx"}, "M (2)"},  // the first free one, not after the last
      {{"d/M.html", "d/M.krx"}, "M"},           // other files of the name are no clash
  };
  for (const Case& c : cases) {
    const auto exists = [&](const std::string& path) { return c.taken.contains(path); };
    EXPECT_EQ(FreeOutputName("d", "M", '/', exists), c.name) << *c.taken.begin();
  }
  // Everything taken: no name, rather than one that replaces a file.
  const auto all = [](const std::string&) { return true; };
  EXPECT_EQ(FreeOutputName("d", "M", '/', all), "");
  // The property: whatever is taken, the name found is free and every one before it is not.
  std::set<std::string> taken;
  for (int round = 0; round < 30; ++round) {
    const auto exists = [&](const std::string& path) { return taken.contains(path); };
    const std::string name = FreeOutputName("d", "M", '\\', exists);
    ASSERT_FALSE(name.empty());
    EXPECT_FALSE(exists("d\\" + name) || exists("d\\" + name + ".xlsx")) << name;
    taken.insert("d\\" + name + (round % 2 == 0 ? ".xlsx" : ""));
  }
  EXPECT_EQ(FreeOutputName("d", "M", '\\', [&](const std::string& p) { return taken.contains(p); }),
            "M (31)");
}

struct DesktopResult {
  int status = -1;
  std::string printed;
  std::string input_left;
};

DesktopResult RunDesktop(const std::vector<std::string>& arguments, const DesktopFiles& files,
                         const std::string& input = "\nmore\n") {
  DesktopResult result;
  std::ostringstream out;
  std::istringstream in(input);
  std::string standard_output;
  {
    StringWriter writer(standard_output);
    result.status =
        RunFromDesktop(arguments, writer, out, in, TestLocale(), ExportEnvironment{}, files);
  }
  result.printed = out.str() + standard_output;
  std::getline(in, result.input_left);
  return result;
}

// A catalog copied into a fresh folder, as a user keeps one.
struct DroppedCatalog {
  TempDir dir;
  std::string catalog = dir / "My Movies.krx";
  std::string at(const std::string& name) const { return dir / name; }
  DroppedCatalog() { std::filesystem::copy_file(kSample, catalog); }
};

TEST(DesktopRunTest, DoubleClickedItSaysHowToUseItAndWaitsForEnter) {
  for (const std::string input : {"\nmore\n", ""}) {  // Enter, or a console that gives nothing
    const auto result = RunDesktop({}, SystemDesktopFiles(), input);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.printed.find("Drop a catalog file"), std::string::npos) << result.printed;
    EXPECT_NE(result.printed.find("\"krxexport --help\""), std::string::npos) << result.printed;
    EXPECT_TRUE(result.printed.ends_with("\n\n" + kClose)) << result.printed;
    // It read one line: the window stays until Enter.
    EXPECT_EQ(result.input_left, input.empty() ? "" : "more");
  }
}

// A file dropped on the guide's window types its path there: it is exported,
// not taken as Enter; a line that names no file is said so; Enter alone closes.
TEST(DesktopRunTest, ACatalogDroppedOnTheGuideIsExported) {
  DroppedCatalog dropped;
  const std::string input =
      "\"" + dropped.catalog + "\"\n" + dropped.at("nothing.krx") + "\n\nmore\n";
  const auto result = RunDesktop({}, SystemDesktopFiles(), input);
  EXPECT_EQ(result.status, 0) << result.printed;
  EXPECT_TRUE(std::filesystem::exists(dropped.at("My Movies/index.html"))) << result.printed;
  EXPECT_EQ(std::filesystem::exists(dropped.at("My Movies.xlsx")), HaveXlsx());
  EXPECT_NE(result.printed.find("Wrote the page"), std::string::npos) << result.printed;
  EXPECT_NE(result.printed.find("There is no file \"" + dropped.at("nothing.krx") + "\""),
            std::string::npos)
      << result.printed;
  EXPECT_TRUE(result.printed.ends_with(kClose)) << result.printed;
  EXPECT_EQ(result.input_left, "more");
}

// A catalog without pictures gets no covers folder.
TEST(DesktopRunTest, ACatalogWithoutPicturesGetsNoCoversFolder) {
  TempDir dir;
  const std::string catalog = dir / "Plain.krx";
  fixture::WriteFile(catalog, fixture::CatalogBuilder(41)
                                  .Properties()
                                  .Definitions({})
                                  .Movie(fixture::MovieRecord{})
                                  .Bytes());
  const auto result = RunDesktop({catalog}, SystemDesktopFiles());
  ASSERT_EQ(result.status, 0) << result.printed;
  EXPECT_TRUE(std::filesystem::exists(dir / "Plain/index.html"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Plain/covers")) << result.printed;
  EXPECT_EQ(result.printed.find("its covers in"), std::string::npos) << result.printed;
}

TEST(DesktopRunTest, DroppedCatalogsGetAWorkbookAndAPageBesideThemAndNothingIsReplaced) {
  DroppedCatalog dropped;
  const auto first = RunDesktop({dropped.catalog}, SystemDesktopFiles());
  ASSERT_EQ(first.status, 0) << first.printed;
  EXPECT_EQ(first.input_left, "more");
  const std::string page = dropped.at("My Movies/index.html");
  const std::string covers = dropped.at("My Movies/covers");
  const std::string workbook = dropped.at("My Movies.xlsx");
  ASSERT_TRUE(std::filesystem::exists(page));
  ASSERT_FALSE(std::filesystem::is_empty(covers));
  EXPECT_EQ(std::filesystem::exists(workbook), HaveXlsx());
  const std::string said = first.printed;
  EXPECT_NE(said.find("Wrote the page \"" + AbsolutePath(page) + "\""), std::string::npos) << said;
  EXPECT_NE(said.find("its covers in \"" + AbsolutePath(covers) + "\""), std::string::npos) << said;
  EXPECT_EQ(said.find("Wrote the workbook \"" + AbsolutePath(workbook) + "\"") != std::string::npos,
            HaveXlsx())
      << said;
  const std::string library = dropped.at("My Movies/library");
  EXPECT_TRUE(std::filesystem::exists(library + "/Static (1995)/Static (1995).bluray.disc"));
  EXPECT_NE(said.find("Wrote the library \"" + AbsolutePath(library) + "\""), std::string::npos)
      << said;
  EXPECT_TRUE(said.ends_with(kClose)) << said;

  // Dropped again, twice at once: new names, the first files as they were.
  const std::string page_bytes = ReadFile(page);
  const std::string workbook_bytes = HaveXlsx() ? ReadFile(workbook) : "";
  const auto again = RunDesktop({dropped.catalog, dropped.catalog}, SystemDesktopFiles());
  ASSERT_EQ(again.status, 0) << again.printed;
  for (const std::string name : {"My Movies (2)", "My Movies (3)"}) {
    EXPECT_TRUE(std::filesystem::exists(dropped.at(name + "/index.html"))) << name;
    EXPECT_EQ(std::filesystem::exists(dropped.at(name + ".xlsx")), HaveXlsx()) << name;
  }
  EXPECT_EQ(ReadFile(page), page_bytes);
  if (HaveXlsx()) {
    EXPECT_EQ(ReadFile(workbook), workbook_bytes);
  }
}

TEST(DesktopRunTest, AReadOnlyFolderSendsTheFilesToDocuments) {
  DroppedCatalog dropped;
  TempDir documents;
  const std::string catalog_folder = AbsolutePath(dropped.dir.path().string());
  DesktopFiles files = SystemDesktopFiles();
  files.folder_takes_new_files = [&](const std::string& folder) {
    return folder != catalog_folder && FolderTakesNewFiles(folder);
  };
  const std::string documents_folder = AbsolutePath(documents.path().string());
  files.documents_folder = [&] { return documents_folder; };
  const auto result = RunDesktop({dropped.catalog}, files);
  ASSERT_EQ(result.status, 0) << result.printed;
  EXPECT_NE(result.printed.find("Cannot write into \"" + catalog_folder +
                                "\" beside the catalog; writing into the Documents folder \"" +
                                documents_folder + "\" instead."),
            std::string::npos)
      << result.printed;
  EXPECT_TRUE(std::filesystem::exists(documents / "My Movies/index.html"));
  EXPECT_FALSE(std::filesystem::exists(dropped.at("My Movies")));

  // No Documents folder either: a failure said, and still the wait.
  files.documents_folder = [] { return std::string(); };
  const auto nowhere = RunDesktop({dropped.catalog}, files);
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_NE(nowhere.printed.find("nor into a Documents folder"), std::string::npos)
      << nowhere.printed;
  EXPECT_TRUE(nowhere.printed.ends_with(kClose));
}

// A catalog that cannot be read fails alone: the others are written, the
// status says a run failed, and the window waits for the message to be read.
TEST(DesktopRunTest, AFailedCatalogIsReportedAndTheOthersWritten) {
  DroppedCatalog dropped;
  const std::string missing = dropped.at("gone.krx");
  const auto result = RunDesktop({missing, dropped.catalog}, SystemDesktopFiles());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.printed.find("krxexport: Unable to load file"), std::string::npos)
      << result.printed;
  EXPECT_FALSE(std::filesystem::exists(dropped.at("gone")));
  EXPECT_TRUE(std::filesystem::exists(dropped.at("My Movies/index.html")));
  EXPECT_TRUE(result.printed.ends_with(kClose));
  EXPECT_EQ(result.input_left, "more");
}

// Options on a shortcut's command line run as from a prompt, then the wait.
TEST(DesktopRunTest, OptionsRunAsFromACommandPrompt) {
  DroppedCatalog dropped;
  const auto result = RunDesktop({"--info", dropped.catalog}, SystemDesktopFiles());
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.printed.find("movies"), std::string::npos) << result.printed;
  EXPECT_FALSE(std::filesystem::exists(dropped.at("My Movies")));
  const auto usage = RunDesktop({"--bogus"}, SystemDesktopFiles());
  EXPECT_EQ(usage.status, 2);
  EXPECT_TRUE(usage.printed.ends_with(kClose)) << usage.printed;
}

}  // namespace
}  // namespace krx
