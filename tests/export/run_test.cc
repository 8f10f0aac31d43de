// krxexport's command line, exit status, messages and output file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "catalog_builder.h"
#include "child_process.h"
#include "export/format.h"
#include "export/options.h"
#include "export_fixture.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::MovieRecord;
using fixture::ReadFile;
using fixture::RunKrxExport;
using fixture::TempDir;
using fixture::TestLocale;
using fixture::WriteFile;

const std::string kSample = KRX_SOURCE_DIR "/examples/sample.krx";

// The formats of this build as the command line lists them: "json,jsonl,...".
std::string FormatList() {
  std::string list;
  for (const Format& format : Formats()) {
    if (format.available) list += (list.empty() ? "" : ",") + std::string(format.name);
  }
  return list;
}

TEST(ExportRunTest, UsageErrorsExitWithTwoAndAHint) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{}, "no catalog file given"},
      {{"--bogus", kSample}, "The following argument was not expected: --bogus"},
      {{"-f", "xml", kSample}, "--format: xml not in {" + FormatList() + "}"},
      {{kSample, kSample}, "The following argument was not expected: " + kSample},
      {{kSample, "-o"}, "--output: 1 required TEXT missing"},
      {{kSample, "-o", ""}, "--output needs a file name"},
      {{kSample, "--pictures", ""}, "--pictures needs a folder name"},
      {{kSample, "--info", "--pictures", "p"}, "--pictures and --info cannot be combined"},
      {{kSample, "-o", "a", "-o", "b"}, "--output: At Most 1 required but received 2"},
      {{kSample, "-o", "out.txt"}, "the ending of \"out.txt\" names no format; choose one with -f"},
      {{kSample, "-o", "x.json.bak"},
       "the ending of \"x.json.bak\" names no format; choose one with -f"},
  };
  for (const Case& c : cases) {
    const auto result = RunKrxExport(c.arguments);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "krxexport: " + c.message + "\nTry 'krxexport --help' for the options.\n");
  }
}

TEST(ExportRunTest, HelpAndVersionGoToStandardOutput) {
  EXPECT_EQ(RunKrxExport({"--help"}).out, HelpText());
  EXPECT_EQ(RunKrxExport({kSample, "--bogus", "--help"}).out, HelpText());
  const auto version = RunKrxExport({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, VersionText());
}

TEST(ExportRunTest, FailuresExitWithOneAndOneLine) {
  TempDir dir;
  WriteFile(dir / "short.krx", "KRX");
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{dir / "short.krx"},
       "Unable to load file \"" + (dir / "short.krx") +
           "\": Cannot identify file type from header"},
      {{dir / "missing.krx"},
       "Unable to load file \"" + (dir / "missing.krx") + "\": Cannot open file \"" +
           (dir / "missing.krx") + "\". No such file or directory"},
      {{kSample, "--codepage", "klingon"}, "Unknown code page \"klingon\""},
      {{kSample, "-o", kSample, "-f", "json", "--overwrite"}, "The output file is the input file"},
      {{kSample, "-o", dir / "no/such/folder.json"},
       "Cannot write \"" + (dir / "no/such/folder.json") + "\": No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto result = RunKrxExport(c.arguments);
    EXPECT_EQ(result.status, 1) << c.message;
    EXPECT_EQ(result.err, "krxexport: " + c.message + "\n");
  }
}

// Without --overwrite an existing output stays as it is; a failed run leaves
// neither an output nor a temporary file; a successful one replaces the output whole.
TEST(ExportRunTest, TheOutputAppearsOnlyWhole) {
  TempDir dir;
  const std::string out = dir / "out.json";
  WriteFile(out, "kept");
  auto result = RunKrxExport({kSample, "-o", out});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "krxexport: \"" + out + "\" exists; use --overwrite to replace it\n");
  EXPECT_EQ(ReadFile(out), "kept");

  WriteFile(dir / "broken.krx", "not a catalog");
  result = RunKrxExport({dir / "broken.krx", "-o", out, "--overwrite"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadFile(out), "kept");
  result = RunKrxExport({dir / "broken.krx", "-o", dir / "new.json"});
  EXPECT_EQ(result.status, 1);

  result = RunKrxExport({kSample, "-o", out, "--overwrite"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFile(out), RunKrxExport({kSample}).out);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"broken.krx", "out.json"}));
}

