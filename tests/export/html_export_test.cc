// The HTML format: the page around the catalog's data, the data as the JSON
// format writes it, and no catalog text that could end its element. How the
// page shows it is tested in Chromium (tests/export/html/page_test.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "catalog_builder.h"
#include "export/html_format.h"
#include "export_fixture.h"
#include "test_files.h"

namespace krx {
namespace {

using fixture::CatalogBuilder;
using fixture::DefinitionRecord;
using fixture::MovieRecord;
using fixture::ReadFile;
using fixture::RunKrxExport;
using fixture::TempDir;

// Texts that would become markup, end the data's element, or change how the
// browser looks for its end, were they written as they are.
constexpr std::string_view kHostile[] = {
    "</script><script>alert(1)</script>",
    "<!--<script>",
    "</SCRIPT >",
    "<img src=x onerror=alert(1)>",
    "Tom & Jerry \"quoted\" 'single' </div>",
    "Am\xc3\xa9lie \xe6\x9d\xb1\xe4\xba\xac \xe2\x80\xa8 line separator",
};

// A catalog (UTF-8 texts) with hostile texts in every kind of place, and
// enough movies that they are formatted on the pipeline's workers.
std::string HostileCatalog(int movies) {
  DefinitionRecord list;
  list.tag = "Shelf</script>";
  list.name = "<b>Shelf</b>";
  list.type_name = "ftList";
  list.list_values = {"<i>top</i>", "</script>"};
  CatalogBuilder catalog(41);
  catalog.Properties("</script><!--", "<style>", "", "");
  catalog.Definitions({list}, "</script>", "");
  for (int i = 1; i <= movies; ++i) {
    MovieRecord m;
    m.number = i;
    m.year = 1900 + i % 120;
    const std::string hostile(kHostile[static_cast<std::size_t>(i) % std::size(kHostile)]);
    m.Text(Field::OriginalTitle, hostile + " " + std::to_string(i))
        .Text(Field::Director, hostile)
        .Text(Field::URL, "javascript:alert(1)//</script>")
        .Text(Field::Description, hostile + "\r\n" + hostile);
    m.custom_values = {i % 2 ? "</script>" : "<i>top</i>"};
    catalog.Movie(m);
  }
  return catalog.Bytes();
}

struct Page {
  std::string head;
  std::string data;
  std::string tail;
};

// The page cut where a browser ends the data's element: at the first "</"
// after the element's start tag (the first "</script" would end it; any
// "</" inside the data is a fault).
Page Cut(const std::string& page) {
  constexpr std::string_view kStart = "<script type=\"application/json\" id=\"catalog\">";
  const std::size_t start = page.find(kStart);
  if (start == std::string::npos) {
    ADD_FAILURE() << "no data element";
    return {};
  }
  const std::size_t data = start + kStart.size();
  const std::size_t end = page.find("</", data);
  return {page.substr(0, data), page.substr(data, end - data), page.substr(end)};
}

TEST(HtmlFormatTest, CarriesTheJsonFormatsDataWithNoTextThatEndsItsElement) {
  for (const int movies : {0, 1, 3000}) {
    SCOPED_TRACE(std::to_string(movies) + " movies");
    TempDir dir;
    fixture::WriteFile(dir / "c.krx", HostileCatalog(movies));
    for (const char* output : {"page.html", "c.json"}) {
      const auto result =
          RunKrxExport({dir / "c.krx", "--codepage", "UTF-8", "-q", "-o", dir / output});
      ASSERT_EQ(result.status, 0) << result.err;
    }
    const Page page = Cut(ReadFile(dir / "page.html"));
    // The element ends exactly where the page's own bytes go on.
    EXPECT_EQ(page.head, HtmlPageHead());
    EXPECT_EQ(page.tail, HtmlPageTail());
    // No "<" at all: no value can end the element or start a comment in it.
    EXPECT_EQ(page.data.find('<'), std::string::npos);

    rapidjson::Document data = fixture::ParseJson(page.data);
    ASSERT_TRUE(data.IsObject());
    // The standard fields with their types, for the page's sorting.
    ASSERT_TRUE(data.HasMember("fields") && data["fields"].IsArray());
    std::map<std::string, std::string> types;
    for (const auto& field : data["fields"].GetArray()) {
      types[std::string(fixture::StringOf(field["tag"]))] = fixture::StringOf(field["type"]);
    }
    EXPECT_EQ(types.size(), 31u);  // every standard field but FormattedTitle
    EXPECT_EQ(types["Number"], "integer");
    EXPECT_EQ(types["Checked"], "boolean");
    EXPECT_EQ(types["Rating"], "number");
    EXPECT_EQ(types["Date"], "date");
    EXPECT_EQ(types["OriginalTitle"], "string");
    // Everything else is the JSON format's document, value for value.
    data.RemoveMember("fields");
    const rapidjson::Document json = fixture::ParseJson(ReadFile(dir / "c.json"));
    EXPECT_TRUE(data == json);
  }
}

TEST(HtmlFormatTest, IsChosenByTheOutputsEndingWhichGetsItsFolder) {
  TempDir dir;
  const std::string sample = KRX_SOURCE_DIR "/examples/sample.krx";
  for (const char* name : {"site/index.html", "other/INDEX.HTM"}) {
    const auto result = RunKrxExport({sample, "-o", dir / name});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(dir / name).rfind(HtmlPageHead(), 0), 0u) << name;
  }
  // Only the last folder is made, as for --pictures.
  const auto deeper = RunKrxExport({sample, "-o", dir / "no/such/index.html"});
  EXPECT_EQ(deeper.status, 1);
#ifndef _WIN32  // the system's own error text
  EXPECT_EQ(deeper.err, "krxexport: cannot write \"" + (dir / "no/such/index.html") +
                            "\": No such file or directory\n");
#endif
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));
  // A failed run removes the folder it made, and only that one.
  fixture::WriteFile(dir / "bad.krx", "not a catalog");
  for (const char* name : {"made/index.html", "site/page.html"}) {
    const auto failed = RunKrxExport({dir / "bad.krx", "-o", dir / name});
    EXPECT_EQ(failed.status, 1) << name;
    EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "made"));
  EXPECT_TRUE(std::filesystem::exists(dir / "site/index.html"));

  const auto info = RunKrxExport({sample, "--info", "-f", "html"});
  EXPECT_EQ(info.status, 2);
  EXPECT_NE(info.err.find("--info writes its summary as text or JSON only"), std::string::npos);
}

}  // namespace
}  // namespace krx
