/*
 * Calls the converter's entry point inside the test process, with string streams in place of
 * standard output and standard error, and checks the exit status, the exact text and the files
 * left behind. Catalogs are assembled in memory, written to a temporary folder of the test's own,
 * and read back afterwards where the run must leave them alone. One helper does the call for the
 * whole file; a second wraps it in a forked child, because lowering the open-file limit would
 * otherwise hit the test process too.
 */
#include "converter/run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "catalog_builder.h"
#include "expected_output.h"
#include "test_catalog.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::kBanner;
using fixture::kUsage;
using fixture::ReadFile;
using fixture::TempDir;
using fixture::WriteFile;

// What one run gave back. A run in a forked child returns both streams joined in out and leaves
// err empty.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The converter has to finish before the streams are read, so its status is kept in a variable
// first and the result is put together from it afterwards.
Outcome RunWith(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunConverter(arguments, out, err, fixture::TestLocale());
  return {status, out.str(), err.str()};
}

TEST(RunTest, FewerThanTwoArgumentsPrintTheUsageText) {
  TempDir dir;
  // The first element fixes the list's type as a vector of strings; the second is then a vector of
  // one. Too few arguments count as a request for help, so the status is 0 and not 1.
  for (const auto& arguments : {std::vector<std::string>{}, {dir / "only.krx"}}) {
    const Outcome outcome = RunWith(arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, std::string(kBanner) + std::string(kUsage));
    EXPECT_EQ(outcome.err, "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no file is created";
}

TEST(RunTest, SettingsTakeTheirDefaultsInArgumentOrder) {
  struct Case {
    std::vector<std::string> arguments;
    CsvSettings expected;
  };
  // Three optional strings follow the two paths: separator, its substitute, and the substitute for
  // line breaks. With "||" and "--" given, only the last falls back to its default, a space.
  // Strings of several characters and a tab are taken as they are, and arguments after the fifth
  // are ignored.
  const Case cases[] = {
      {{"in", "out"}, {";", ",", " "}},
      {{"in", "out", "|"}, {"|", ",", " "}},
      {{"in", "out", "||", "--"}, {"||", "--", " "}},
      {{"in", "out", "\t", " ", "<br>"}, {"\t", " ", "<br>"}},
      {{"in", "out", "a", "b", "c", "ignored", "also ignored"}, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    const auto settings = SettingsFromArguments(c.arguments);
    // The result can be empty, and the lines below dereference it, so the test has to stop here if
    // it is.
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->input_path, "in");
    EXPECT_EQ(settings->output_path, "out");
    EXPECT_EQ(settings->csv.separator, c.expected.separator);
    EXPECT_EQ(settings->csv.separator_substitute, c.expected.separator_substitute);
    EXPECT_EQ(settings->csv.line_break_substitute, c.expected.line_break_substitute);
  }
}

TEST(RunTest, ASuccessfulRunPrintsTheBannerAlone) {
  TempDir dir;
  WriteFile(dir / "in.krx", CatalogBuilder(35).Properties().Movie({}).Bytes());
  const Outcome outcome = RunWith({dir / "in.krx", dir / "out.csv", "|"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kBanner);
  EXPECT_EQ(outcome.err, "");
  const std::string csv = ReadFile(dir / "out.csv");
  EXPECT_TRUE(csv.starts_with("Number|Checked|Media Label|")) << csv;
  // The expected text starts with the line break after the headings and ends with the last field:
  // the last row has no line break of its own.
  EXPECT_TRUE(csv.ends_with("\r\n0|False||||||0.0||||||||0|0||||||0||0||||||0|0")) << csv;
}

TEST(RunTest, FailuresPrintOneErrorLine) {
  TempDir dir;
  const std::string catalog = dir / "in.krx";
  WriteFile(catalog, CatalogBuilder(41).Properties().Definitions({}).Bytes());
  WriteFile(dir / "bad.krx", "not a catalog");
  const std::string missing = dir / "missing.krx";
  struct Case {
    std::string input;
    std::string output;
    std::string message;
  };
  // The first two cases fail on the input, the next two on the output path, the last two because
  // both paths name one file. "./in.krx" differs from the input's path as text, so comparing
  // strings would not find it. In the message for bad.krx, the slash binds tighter than the plus
  // signs and joins the path first.
  const Case cases[] = {
      {missing, dir / "out.csv",
       "Unable to load file \"" + missing + "\": Cannot open file \"" + missing +
           "\". No such file or directory"},
      {dir / "bad.krx", dir / "out.csv",
       "Unable to load file \"" + dir / "bad.krx" + "\": Cannot identify file type from header"},
      {catalog, dir / "no/such/folder/out.csv", "Invalid filename"},
      {catalog, dir.path().string(), "File access denied"},
      {catalog, catalog, "The output file is the input file"},
      {catalog, dir / "./in.krx", "The output file is the input file"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunWith({c.input, c.output});
    EXPECT_EQ(outcome.status, 1) << c.message;
    EXPECT_EQ(outcome.out,
              std::string(kBanner) + "Database conversion error: " + c.message + "\r\n");
  }
  // Read after the whole loop, so it covers the two cases that name the catalog as their own
  // output. The builder gives the same bytes for the same calls, which lets a fresh one serve as
  // the expected content.
  EXPECT_EQ(ReadFile(catalog), CatalogBuilder(41).Properties().Definitions({}).Bytes())
      << "the catalog is never changed";
  EXPECT_EQ(ReadFile(dir / "out.csv"), "") << "a failed load leaves an empty output file";
}

// Two hard links are equal names of one file, so neither the path's text nor resolving links shows
// that they match. Creating the output through the second name would empty the catalog before it
// is read.
TEST(RunTest, AHardLinkToTheCatalogIsTheCatalog) {
  TempDir dir;
  const std::string bytes = CatalogBuilder(33).Properties().Movie({}).Bytes();
  WriteFile(dir / "in.krx", bytes);
  std::filesystem::create_hard_link(dir / "in.krx", dir / "link.csv");
  const Outcome outcome = RunWith({dir / "in.krx", dir / "link.csv"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReadFile(dir / "in.krx"), bytes);
}

// A second catalog given as the output (its CSV's name forgotten) is refused
// and kept, whatever its version and however short; any other file is
// replaced, one that only nearly starts as a catalog included.
TEST(RunTest, AnOutputThatIsACatalogIsRefusedAndKept) {
  TempDir dir;
  const std::string input = dir / "in.krx";
  // The input is a valid catalog, so a refusal below can only come from what the output file
  // holds.
  WriteFile(input, CatalogBuilder(41).Properties().Definitions({}).Movie({}).Bytes());
  std::vector<std::pair<std::string, bool>> outputs;  // bytes, whether a catalog
  // For 40 and 41 the definitions block is left out, and the second entry of each pair ends after
  // the header. Both must still count as catalogs, so the check cannot depend on loading the rest.
  for (const int version : {31, 33, 35, 40, 41}) {
    outputs.emplace_back(CatalogBuilder(version).Properties().Movie({}).Bytes(), true);
    outputs.emplace_back(CatalogBuilder(version).Bytes(), true);  // the header alone
  }
  // From here on the files only resemble a catalog: one byte of the header changed, the header
  // moved by a space, or its first 64 bytes alone. The complete header counts as a catalog, this
  // shortened one does not.
  std::string near = CatalogBuilder(41).Properties().Bytes();
  near[5] = 'X';
  outputs.emplace_back(near, false);
  outputs.emplace_back(" " + CatalogBuilder(41).Properties().Bytes(), false);
  outputs.emplace_back(CatalogBuilder(41).Bytes().substr(0, 64), false);
  outputs.emplace_back("Number;Checked\r\n", false);
  outputs.emplace_back("", false);
  for (const auto& [bytes, catalog] : outputs) {
    const std::string output = dir / "second.krx";
    WriteFile(output, bytes);
    const Outcome outcome = RunWith({input, output});
    if (catalog) {
      EXPECT_EQ(outcome.status, 1) << bytes;
      EXPECT_EQ(outcome.out, std::string(kBanner) +
                                 "Database conversion error: The output file \"" + output +
                                 "\" is a catalog\r\n");
      EXPECT_EQ(ReadFile(output), bytes);
    } else {
      EXPECT_EQ(outcome.status, 0) << bytes;
      // The second semicolon matters: the stored text "Number;Checked" followed by a line break
      // lacks it, so a file left as it was would not pass for a new export.
      EXPECT_TRUE(ReadFile(output).starts_with("Number;Checked;")) << bytes;
    }
  }
  // Named through a link, it is the catalog all the same.
  WriteFile(dir / "second.krx", CatalogBuilder(35).Properties().Bytes());
  std::filesystem::create_symlink(dir / "second.krx", dir / "link.csv");
  EXPECT_EQ(RunWith({input, dir / "link.csv"}).status, 1);
  EXPECT_EQ(ReadFile(dir / "second.krx"), CatalogBuilder(35).Properties().Bytes());
}

TEST(RunTest, DamagedRecordsAreConvertedUpToTheDamageWithAWarning) {
  TempDir dir;
  CatalogBuilder builder(35);
  builder.Properties().Movie({});
  // Taken after the complete movie and before the stray bytes, this is the offset that the warning
  // must name.
  const std::size_t end = builder.Size();
  builder.Raw("xyz");
  WriteFile(dir / "in.krx", builder.Bytes());
  const Outcome outcome = RunWith({dir / "in.krx", dir / "out.csv"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, kBanner);
  EXPECT_EQ(outcome.err, "Warning: the movie records end in unreadable data at byte offset " +
                             std::to_string(end) + "; 3 bytes were skipped.\r\n");
  const std::string csv = ReadFile(dir / "out.csv");
  // Headings and rows are separated by line breaks, with none at the end, so one break means one
  // row. A row made from the three stray bytes would add a second.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1) << "the one complete movie";
}

TEST(RunTest, WriteFailureIsReported) {
  // On Linux this device can be opened for writing, but writes to it fail for lack of space. The
  // failure therefore comes after the output was opened, unlike the cases of a bad output path.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  WriteFile(dir / "in.krx", CatalogBuilder(35).Properties().Bytes());
  const Outcome outcome = RunWith({dir / "in.krx", "/dev/full"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, std::string(kBanner) + "Database conversion error: I/O error 112\r\n");
}

// RunWith in a forked child whose open-file limit is its lowest free
// descriptor, so that the first file the run opens is refused.
Outcome RunWithNoDescriptorLeft(const std::vector<std::string>& arguments) {
  TempDir dir;
  const std::string out_path = dir / "out";
  // Opened before the fork, because the child can open nothing once its limit is lowered. A
  // descriptor that is already open keeps working under the new limit.
  const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out_fd < 0) throw std::runtime_error("cannot create " + out_path);
  fixture::TestLocale();  // made before the fork, which then only runs the converter
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A new descriptor gets the lowest free number, so opening and closing one tells which number
    // comes next.
    const int lowest_free = ::open("/dev/null", O_RDONLY);
    ::close(lowest_free);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The limit is one above the highest number allowed. If 5 is the lowest free number, a limit
    // of 5 allows 0 to 4, which are all taken, and the next open fails.
    limit.rlim_cur = static_cast<rlim_t>(lowest_free);
    // Status 126 marks a failed set-up and differs from the 1 that the test expects of the
    // converter. Leaving through _exit runs no destructors, so the child's copy of the temporary
    // folder object does nothing to the parent's folder.
    if (lowest_free < 0 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    const Outcome outcome = RunWith(arguments);
    // Both streams go into one file, output first, and the caller's expected text relies on that
    // order.
    const std::string text = outcome.out + outcome.err;
    if (::write(out_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      ::_exit(126);
    }
    ::_exit(outcome.status);
  }
  ::close(out_fd);
  int wait_status = 0;
  // A signal can interrupt the wait, which then has to be repeated.
  while (::waitpid(pid, &wait_status, 0) < 0) {
  }
  // A child ended by a signal has no exit status; -1 stands for that and equals no status a
  // process can exit with.
  return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, ReadFile(out_path), ""};
}

TEST(RunTest, TooManyOpenFilesToCreateTheOutput) {
  if (std::string_view(KRX_SANITIZERS).find("undefined") != std::string_view::npos) {
    GTEST_SKIP() << "UndefinedBehaviorSanitizer checks a vptr by writing the memory to a pipe, "
                    "which a full descriptor table refuses";
  }
  TempDir dir;
  const std::string bytes = CatalogBuilder(41).Properties().Definitions({}).Bytes();
  WriteFile(dir / "in.krx", bytes);
  // The expected message names out.csv and not in.krx: the output is opened before the catalog is
  // loaded, so it is the one that meets the limit.
  const Outcome outcome = RunWithNoDescriptorLeft({dir / "in.krx", dir / "out.csv"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            std::string(kBanner) + "Database conversion error: Too many open files\r\n" +
                "krx2csv: cannot create \"" + (dir / "out.csv") + "\": Too many open files\r\n")
      << "standard output and standard error, in this order";
  EXPECT_FALSE(std::filesystem::exists(dir / "out.csv"));
  EXPECT_EQ(ReadFile(dir / "in.krx"), bytes);
}

}  // namespace
}  // namespace krx
