// The built krx2csv run as a process, as a user runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "catalog_builder.h"
#include "child_process.h"
#include "expected_output.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::DefinitionRecord;
using fixture::kBanner;
using fixture::MovieRecord;
using fixture::ReadFile;
using fixture::RunChild;
using fixture::RunProcess;
using fixture::TempDir;
using fixture::WriteFile;

// Positions in this list are the column indexes used for the row vector in
// SeparatorsAndSubstitutes: 8 is Original Title, 11 Director, 20 Comments.
const std::vector<std::string_view> kTitles = {"Number",
                                               "Checked",
                                               "Media Label",
                                               "Media Type",
                                               "Source",
                                               "Date",
                                               "Borrower",
                                               "Rating",
                                               "Original Title",
                                               "Translated Title",
                                               "Formatted Title",
                                               "Director",
                                               "Producer",
                                               "Country",
                                               "Category",
                                               "Year",
                                               "Length",
                                               "Actors",
                                               "URL",
                                               "Description",
                                               "Comments",
                                               "Video Format",
                                               "Video Bitrate",
                                               "Audio Format",
                                               "Audio Bitrate",
                                               "Resolution",
                                               "Framerate",
                                               "Languages",
                                               "Subtitles",
                                               "Size",
                                               "Disks",
                                               "ColorTag"};

