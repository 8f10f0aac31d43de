// krx2csv.exe and krxexport.exe on generated catalogs of every format version
// (hundreds to tens of thousands of movies, custom fields, pictures), each
// result compared with what the Linux build made of the same catalog
// (tests/windows/make_reference_outputs.sh). A run counts only with the exit
// code the system reports for it: a program that crashes as it ends can leave
// wine's own status at 0.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "expected_output.h"
#include "system_texts.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::ReadFile;
using fixture::RunProcess;
using fixture::TempDir;

const std::filesystem::path kReferences = KRX_REFERENCE_OUTPUTS;

// The catalogs the references were made for (the first word of each line of
// their list), or one name that fails when the list is missing.
std::vector<std::string> CatalogNames() {
  std::vector<std::string> names;
  std::ifstream list(kReferences / "catalogs");
  for (std::string name, rest; list >> name && std::getline(list, rest);) names.push_back(name);
  if (names.empty()) names.push_back("no_reference_outputs");
  return names;
}

std::vector<std::string> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + separator.size());
  }
}

// Where two long texts first differ, for a message that does not print them.
std::string FirstDifference(const std::string& actual, const std::string& expected) {
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const auto around = [&](const std::string& text) {
    const std::size_t from = at < 40 ? 0 : at - 40;
    return "\"" + text.substr(from, 80) + "\"";
  };
  return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
         ", first difference at byte " + std::to_string(at) + ": " + around(actual) +
         " against the Linux build's " + around(expected);
}

// A row of the C locale's krx2csv output as the user's locale writes it: the
// date (m/d/yy, years 1950 to 2049) in the short date format, the rating with
// the decimal separator.
std::string AsTheUserLocaleWritesIt(const std::string& row) {
  std::vector<std::string> fields = Split(row, ";");
  if (fields.size() != 32) return "not 32 fields: " + row;
  if (!fields[5].empty()) {
    const std::vector<std::string> date = Split(fields[5], "/");
    if (date.size() != 3) return "no m/d/yy date: " + row;
    const int yy = std::stoi(date[2]);
    fields[5] = fixture::SystemShortDate(yy < 50 ? 2000 + yy : 1900 + yy, std::stoi(date[0]),
                                         std::stoi(date[1]));
  }
  if (const std::size_t point = fields[7].find('.'); point != std::string::npos) {
    fields[7].replace(point, 1, fixture::SystemDecimalSeparator());
  }
  std::string joined;
  for (std::size_t i = 0; i < fields.size(); ++i) joined += (i > 0 ? ";" : "") + fields[i];
  return joined;
}

// Every table of a database, its schema and its rows in storage order, each
// value with its type, as one text.
std::string DatabaseContents(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open " + path;
  }
  std::string contents;
  const auto query = [&](const std::string& sql, auto&& row) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      contents += "cannot run " + sql + ": " + sqlite3_errmsg(db);
      return;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) row(statement);
    if (step != SQLITE_DONE) contents += "failed: " + sql + ": " + sqlite3_errmsg(db);
    sqlite3_finalize(statement);
  };
  std::vector<std::string> tables;
  query("SELECT type, name, sql FROM sqlite_master ORDER BY name", [&](sqlite3_stmt* s) {
    const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    const unsigned char* sql = sqlite3_column_text(s, 2);
    contents += type + " " + name + ": " + (sql ? reinterpret_cast<const char*>(sql) : "") + "\n";
    if (type == "table") tables.push_back(name);
  });
  for (const std::string& table : tables) {
    contents += "rows of " + table + "\n";
    query("SELECT * FROM \"" + table + "\"", [&](sqlite3_stmt* s) {
      for (int column = 0; column < sqlite3_column_count(s); ++column) {
        const int type = sqlite3_column_type(s, column);
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, column));
        const int size = sqlite3_column_bytes(s, column);
        contents += std::to_string(type) + ":" + std::to_string(size) + ":";
        if (bytes != nullptr) contents.append(bytes, static_cast<std::size_t>(size));
        contents += "|";
      }
      contents += "\n";
    });
  }
  sqlite3_close(db);
  return contents;
}

