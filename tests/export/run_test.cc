// krxexport's command line, exit status, messages and output file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "catalog_builder.h"
#include "child_process.h"
#include "export/format.h"
#include "export/options.h"
#include "export/run.h"
#include "export_fixture.h"
#include "file_system.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::HasUnnamedFiles;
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
      {{kSample, "-o", "a", "-o", "b"}, "--output is given more than once"},
      {{kSample, "--output=a", "-ob"}, "--output is given more than once"},
      {{kSample, "-q", "--quiet"}, "--quiet is given more than once"},
      {{kSample, "-f", "csv", "--bom", "--bom"}, "--bom is given more than once"},
      {{kSample, "-o", "out.txt"}, "the ending of \"out.txt\" names no format; choose one with -f"},
      {{kSample, "-o", "x.json.bak"},
       "the ending of \"x.json.bak\" names no format; choose one with -f"},
      // Option texts that are not UTF-8: Latin-1, cut short, overlong, a surrogate.
      {{kSample, "-f", "csv", "--columns",
        "Ann\xE9"
        "e=Year"},
       "--columns is not UTF-8 text"},
      {{kSample, "-f", "csv", "--columns", "Year,\xC3"}, "--columns is not UTF-8 text"},
      {{kSample, "--pictures", "cov\xC0\xAFrs"}, "--pictures is not UTF-8 text"},
      {{kSample, "--pictures", "\xED\xA0\x80"}, "--pictures is not UTF-8 text"},
      {{kSample, "-f", "csv", "--delimiter", "\xE9"}, "--delimiter is not UTF-8 text"},
      {{kSample, "--codepage", "\xFF"}, "--codepage is not UTF-8 text"},
      {{kSample, "-f", "letterboxd", "--tags", "T\xE4gs"}, "--tags is not UTF-8 text"},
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
  const std::string other_catalog = ReadFile(kSample);
  WriteFile(dir / "other.krx", other_catalog);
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
      {{kSample, "-o", dir / "other.krx", "-f", "json", "--overwrite"},
       "The output file \"" + (dir / "other.krx") + "\" is a catalog"},
      {{kSample, "-o", dir / "no/such/folder.json"},
       "cannot write \"" + (dir / "no/such/folder.json") + "\": No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto result = RunKrxExport(c.arguments);
    EXPECT_EQ(result.status, 1) << c.message;
    EXPECT_EQ(result.err, "krxexport: " + c.message + "\n");
  }
  EXPECT_EQ(ReadFile(dir / "other.krx"), other_catalog);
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

// Where a host shows the progress (the web build's page), it hears the movies
// read, never fewer than before, and the whole count at the end, whatever the
// catalog's size; the terminal's line is not drawn beside it. Output to
// standard output or -q shows none, as on a terminal.
std::vector<std::uint64_t> host_heard;
void HostHears(std::uint64_t movies) { host_heard.push_back(movies); }