// A pipe (or device) as the output is written as it is, never replaced by a file.
TEST(ExportRunTest, APipeIsWrittenInPlace) {
  TempDir dir;
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for reading and writing, the pipe never blocks the run's open;
  // the sample's JSON fits in the pipe's buffer, so the run never waits on it.
  const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const auto result = RunKrxExport({kSample, "-o", fifo});
  std::string drained;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    drained.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(drained, ReadFile(KRX_SOURCE_DIR "/tests/export/expected/sample.json"));
  struct stat status {};
  ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ExportRunTest, WarnsOfUndefinedBytesAndADamagedTailUnlessQuiet) {
  TempDir dir;
  MovieRecord movie;
  movie.Text(Field::OriginalTitle, "\x81\x90");
  const std::string bytes = CatalogBuilder(35).Properties().Movie(movie).Raw("cut").Bytes();
  WriteFile(dir / "c.krx", bytes);
  auto result = RunKrxExport({dir / "c.krx", "-f", "jsonl"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "krxexport: warning: 2 byte sequences that windows-1252 does not define became "
            "U+FFFD\n"
            "krxexport: warning: the movie records end in unreadable data at byte offset " +
                std::to_string(bytes.size() - 3) + "; 3 bytes were skipped\n");
  EXPECT_EQ(result.out.find("damaged_tail"), std::string::npos);  // one movie a line only
  result = RunKrxExport({dir / "c.krx", "-q"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

// Without --codepage the texts are read in the page the locale's key
// comparison reads tags in: the ANSI code page of the user's locale.
TEST(ExportRunTest, TheDefaultCodePageIsTheLocales) {
  TempDir dir;
  MovieRecord movie;
  movie.Text(Field::OriginalTitle, "\xCC\xE8\xF0");  // "Мир" in windows-1251
  WriteFile(dir / "c.krx", CatalogBuilder(35).Properties().Movie(movie).Bytes());
  const Locale russian{LocaleSettings{}, Collator("ru_RU.UTF-8"), 2026};
  struct Case {
    std::vector<std::string> options;
    const Locale* locale;
    std::string title;
  };
  const Case cases[] = {
      {{}, &russian, "\xD0\x9C\xD0\xB8\xD1\x80"},                              // Мир
      {{}, &TestLocale(), "\xC3\x8C\xC3\xA8\xC3\xB0"},                         // Ìèð
      {{"--codepage", "windows-1252"}, &russian, "\xC3\x8C\xC3\xA8\xC3\xB0"},  // Ìèð
      {{"--codepage", "windows-1251"}, &TestLocale(), "\xD0\x9C\xD0\xB8\xD1\x80"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {dir / "c.krx", "-f", "jsonl", "-q"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const auto result = RunKrxExport(arguments, *c.locale);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\"" + c.title + "\""), std::string::npos) << result.out;
  }
}

// The program formats on other threads, batch by batch: its output is the
// export's own, and a failure of the output on those threads fails the run.
TEST(ExportRunTest, FormattingOnOtherThreadsChangesNothing) {
  TempDir dir;
  CatalogBuilder catalog(41);
  std::vector<fixture::DefinitionRecord> definitions(2);
  definitions[0].tag = "Count";
  definitions[0].type_name = "ftInteger";
  definitions[1].tag = "Note";
  catalog.Properties("texts").Definitions(definitions);
  for (int i = 0; i < 1500; ++i) {
    MovieRecord movie;
    movie.number = i;
    movie.rating = i % 7 == 0 ? -1 : i;
    movie.date = i * 11;
    std::string title = "Title ";
    title += std::to_string(i);
    if (i % 3 == 0) title += " \xe9\x81";
    movie.Text(Field::OriginalTitle, title);
    movie.Text(Field::Description, std::string(static_cast<std::size_t>(i % 300), 'd'));
    if (i % 5 == 0) movie.picture_name = std::to_string(i).append(".jpg");
    movie.custom_values = {std::to_string(i * 3), i % 2 ? "" : "note"};
    catalog.Movie(movie);
  }
  catalog.WriteTo(dir / "c.krx");
  for (const std::string_view format : {"json", "jsonl"}) {
    const auto result = RunKrxExport({dir / "c.krx", "-q", "-f", std::string(format)});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out == fixture::ExportBytes(catalog.Bytes(), format).text) << format;
  }
  const auto full = RunKrxExport({dir / "c.krx", "-o", "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "krxexport: I/O error 112\n");
}

TEST(ExportRunTest, InfoSummarisesTheCatalog) {
  const auto text = RunKrxExport({kSample, "--info"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out,
            "format version  4.1\n"
            "movies          30\n"
            "custom fields   4\n"
            "  Bought        date\n"
            "  Format        list\n"
            "  Price         real\n"
            "  Seen          boolean\n"
            "pictures        10 (28250 bytes)\n"
            "damaged tail    none\n");
  const auto json = RunKrxExport({kSample, "--info", "-f", "json"});
  EXPECT_EQ(
      json.out,
      R"({"format_version":"4.1","movies":30,"custom_fields":[{"tag":"Bought","type":"date"},)"
      R"({"tag":"Format","type":"list"},{"tag":"Price","type":"real"},)"
      R"({"tag":"Seen","type":"boolean"}],"pictures":{"count":10,"total_size":28250},)"
      R"("catalog":{"text_a":"Home collection","text_b":"Living room shelf","text_c":"",)"
      R"("text_d":""},"definitions":{"text_a":"","text_b":"","definitions":[{"tag":"Bought",)" +
          json.out.substr(json.out.find(R"("key":"Bought")")));
  EXPECT_TRUE(json.out.ends_with(R"(}]},"damaged_tail":null})"
                                 "\n"));
}

// The program as a user runs it: standard output, exit status.
TEST(ExportRunTest, TheProgramWritesJsonToStandardOutput) {
  const auto result = fixture::RunProcess(KRXEXPORT_PATH, {"-f", "jsonl", "-", kSample});
  EXPECT_EQ(result.status, 2) << "\"-\" is no catalog name here: " << result.err;
  const auto json = fixture::RunProcess(KRXEXPORT_PATH, {kSample, "-o", "-"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, ReadFile(KRX_SOURCE_DIR "/tests/export/expected/sample.json"));
}

}  // namespace
}  // namespace krx