// The files of a folder by name, with their bytes.
std::map<std::string, std::string> FolderFiles(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return files;
}

class GeneratedCatalogTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(reference() / "catalog.krx"))
        << "no reference outputs in " << kReferences.string()
        << " (the build makes them with KRX_REFERENCE_BUILD)";
    const char* expected_locale = std::getenv("KRX_EXPECT_LOCALE");
    ASSERT_NE(expected_locale, nullptr);
    locale_ = expected_locale;
    ASSERT_EQ(fixture::UserLocaleName(), locale_) << "the prefix has another locale";
    // A copy: the programs open their catalog without sharing, and the other
    // locale's test reads the same catalog at the same time.
    ASSERT_TRUE(
        ::CopyFileA((reference() / "catalog.krx").string().c_str(), catalog().c_str(), TRUE));
  }

  std::filesystem::path reference() const { return kReferences / GetParam(); }
  std::string catalog() const { return dir_ / "catalog.krx"; }

  TempDir dir_;
  std::string locale_;
};

TEST_P(GeneratedCatalogTest, Krx2csvGivesTheLinuxRowsInTheUserLocale) {
  const std::string csv = dir_ / "krx2csv.csv";
  const auto result = RunProcess(KRX2CSV_PATH, {catalog(), csv});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, fixture::kBanner);
  EXPECT_EQ(result.err, "");

  const std::vector<std::string> expected =
      Split(ReadFile((reference() / "krx2csv.csv").string()), "\r\n");
  const std::vector<std::string> rows = Split(ReadFile(csv), "\r\n");
  ASSERT_GT(expected.size(), 100u);
  EXPECT_EQ(rows.size(), expected.size()) << "one row per movie and the header";
  std::size_t differing = 0;
  for (std::size_t i = 0; i < rows.size() && i < expected.size(); ++i) {
    const std::string want = i == 0 ? expected[0] : AsTheUserLocaleWritesIt(expected[i]);
    if (rows[i] != want && differing++ < 3) {
      ADD_FAILURE() << "row " << i << ": " << rows[i] << "\nLinux, in this locale: " << want;
    }
  }
  EXPECT_EQ(differing, 0u) << "rows differ";
}

TEST_P(GeneratedCatalogTest, KrxexportWritesTheLinuxBytes) {
  const std::filesystem::path expected = reference() / locale_;
  std::filesystem::create_directory(dir_.path() / "out");
  const std::string out = dir_ / "out";
  for (const std::string_view format : {"json", "jsonl", "csv", "sqlite"}) {
    SCOPED_TRACE(format);
    const std::string file = format == "sqlite" ? "export.db" : "export." + std::string(format);
    std::vector<std::string> arguments = {"-f", std::string(format), "-o", out + "\\" + file};
    if (format == "json") arguments.insert(arguments.end(), {"--pictures", out + "\\pictures"});
    arguments.push_back(catalog());
    const auto result = RunProcess(KRXEXPORT_PATH, arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    if (format == "sqlite") {
      const std::string actual = DatabaseContents(out + "\\" + file);
      const std::string want = DatabaseContents((expected / file).string());
      EXPECT_GT(want.size(), 1000u);
      EXPECT_TRUE(actual == want) << FirstDifference(actual, want);
    } else {
      const std::string actual = ReadFile(out + "\\" + file);
      const std::string want = ReadFile((expected / file).string());
      EXPECT_TRUE(actual == want) << FirstDifference(actual, want);
    }
  }
  const auto pictures = FolderFiles(dir_.path() / "out" / "pictures");
  const auto want = FolderFiles(expected / "pictures");
  EXPECT_GT(want.size(), 100u);
  EXPECT_EQ(pictures.size(), want.size());
  EXPECT_TRUE(pictures == want) << "the picture files' names or bytes differ";
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, GeneratedCatalogTest, testing::ValuesIn(CatalogNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace krx