std::string Join(const std::vector<std::string_view>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

fixture::ProcessResult Convert(const std::vector<std::string>& arguments) {
  return RunProcess(KRX2CSV_PATH, arguments);
}

// A movie with every field set, and the row it converts to with default settings.
MovieRecord EveryField() {
  MovieRecord m;
  m.number = 42;
  m.date = 36526;  // 1 January 2000
  m.rating = 8;
  m.year = 1979;
  m.length = 117;
  // -1 gives an empty column, between v14 and v15 in the row, whereas 0 is written as 0.
  m.video_bitrate = -1;
  m.audio_bitrate = 224;
  m.disks = 2;
  m.color_tag = 27;
  m.checked = 2;
  constexpr const char* kTexts[] = {"v0",  "v1",  "v2",  "v3",  "v4",  "v5",  "v6",
                                    "v7",  "v8",  "v9",  "v10", "v11", "v12", "v13",
                                    "v14", "v15", "v16", "v17", "v18", "v19", "v20"};
  static_assert(std::size(kTexts) == kRecordTextFields.size());
  for (std::size_t i = 0; i < m.texts.size(); ++i) m.texts[i] = kTexts[i];
  // Replaces v12, so it has to come after the loop. In the row the semicolon shows as a comma and
  // CR LF as a space, while the lone LF stays.
  m.Text(Field::Description, "Line one;\r\nline two\nlast");
  // The picture has no column in the row, but its 3000 bytes have to be passed over before a
  // following movie can be read.
  m.picture_name = "cover.jpg";
  m.picture = std::string(3000, '\xd8');
  return m;
}

// The same record converts differently by version. Before 33, Media Type and Source stay empty, so
// v1 and v2 are missing. The rating 8 counts whole points before 35, giving 8.0, and tenths from
// 35 on, giving 0.8. The color tag 27 comes out as 1 at version 41 and as 0 in the earlier
// versions.
std::string EveryFieldRow(int version) {
  const bool has_media = version >= 33;
  const std::string rating = version < 35 ? "8.0" : "0.8";
  const std::string color_tag = version == 41 ? "1" : "0";
  return "42;True;v0;" + std::string(has_media ? "v1;v2" : ";") + ";1/1/00;v3;" + rating +
         ";v4;v5;;v6;v7;v8;v9;1979;117;v10;v11;Line one, line two\nlast;v13;v14;;v15;224;"
         "v16;v17;v18;v19;v20;2;" +
         color_tag;
}

// Empty arguments are not counted, so "x.krx" between two empty ones is a single argument and gets
// the usage too. Showing the usage is no failure: the exit status is 0 and standard error stays
// empty. The first list entry names its type because the braced entries alone would not tell the
// loop what they are.
TEST(EndToEndTest, FewerThanTwoArgumentsShowTheUsage) {
  // --help and --version are no options here: as the only argument, each is one too few.
  for (const auto& arguments :
       {std::vector<std::string>{}, {"x.krx"}, {"", "x.krx", ""}, {"--help"}, {"--version"}}) {
    const auto result = Convert(arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.starts_with(std::string(kBanner) + "Please specify input"))
        << result.out;
    EXPECT_TRUE(result.out.ends_with("krx2csv.exe catalog.krx catalog.csv ; , \"|\"\r\n"));
    EXPECT_EQ(result.err, "");
  }
}

TEST(EndToEndTest, ACatalogOfEachVersion) {
  for (const int version : {31, 33, 35, 40, 41}) {
    SCOPED_TRACE(version);
    TempDir dir;
    CatalogBuilder builder(version);
    builder.Properties("catalog text");
    DefinitionRecord genre;
    genre.tag = "Genre";
    MovieRecord movie = EveryField();
    movie.custom_values = {"Drama; not exported"};
    // The definitions block goes into versions from 40 on; in the earlier ones the movies follow
    // the properties directly.
    if (version >= 40) builder.Definitions({genre});
    MovieRecord empty;
    empty.custom_values = {""};
    builder.Movie(movie).Movie(empty);
    WriteFile(dir / "in.krx", builder.Bytes());

    const auto result = Convert({dir / "in.krx", dir / "out.csv"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.err, "");
    // The second row shows that the reader was still in step after the long first record: a wrong
    // length there would spoil the defaults of the empty movie.
    EXPECT_EQ(ReadFile(dir / "out.csv"), Join(kTitles, ";") + "\r\n" + EveryFieldRow(version) +
                                             "\r\n0;False;;;;;;0.0;;;;;;;;0;0;;;;;;0;;0;;;;;;0;0");
  }
}

TEST(EndToEndTest, SeparatorsAndSubstitutes) {
  TempDir dir;
  MovieRecord movie;
  movie.Text(Field::OriginalTitle, "a b||c")
      .Text(Field::Comments, "x;y\r\nz")
      .Text(Field::Director, "ab|ba");
  WriteFile(dir / "in.krx", CatalogBuilder(35).Properties().Movie(movie).Bytes());
  const std::string in = dir / "in.krx";
  const std::string out = dir / "out.csv";

  // The expected separator is listed apart from the arguments, because with defaults and dropped
  // empty arguments it is not always the third one.
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    std::string separator;
    std::string title, director, comments;
  };
  // After the two file names come the separator, its substitute and the line-break substitute.
  // With "||" the title becomes "a b,c", while the single | in "ab|ba" is no match. With a space
  // as separator, the default line-break substitute is a space too, so "x;y z" reads as two
  // columns. Empty arguments drop out before places are counted, which leaves "|", "_" and "<br>".
  // A backslash followed by n is written as those two characters.
  const Case cases[] = {
      {"defaults", {in, out}, ";", "a b||c", "ab|ba", "x,y z"},
      {"two-character separator", {in, out, "||"}, "||", "a b,c", "ab|ba", "x;y z"},
      {"substitute equal to the separator", {in, out, "|", "|"}, "|", "a b||c", "ab|ba", "x;y z"},
      {"space separator: line breaks become separators",
       {in, out, " "},
       " ",
       "a,b||c",
       "ab|ba",
       "x;y z"},
      {"empty argument vanishes",
       {in, out, "", "|", "", "_", "<br>"},
       "|",
       "a b__c",
       "ab_ba",
       "x;y<br>z"},
      {"tab separator", {in, out, "\t", " ", "\\n"}, "\t", "a b||c", "ab|ba", "x;y\\nz"},
      {"arguments after the fifth are ignored",
       {in, out, ";", "+", "#", "sixth", "seventh"},
       ";",
       "a b||c",
       "ab|ba",
       "x+y#z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The output exists before each run, so the full comparison below also shows that old text is
    // replaced and not added to.
    WriteFile(out, "old content that must go, longer than the new file will be");
    const auto result = Convert(c.arguments);
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kBanner);
    std::vector<std::string_view> row(32, "");
    row[0] = "0";
    row[1] = "False";
    row[7] = "0.0";
    row[15] = row[16] = row[22] = row[24] = row[30] = row[31] = "0";
    row[8] = c.title;
    row[11] = c.director;
    row[20] = c.comments;
    EXPECT_EQ(ReadFile(out), Join(kTitles, c.separator) + "\r\n" + Join(row, c.separator));
  }
}

TEST(EndToEndTest, EmptyCatalogIsTheHeaderRowAlone) {
  TempDir dir;
  WriteFile(dir / "in.krx", CatalogBuilder(41).Properties().Definitions({}).Bytes());
  const auto result = Convert({dir / "in.krx", dir / "out.csv"});
  EXPECT_EQ(result.status, 0);
  const std::string csv = ReadFile(dir / "out.csv");
  EXPECT_EQ(csv.size(), 307u);
  EXPECT_EQ(csv, Join(kTitles, ";"));
}

// The cases run in order in one folder. The error line goes to standard output after the banner;
// for a failed create or write, the file name and the system's reason also go to standard error.
TEST(EndToEndTest, FailedRunsPrintTheirErrorLineAndExitWithOne) {
  TempDir dir;
  const std::string catalog_bytes = CatalogBuilder(40).Properties().Definitions({}).Bytes();
  WriteFile(dir / "in.krx", catalog_bytes);
  const std::string missing = dir / "missing.krx";
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    std::string message;
    std::string err;  // failures of the output file name it on standard error
  };
  // The third output path reaches in.krx by a detour through the parent folder, so comparing the
  // two names as text would not find them equal. The program has to notice this before it opens
  // the output for writing, which would empty the catalog. Opening /dev/full succeeds and writing
  // to it fails, which covers the write error rather than the create error.
  const Case cases[] = {
      {"missing input",
       {missing, dir / "out.csv"},
       "Unable to load file \"" + missing + "\": Cannot open file \"" + missing +
           "\". No such file or directory",
       ""},
      {"output in a missing folder",
       {dir / "in.krx", dir / "none/out.csv"},
       "Invalid filename",
       "krx2csv: cannot create \"" + (dir / "none/out.csv") + "\": No such file or directory\r\n"},
      {"output is the input",
       {dir / "in.krx", dir / "../" + dir.path().filename().string() + "/in.krx"},
       "The output file is the input file",
       ""},
      {"disk full",
       {dir / "in.krx", "/dev/full"},
       "I/O error 112",
       "krx2csv: cannot write \"/dev/full\": No space left on device\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = Convert(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              std::string(kBanner) + "Database conversion error: " + c.message + "\r\n");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(ReadFile(dir / "in.krx"), catalog_bytes);
  }
  // Left by the first case, the one that names out.csv: the output was created although the input
  // was missing.
  EXPECT_EQ(ReadFile(dir / "out.csv"), "") << "created, and empty after a failed load";
}

TEST(EndToEndTest, DamagedRecordsWarnOnStandardError) {
  TempDir dir;
  CatalogBuilder builder(41);
  builder.Properties().Definitions({});
  MovieRecord movie;
  movie.number = 1;
  builder.Movie(movie);
  // Taken between the two calls, this is the offset at which the second movie begins, and so the
  // offset that the warning has to name.
  const std::size_t end = builder.Size();
  movie.number = 2;
  builder.Movie(movie);
  const std::string whole = builder.Bytes();
  WriteFile(dir / "in.krx", whole.substr(0, whole.size() - 10));  // the last movie cut short
  const auto result = Convert({dir / "in.krx", dir / "out.csv"});
  // A damaged tail is a warning and not a failure: the run exits with 0 and keeps movie 1.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kBanner);
  // The skipped count is what remains of the second record: with end at 300 and 400 bytes in
  // whole, 390 - 300 = 90.
  EXPECT_EQ(result.err, "Warning: the movie records end in unreadable data at byte offset " +
                            std::to_string(end) + "; " + std::to_string(whole.size() - 10 - end) +
                            " bytes were skipped.\r\n");
  const std::string csv = ReadFile(dir / "out.csv");
  EXPECT_TRUE(csv.ends_with("\r\n1;False;;;;;;0.0;;;;;;;;0;0;;;;;;0;;0;;;;;;0;0")) << csv;
}

// A folder the program may not write into: permission bits bind only a user
// other than root, so a root parent runs the program as user 65534 (never
// skipped: as root, these run so).
TEST(EndToEndTest, OutputInAReadOnlyFolderIsDenied) {
  TempDir dir;
  const std::string catalog_bytes = CatalogBuilder(41).Properties().Definitions({}).Bytes();
  WriteFile(dir / "in.krx", catalog_bytes);
  std::filesystem::create_directory(dir / "read-only");
  // Read and search without write, which denies the create even to the folder's owner; root would
  // be let through.
  ASSERT_EQ(::chmod((dir / "read-only").c_str(), 0555), 0);
  // User 65534 does not own these, so the bits for others have to let it pass the temporary folder
  // and read the catalog. Otherwise the run would fail for another reason than the one tested.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "in.krx").c_str(), 0644), 0);

  fixture::ChildOptions options;
  options.as_nobody = ::geteuid() == 0;
  const auto result = RunChild(KRX2CSV_PATH, {dir / "in.krx", dir / "read-only/out.csv"}, options);
  // Status 126 or 127 without output is taken to mean that the program was not started, for
  // example because that user cannot reach it. This keeps a problem of the surroundings apart from
  // a wrong result of the program.
  ASSERT_FALSE(options.as_nobody && (result.status == 126 || result.status == 127) &&
               result.out.empty())
      << "cannot run the program as user 65534 here (status " << result.status << ")";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, std::string(kBanner) + "Database conversion error: File access denied\r\n");
  EXPECT_EQ(result.err, "krx2csv: cannot create \"" + (dir / "read-only/out.csv") +
                            "\": Permission denied\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "read-only/out.csv"));
  EXPECT_EQ(ReadFile(dir / "in.krx"), catalog_bytes);
}

// A catalog the user may not read fails to open, after the output was created.
TEST(EndToEndTest, UnreadableCatalogFailsToOpen) {
  TempDir dir;
  const std::string catalog = dir / "secret.krx";
  WriteFile(catalog, CatalogBuilder(41).Properties().Definitions({}).Bytes());
  std::filesystem::create_directory(dir / "out");
  ASSERT_EQ(::chmod(catalog.c_str(), 0), 0);
  // The output folder is open to all users, so creating out.csv succeeds and the catalog is what
  // fails. chmod sets the bits as given, whereas the mode from create_directory is subject to the
  // umask.
  ASSERT_EQ(::chmod((dir / "out").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);

  fixture::ChildOptions options;
  options.as_nobody = ::geteuid() == 0;
  const auto result = RunChild(KRX2CSV_PATH, {catalog, dir / "out/out.csv"}, options);
  ASSERT_FALSE(options.as_nobody && (result.status == 126 || result.status == 127) &&
               result.out.empty())
      << "cannot run the program as user 65534 here (status " << result.status << ")";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, std::string(kBanner) + "Database conversion error: Unable to load file \"" +
                            catalog + "\": Cannot open file \"" + catalog +
                            "\". Permission denied\r\n");
  EXPECT_EQ(ReadFile(dir / "out/out.csv"), "") << "created before the catalog is opened";
}

// With standard input, output and error open, a limit of four descriptors lets
// the loader map the libraries and the program create its output, and leaves
// none for the catalog. (With three, the program could not start: the output
// side of the limit is tested in-process in run_test.cc.)
TEST(EndToEndTest, TooManyOpenFilesForTheCatalog) {
  if (std::string_view(KRX_SANITIZERS).find("undefined") != std::string_view::npos) {
    GTEST_SKIP() << "UndefinedBehaviorSanitizer checks a vptr by writing the memory to a pipe, "
                    "which a full descriptor table refuses";
  }
  TempDir dir;
  const std::string catalog_bytes = CatalogBuilder(40).Properties().Definitions({}).Bytes();
  WriteFile(dir / "in.krx", catalog_bytes);
  fixture::ChildOptions options;
  // Descriptors 0, 1 and 2 are taken and the output gets 3, so opening the catalog goes over the
  // limit.
  options.open_files = 4;
  const auto result = RunChild(KRX2CSV_PATH, {dir / "in.krx", dir / "out.csv"}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, std::string(kBanner) + "Database conversion error: Unable to load file \"" +
                            (dir / "in.krx") + "\": Cannot open file \"" + (dir / "in.krx") +
                            "\". Too many open files\r\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(dir / "in.krx"), catalog_bytes);
  EXPECT_EQ(ReadFile(dir / "out.csv"), "") << "created before the catalog was opened";
}

// Input that is not a regular file converts as the same bytes in a file do,
// and with standard output as the output file the banner still comes first.
TEST(EndToEndTest, PipesAndStandardOutput) {
  TempDir dir;
  const std::string sample = std::string(KRX_SOURCE_DIR) + "/examples/sample.krx";
  ASSERT_EQ(Convert({sample, dir / "file.csv"}).status, 0);
  const std::string expected = ReadFile(dir / "file.csv");
  // The header is 307 bytes, so more than 1000 proves that rows were written and that the
  // comparisons below cover more than titles.
  ASSERT_GT(expected.size(), 1000u);

  const std::string program = KRX2CSV_PATH;
  // The shell returns the status of the last command in a pipeline, here the program. Single
  // quotes keep spaces in the paths intact, so no path may contain a single quote itself.
  const auto piped = RunProcess("/bin/sh", {"-c", "cat '" + sample + "' | '" + program +
                                                      "' /dev/stdin '" + (dir / "pipe.csv") + "'"});
  EXPECT_EQ(piped.status, 0) << piped.out;
  EXPECT_EQ(piped.out, kBanner);
  EXPECT_EQ(ReadFile(dir / "pipe.csv"), expected);

  // Standard output a pipe (a file as standard output would be cut by the run).
  const auto to_stdout =
      RunProcess("/bin/sh", {"-c", "'" + program + "' '" + sample + "' /dev/stdout | cat"});
  // Here the last command is cat, so this is cat's status; the comparison below is what shows that
  // the program did its work.
  EXPECT_EQ(to_stdout.status, 0);
  // Banner and CSV share one pipe, so the banner has to be written out before the first CSV bytes.
  EXPECT_EQ(to_stdout.out, std::string(kBanner) + expected);
}

}  // namespace
}  // namespace krx