TEST(ExportRunTest, HostHearsTheMoviesReadUpToTheirCount) {
  TempDir dir;
  struct Case {
    int movies;
    bool damaged;
    std::vector<std::string> options;
    std::optional<std::uint64_t> last;  // none: the host hears nothing
  };
  const Case cases[] = {
      {0, false, {"-o", "out.json"}, 0},
      {1, false, {"-o", "out.json"}, 1},
      {64, false, {"-o", "out.json"}, 64},
      {3000, false, {"-o", "out.jsonl", "-f", "jsonl"}, 3000},
      {5, true, {"-o", "out.json"}, 5},  // the readable ones
      {5, false, {"-o", "out.json", "-q"}, std::nullopt},
      {5, false, {"-f", "jsonl"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.movies) + " movies, " + c.options[0]);
    CatalogBuilder catalog(41);
    catalog.Properties().Definitions({});
    for (int i = 0; i < c.movies; ++i) {
      MovieRecord movie;
      movie.number = i + 1;
      movie.Text(Field::OriginalTitle, "Movie " + std::to_string(i));
      catalog.Movie(movie);
    }
    if (c.damaged) catalog.Raw("cut");
    WriteFile(dir / "c.krx", catalog.Bytes());
    std::vector<std::string> arguments{dir / "c.krx", "--overwrite"};
    for (const std::string& option : c.options) {
      arguments.push_back(option.starts_with("out.") ? dir / option : option);
    }
    ExportEnvironment environment;
    environment.standard_error_is_terminal = true;
    environment.host_progress = HostHears;
    host_heard.clear();
    std::string out;
    std::ostringstream err;
    {
      StringWriter writer(out);
      EXPECT_EQ(RunExport(arguments, writer, err, TestLocale(), environment), 0) << err.str();
    }
    EXPECT_EQ(err.str().find('\r'), std::string::npos) << err.str();
    EXPECT_TRUE(std::is_sorted(host_heard.begin(), host_heard.end()));
    if (c.last) {
      ASSERT_FALSE(host_heard.empty());
      EXPECT_EQ(host_heard.back(), *c.last);
    } else {
      EXPECT_TRUE(host_heard.empty());
    }
  }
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
            "krxexport: warning: the catalog is damaged: 1 movie was saved, and the rest of the "
            "file could not be read (3 bytes from byte offset " +
                std::to_string(bytes.size() - 3) + ")\n");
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
  EXPECT_EQ(full.err, "krxexport: cannot write \"/dev/full\": No space left on device\n");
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
  EXPECT_EQ(json.out,
            R"({"format_version":"4.1","catalog":{"text_a":"Home collection",)"
            R"("text_b":"Living room shelf","text_c":"","text_d":""},)"
            R"("custom_fields":{"text_a":"","text_b":"","definitions":[{"tag":"Bought",)" +
                json.out.substr(json.out.find(R"("key":"Bought")")));
  EXPECT_TRUE(
      json.out.ends_with(R"(}]},"movie_count":30,"pictures":{"count":10,"total_size":28250},)"
                         R"("damaged_tail":null})"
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

// krxexport started with the given standard input and output (descriptors
// the child gets as 0 and 1; -1 for /dev/null), standard error into `err_path`.
pid_t StartKrxExport(const std::vector<std::string>& arguments, int in, int out,
                     const std::string& err_path) {
  std::vector<std::string> args = arguments;
  std::string program = KRXEXPORT_PATH;
  std::vector<char*> argv{program.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char locale[] = "LC_ALL=C";
  char* envp[] = {locale, nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec; the default dispositions.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
      ::signal(signal_number, SIG_DFL);
    const int null = ::open("/dev/null", O_RDWR);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null < 0 || err < 0 || ::dup2(in >= 0 ? in : null, 0) < 0 ||
        ::dup2(out >= 0 ? out : null, 1) < 0 || ::dup2(err, 2) < 0) {
      ::_exit(126);
    }
    ::close_range(3, ~0U, 0);
    ::execve(program.c_str(), argv.data(), envp);
    ::_exit(127);
  }
  return pid;
}

// The exit status, or minus the signal that ended the process.
int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

struct Finished {
  int status;
  std::string err;
};

Finished RunWith(const std::vector<std::string>& arguments, int in, int out) {
  TempDir dir;
  const int status = WaitFor(StartKrxExport(arguments, in, out, dir / "err"));
  return {status, ReadFile(dir / "err")};
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every failure names the file, or the standard stream, and gives the system's
// description of the cause; catalog failures keep their texts.
TEST(ExportRunTest, FailuresNameTheFileAndTheCause) {
  TempDir dir;
  WriteFile(dir / "cut.krx", ReadFile(kSample).substr(0, 100));
  int broken[2];
  ASSERT_EQ(::pipe(broken), 0);
  ::close(broken[0]);  // nobody reads: a write fails with EPIPE
  const int write_only = ::open((dir / "w").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(write_only, 0);
  constexpr int kClosed = -2;  // closed by a shell before the program starts
  struct Case {
    std::string label;
    std::vector<std::string> arguments;
    int in = -1;
    int out = -1;
    std::string message;
  };
  const Case cases[] = {
      {"a full disk",
       {kSample, "-o", "/dev/full"},
       -1,
       -1,
       "cannot write \"/dev/full\": No space left on device"},
      {"a broken pipe", {kSample}, -1, broken[1], "cannot write standard output: Broken pipe"},
      {"a closed standard output",
       {kSample},
       -1,
       kClosed,
       "cannot write standard output: Bad file descriptor"},
      {"a read error",
       {"-", "-o", dir / "x.json"},
       write_only,
       -1,
       "cannot read \"-\": Bad file descriptor"},
      {"a cut header",
       {dir / "cut.krx", "-o", dir / "x.json"},
       -1,
       -1,
       "Unable to load file \"" + (dir / "cut.krx") + "\": Stream read error"},
  };
  for (const Case& c : cases) {
    Finished result{};
    if (c.out == kClosed) {
      const auto shell = fixture::RunProcess(
          "/bin/sh", {"-c", "exec \"$0\" \"$1\" >&-", KRXEXPORT_PATH, c.arguments[0]});
      result = {shell.status, shell.err};
    } else {
      result = RunWith(c.arguments, c.in, c.out);
    }
    EXPECT_EQ(result.status, 1) << c.label;
    EXPECT_EQ(result.err, "krxexport: " + c.message + "\n") << c.label;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "x.json"));
  ::close(broken[1]);
  ::close(write_only);
}

// "-" as the catalog is standard input, a pipe or a file.
TEST(ExportRunTest, StandardInputIsTheCatalog) {
  TempDir dir;
  const std::string expected = ReadFile(KRX_SOURCE_DIR "/tests/export/expected/sample.json");
  const auto piped = fixture::RunProcess("/bin/sh", {"-c", "cat \"$1\" | \"$0\" - -o \"$2\"",
                                                     KRXEXPORT_PATH, kSample, dir / "p.json"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(ReadFile(dir / "p.json"), expected);
  const int file = ::open(kSample.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  const Finished redirected =
      RunWith({"-"}, file, ::open((dir / "f.json").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ::close(file);
  EXPECT_EQ(redirected.status, 0) << redirected.err;
  EXPECT_EQ(ReadFile(dir / "f.json"), expected);
  // A file called "-" is no catalog of krxexport's.
  WriteFile("-", "not read");
  const auto result = fixture::RunProcess(KRXEXPORT_PATH, {"-", "-o", dir / "n.json"});
  std::filesystem::remove("-");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "krxexport: Unable to load file \"-\": Cannot identify file type from header\n")
      << "standard input was empty";
}

// An output that is a link is written through to its target, as a shell's
// redirection would, the temporary file staged beside the target.
TEST(ExportRunTest, AnOutputThatIsALinkIsWrittenThrough) {
  TempDir dir;
  std::filesystem::create_directory(dir / "target");
  WriteFile(dir / "target/real.json", "old");
  std::filesystem::create_symlink("target/real.json", dir / "out.json");
  std::filesystem::create_symlink(dir / "target/new.json", dir / "dangling.json");
  auto result = RunKrxExport({kSample, "-o", dir / "out.json"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "krxexport: \"" + (dir / "out.json") + "\" exists; use --overwrite to replace it\n");
  result = RunKrxExport({kSample, "-o", dir / "out.json", "--overwrite"});
  EXPECT_EQ(result.status, 0) << result.err;
  result = RunKrxExport({kSample, "-o", dir / "dangling.json"});
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string expected = ReadFile(KRX_SOURCE_DIR "/tests/export/expected/sample.json");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "out.json"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.json"));
  EXPECT_EQ(ReadFile(dir / "target/real.json"), expected);
  EXPECT_EQ(ReadFile(dir / "target/new.json"), expected);
  EXPECT_EQ(Entries(dir / "target"), (std::vector<std::string>{"new.json", "real.json"}));
}

// The temporary file's name does not grow with the output's: every name the
// file system allows works.
TEST(ExportRunTest, TheLongestNamesWork) {
  TempDir dir;
  for (const std::size_t length : {249u, 255u}) {
    const std::string name = std::string(length - 5, 'n') + ".json";
    const auto result = RunKrxExport({kSample, "-o", dir / name});
    EXPECT_EQ(result.status, 0) << length << ": " << result.err;
    EXPECT_EQ(ReadFile(dir / name), RunKrxExport({kSample}).out);
  }
  EXPECT_EQ(Entries(dir.path()).size(), 2u);
}

// A catalog of `count` movies with 1 KB pictures.
std::string CatalogWithPictures(int count) {
  fixture::CatalogBuilder catalog(41);
  catalog.Properties().Definitions({});
  MovieRecord movie;
  movie.picture_name = "cover.jpg";
  movie.picture = "\xff\xd8\xff\xe0" + std::string(1000, 'p');
  for (int i = 0; i < count; ++i) catalog.Movie(movie);
  return catalog.Bytes();
}

// Sixteen runs at once into one pictures folder, each with pictures of its
// own: each either writes the folder whole or is refused, so the folder
// holds one run's pictures, never a mix. Sixteen runs onto one output file
// leave one run's output whole.
TEST(ExportRunTest, ConcurrentRunsNeverMix) {
  constexpr int kRuns = 16;
  constexpr int kMovies = 40;
  TempDir dir;
  for (int run = 0; run < kRuns; ++run) {
    CatalogBuilder catalog(41);
    catalog.Properties().Definitions({});
    MovieRecord movie;
    movie.number = run;
    movie.picture_name = "p.jpg";
    for (int i = 0; i < kMovies; ++i) {
      movie.picture = "\xff\xd8\xff\xe0 run " + std::to_string(run) + std::string(4000, 'p');
      catalog.Movie(movie);
    }
    WriteFile(dir / ("c" + std::to_string(run) + ".krx"), catalog.Bytes());
  }
  const auto run_all = [&](const auto& arguments_of) {
    std::vector<fixture::ProcessResult> results(kRuns);
    std::vector<std::thread> threads;
    for (int run = 0; run < kRuns; ++run) {
      threads.emplace_back(
          [&, run] { results[run] = fixture::RunProcess(KRXEXPORT_PATH, arguments_of(run)); });
    }
    for (std::thread& thread : threads) thread.join();
    return results;
  };
  const auto catalog_of = [&](int run) { return dir / ("c" + std::to_string(run) + ".krx"); };

  const auto pictures = run_all([&](int run) {
    return std::vector<std::string>{
        catalog_of(run), "-o",           dir / ("p" + std::to_string(run)),
        "--pictures",    dir / "covers", "--overwrite"};
  });
  std::vector<int> written;
  for (int run = 0; run < kRuns; ++run) {
    if (pictures[run].status == 0) {
      written.push_back(run);
      continue;
    }
    EXPECT_EQ(pictures[run].status, 1) << pictures[run].err;
    EXPECT_NE(pictures[run].err.find("another export is writing into it"), std::string::npos)
        << pictures[run].err;
    EXPECT_FALSE(std::filesystem::exists(dir / ("p" + std::to_string(run))));
  }
  ASSERT_FALSE(written.empty());
  const std::vector<std::string> files = Entries(dir / "covers");
  ASSERT_EQ(files.size(), static_cast<std::size_t>(kMovies));
  const std::string first = ReadFile(dir / ("covers/" + files.front()));
  for (const std::string& file : files) {
    EXPECT_EQ(ReadFile(dir / ("covers/" + file)), first) << file << ": from another run";
  }
  const bool from_a_written_run = std::any_of(written.begin(), written.end(), [&](int run) {
    return first.find(" run " + std::to_string(run) + "p") != std::string::npos;
  });
  EXPECT_TRUE(from_a_written_run);

  const auto outputs = run_all([&](int run) {
    return std::vector<std::string>{catalog_of(run),   "-f",         "jsonl", "-o",
                                    dir / "one.jsonl", "--overwrite"};
  });
  for (const auto& result : outputs) EXPECT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> lines = fixture::Lines(ReadFile(dir / "one.jsonl"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kMovies));
  for (const std::string& line : lines) EXPECT_EQ(line, lines.front());
  EXPECT_EQ(Entries(dir.path().string()).size(), kRuns + 2 + written.size())
      << "catalogs, outputs, the folder: no temporary file left";
}

// A signal in the middle of an export leaves nothing of it: no temporary
// output, no pictures, no pictures folder it created. Where the system has
// unnamed files, not even SIGKILL leaves the output's temporary file, in any
// format; what it leaves of pictures (their staging folder) the next run into
// the same folder removes.
TEST(ExportRunTest, SignalsLeaveNothing) {
  // Fed through a pipe whose buffer holds it whole, so that writing never
  // blocks; several of the movie pipeline's batches (256 KiB), so that
  // pictures are staged before the run waits for the last bytes.
  const std::string catalog = CatalogWithPictures(800);
  constexpr int kPipeSize = 1 << 20;
  ASSERT_LT(catalog.size(), static_cast<std::size_t>(kPipeSize));
  std::vector<int> signals{SIGINT, SIGTERM, SIGHUP};
  {
    TempDir probe;
    if (HasUnnamedFiles(probe.path().string())) signals.push_back(SIGKILL);
  }
  // Every format that writes the file itself, and one of those that stream.
  std::vector<std::string> formats{"json"};
  for (const std::string format : {"sqlite", "xlsx"}) {
    if (const Format* found = FindFormat(format); found != nullptr && found->available) {
      formats.push_back(format);
    }
  }
  for (const int signal_number : signals) {
    for (const std::string& format : formats) {
      // No pictures, pictures into a folder the run makes, and into one that
      // holds a file of its own, which stays (the pictures alike in every format).
      for (const int pictures : {0, 1, 2}) {
        if (pictures && format != "json") continue;
        const std::string label = "signal " + std::to_string(signal_number) + ", " + format +
                                  (pictures ? ", pictures " + std::to_string(pictures) : "");
        TempDir dir;
        if (pictures == 2) {
          std::filesystem::create_directory(dir / "covers");
          WriteFile(dir / "covers/mine.jpg", "mine");
        }
        int feed[2];
        ASSERT_EQ(::pipe2(feed, O_CLOEXEC), 0);
        ASSERT_GE(::fcntl(feed[1], F_SETPIPE_SZ, kPipeSize), kPipeSize);
        std::vector<std::string> arguments{"-f", format, "-o", dir / "out"};
        if (pictures) arguments.insert(arguments.end(), {"--pictures", dir / "covers"});
        arguments.push_back("-");
        const pid_t pid = StartKrxExport(arguments, feed[0], -1, dir / "err");
        // All but the last bytes: the run reads, writes and then waits for more.
        ASSERT_EQ(::write(feed[1], catalog.data(), catalog.size() - 10),
                  static_cast<ssize_t>(catalog.size() - 10));
        for (int waited = 0; waited < 200; ++waited) {
          int unread = 0;
          ASSERT_EQ(::ioctl(feed[0], FIONREAD, &unread), 0);
          if (unread == 0) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (pictures) {
          // The pictures read so far are staged: the run is in the middle.
          ASSERT_TRUE(std::filesystem::is_directory(dir / "covers"));
          EXPECT_EQ(Entries(dir / "covers").size(), pictures == 2 ? 2u : 1u)
              << "the staging folder";
        }
        ::kill(pid, signal_number);
        EXPECT_EQ(WaitFor(pid), -signal_number) << label;
        ::close(feed[0]);
        ::close(feed[1]);
        std::filesystem::remove(dir / "err");
        const bool killed = signal_number == SIGKILL;
        // SIGKILL leaves the staging folder, and with it the folder it is in.
        EXPECT_EQ(Entries(dir.path().string()), pictures == 2 || (pictures && killed)
                                                    ? std::vector<std::string>{"covers"}
                                                    : std::vector<std::string>{})
            << label;
        if (!pictures) continue;
        std::vector<std::string> mine;
        if (pictures == 2) mine.push_back("mine.jpg");
        std::vector<std::string> left;
        if (std::filesystem::exists(dir / "covers")) left = Entries(dir / "covers");
        if (killed) {
          ASSERT_EQ(left.size(), mine.size() + 1) << label;
          EXPECT_TRUE(left.front().starts_with(".krx-pictures-")) << label;
          left.erase(left.begin());
        }
        EXPECT_EQ(left, mine) << label;
        if (pictures == 2) {
          EXPECT_EQ(ReadFile(dir / "covers/mine.jpg"), "mine") << label;
        }

        // The next run into the folder leaves its pictures and nothing else.
        WriteFile(dir / "c.krx", catalog);
        const Finished next = RunWith(
            {"-f", format, "-o", dir / "out", "--pictures", dir / "covers", dir / "c.krx"}, -1, -1);
        ASSERT_EQ(next.status, 0) << label << ": " << next.err;
        const std::vector<std::string> after = Entries(dir / "covers");
        EXPECT_EQ(after.size(), 800u + mine.size()) << label;
        EXPECT_EQ(std::count_if(after.begin(), after.end(),
                                [](const std::string& name) { return name.starts_with("."); }),
                  0)
            << label;
      }
    }
  }
}

}  // namespace
}  // namespace krx
