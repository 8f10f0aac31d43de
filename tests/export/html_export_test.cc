// The HTML format: the page around the catalog's data, the data as the JSON
// format writes it, and no catalog text that could end its element. How the
// page shows it is tested in Chromium (tests/export/html/page_test.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <utility>
#include <vector>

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

// The page cut into its parts: the bytes before the data, the contents of
// each data element by its class, and the bytes after. A browser ends each
// element at the first "</" after its start tag (the first "</script" would
// end it; any "</" inside the data is a fault).
struct Page {
  std::string head;
  std::vector<std::pair<std::string, std::string>> elements;  // class, contents
  std::string tail;
};

Page Cut(const std::string& page) {
  constexpr std::string_view kStart = "<script type=\"application/json\" class=\"";
  Page cut;
  std::size_t at = page.find(kStart);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no data element";
    return cut;
  }
  cut.head = page.substr(0, at);
  while (page.compare(at, kStart.size(), kStart) == 0) {
    const std::size_t name = at + kStart.size();
    const std::size_t data = page.find("\">", name) + 2;
    const std::size_t end = page.find("</", data);
    cut.elements.emplace_back(page.substr(name, data - 2 - name), page.substr(data, end - data));
    at = end + std::string_view("</script>").size();
    if (page.compare(end, 9, "</script>") != 0) ADD_FAILURE() << "an element ends early";
    if (page.compare(at, 1, "\n") == 0 && page.compare(at + 1, kStart.size(), kStart) == 0) ++at;
  }
  cut.tail = page.substr(at);
  return cut;
}

// The page's data put together: the head's members, the movies of every
// batch in turn (each batch's final null left out), the tail's members.
struct PageData {
  rapidjson::Document document;
  std::vector<std::size_t> batch_sizes;
};

PageData Assemble(const Page& page) {
  PageData data;
  auto& document = data.document;
  auto& allocator = document.GetAllocator();
  document.SetObject();
  rapidjson::Value movies(rapidjson::kArrayType);
  std::vector<std::string> order;
  for (const auto& [name, text] : page.elements) {
    order.push_back(name);
    rapidjson::Document part(&allocator);
    part.Parse(text.data(), text.size());
    if (part.HasParseError()) {
      ADD_FAILURE() << name << " does not parse at " << part.GetErrorOffset();
      continue;
    }
    if (name == "krx-movies") {
      if (!part.IsArray() || part.Empty() || !part[part.Size() - 1].IsNull()) {
        ADD_FAILURE() << "a batch that is not an array ending in null";
        continue;
      }
      data.batch_sizes.push_back(part.Size() - 1);
      for (rapidjson::SizeType i = 0; i + 1 < part.Size(); ++i) movies.PushBack(part[i], allocator);
    } else if (part.IsObject()) {
      if (name == "krx-tail") document.AddMember("movies", movies, allocator);
      for (const auto& member : std::as_const(part).GetObject()) {
        document.AddMember(rapidjson::Value(member.name, allocator),
                           rapidjson::Value(member.value, allocator), allocator);
      }
    }
  }
  // The head, the batches, the tail.
  EXPECT_GE(order.size(), 3u);
  EXPECT_EQ(order.front(), "krx-head");
  EXPECT_EQ(order.back(), "krx-tail");
  for (std::size_t i = 1; i + 1 < order.size(); ++i) EXPECT_EQ(order[i], "krx-movies");
  return data;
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
    // The elements come exactly where the page's own bytes leave off.
    EXPECT_EQ(page.head, HtmlPageHead(false));
    EXPECT_EQ(page.tail, HtmlPageTail());
    // No "<" at all: no value can end an element or start a comment in it.
    for (const auto& [name, text] : page.elements) {
      EXPECT_EQ(text.find('<'), std::string::npos) << name;
    }

    PageData data = Assemble(page);
    ASSERT_TRUE(data.document.IsObject());
    // The standard fields with their types, for the page's sorting.
    ASSERT_TRUE(data.document.HasMember("fields") && data.document["fields"].IsArray());
    std::map<std::string, std::string> types;
    for (const auto& field : data.document["fields"].GetArray()) {
      types[std::string(fixture::StringOf(field["tag"]))] = fixture::StringOf(field["type"]);
    }
    EXPECT_EQ(types.size(), 31u);  // every standard field but FormattedTitle
    EXPECT_EQ(types["Number"], "integer");
    EXPECT_EQ(types["Checked"], "boolean");
    EXPECT_EQ(types["Rating"], "number");
    EXPECT_EQ(types["Date"], "date");
    EXPECT_EQ(types["OriginalTitle"], "string");
    // Everything else is the JSON format's document, value for value.
    data.document.RemoveMember("fields");
    const rapidjson::Document json = fixture::ParseJson(ReadFile(dir / "c.json"));
    EXPECT_TRUE(data.document == json);
  }
}

// A movie whose only text is a description of `bytes` bytes ending in a
// two-byte character; the other fields are numbers or empty.
MovieRecord MovieOfTextBytes(int number, std::size_t bytes) {
  MovieRecord m;
  m.number = number;
  m.rating = -1;
  m.Text(Field::Description, std::string(bytes - 2, 'x') + "\xc3\xa9");
  return m;
}

// Batches end after every kHtmlBatchMovies-th movie, and a movie whose texts
// reach kHtmlLargeMovieBytes has one to itself, wherever it stands.
TEST(HtmlFormatTest, HandsTheMoviesOverInBatchesOfBoundedSize) {
  constexpr std::size_t kLarge = kHtmlLargeMovieBytes;
  constexpr int kBatch = static_cast<int>(kHtmlBatchMovies);
  struct Case {
    const char* label;
    std::vector<std::size_t> texts;            // each movie's text bytes; 0 for a small movie
    std::vector<std::size_t> non_empty_sizes;  // the batches that hold movies
  };
  const std::vector<std::size_t> kBatchFull(kBatch, 0);
  auto small = [](int n) { return std::vector<std::size_t>(static_cast<std::size_t>(n), 0); };
  auto with = [](std::vector<std::size_t> texts, std::size_t at, std::size_t bytes) {
    texts[at] = bytes;
    return texts;
  };
  const Case cases[] = {
      {"one batch short of full", small(kBatch - 1), {kBatch - 1}},
      {"one full batch", small(kBatch), {kBatch}},
      {"one movie over", small(kBatch + 1), {kBatch, 1}},
      {"two full batches", small(2 * kBatch), {kBatch, kBatch}},
      {"just below large", with(small(5), 2, kLarge - 1), {5}},
      {"large", with(small(5), 2, kLarge), {2, 1, 2}},
      {"just above large", with(small(5), 2, kLarge + 1), {2, 1, 2}},
      {"large first and last", with(with(small(4), 0, kLarge), 3, kLarge), {1, 2, 1}},
      {"large at a batch's end", with(small(kBatch + 1), kBatch - 1, kLarge), {kBatch - 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CatalogBuilder catalog(41);
    catalog.Properties("", "", "", "");
    catalog.Definitions({});
    int number = 0;
    for (const std::size_t bytes : c.texts) {
      catalog.Movie(bytes ? MovieOfTextBytes(++number, bytes) : MovieOfTextBytes(++number, 40));
    }
    TempDir dir;
    fixture::WriteFile(dir / "c.krx", catalog.Bytes());
    const auto result =
        RunKrxExport({dir / "c.krx", "--codepage", "UTF-8", "-q", "-o", dir / "page.html"});
    ASSERT_EQ(result.status, 0) << result.err;
    const PageData data = Assemble(Cut(ReadFile(dir / "page.html")));
    std::vector<std::size_t> non_empty;
    for (const std::size_t size : data.batch_sizes) {
      if (size) non_empty.push_back(size);
    }
    EXPECT_EQ(non_empty, c.non_empty_sizes);
    // In file order, every movie once.
    const auto& movies = data.document["movies"];
    ASSERT_EQ(movies.Size(), c.texts.size());
    for (rapidjson::SizeType i = 0; i < movies.Size(); ++i) {
      EXPECT_EQ(movies[i]["Number"].GetInt(), static_cast<int>(i) + 1);
    }
  }
}

// Each image format by its signature, with the base64 test vectors of RFC 4648
// after a signature of a multiple of three bytes; other bytes are no image.
TEST(HtmlFormatTest, MakesDataUrlsOfImagesOnly) {
  const std::string gif = "GIF89a";  // "R0lGODlh" in base64
  const struct {
    std::string bytes;
    std::string url;
  } cases[] = {
      {gif, "data:image/gif;base64,R0lGODlh"},
      {gif + "f", "data:image/gif;base64,R0lGODlhZg=="},
      {gif + "fo", "data:image/gif;base64,R0lGODlhZm8="},
      {gif + "foo", "data:image/gif;base64,R0lGODlhZm9v"},
      {gif + "foob", "data:image/gif;base64,R0lGODlhZm9vYg=="},
      {gif + "fooba", "data:image/gif;base64,R0lGODlhZm9vYmE="},
      {gif + "foobar", "data:image/gif;base64,R0lGODlhZm9vYmFy"},
      {std::string("\xff\xd8\xff\xe0", 4), "data:image/jpeg;base64,/9j/4A=="},
      {std::string("\x89PNG\r\n\x1a\n", 8), "data:image/png;base64,iVBORw0KGgo="},
      {"RIFF\x01\x02\x03\x04WEBP", "data:image/webp;base64,UklGRgECAwRXRUJQ"},
      {"BM" + std::string(12, '\xff'), "data:image/bmp;base64,Qk3///////////////8="},
      {"plain text, not a picture", ""},
      {"", ""},
      {"GIF8", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ImageDataUrl(c.bytes), c.url) << c.bytes;
}

// krxexport says that a page without --pictures or --embed-pictures shows no
// covers, unless told to be quiet; --embed-pictures changes the policy.
TEST(HtmlFormatTest, SaysWhenThePageShowsNoCovers) {
  TempDir dir;
  const std::string sample = KRX_SOURCE_DIR "/examples/sample.krx";
  const std::string note =
      "krxexport: warning: the page shows no covers: --pictures DIR writes them beside it, "
      "--embed-pictures into it\n";
  const struct {
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {{}, note},
      {{"-q"}, ""},
      {{"--pictures", dir / "covers"}, ""},
      {{"--embed-pictures"}, ""},
      {{"-f", "html"}, note},
  };
  int run = 0;
  for (const auto& c : cases) {
    const std::string page = dir / ("page" + std::to_string(++run) + ".html");
    std::vector<std::string> arguments{sample, "-o", page};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const auto result = RunKrxExport(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, c.err) << run;
    const bool embedded = c.options == std::vector<std::string>{"--embed-pictures"};
    EXPECT_EQ(ReadFile(page).rfind(HtmlPageHead(embedded), 0), 0u) << run;
  }
  EXPECT_NE(HtmlPageHead(true).find("img-src data:;"), std::string::npos);
  EXPECT_NE(HtmlPageHead(false).find("img-src 'self' file:;"), std::string::npos);
  // The option is the page's alone.
  const auto json = RunKrxExport({sample, "--embed-pictures", "-f", "json"});
  EXPECT_EQ(json.status, 2);
}

TEST(HtmlFormatTest, IsChosenByTheOutputsEndingWhichGetsItsFolder) {
  TempDir dir;
  const std::string sample = KRX_SOURCE_DIR "/examples/sample.krx";
  for (const char* name : {"site/index.html", "other/INDEX.HTM"}) {
    const auto result = RunKrxExport({sample, "-o", dir / name});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(dir / name).rfind(HtmlPageHead(false), 0), 0u) << name;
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

// --columns: the list's default columns in the head, under their headings, in
// their order; the rest of the data as without them. The list has no Picture
// column (every row shows its cover) and shows a field in one column at most.
TEST(HtmlFormatTest, CarriesTheChosenListColumnsInItsHead) {
  TempDir dir;
  const std::string sample = KRX_SOURCE_DIR "/examples/sample.krx";
  const auto page_data = [&](const std::vector<std::string>& options) {
    std::vector<std::string> arguments{sample, "-q", "--overwrite", "-o", dir / "page.html"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const auto result = RunKrxExport(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    return Assemble(Cut(ReadFile(dir / "page.html")));
  };
  PageData whole = page_data({});
  EXPECT_FALSE(whole.document.HasMember("columns"));
  PageData chosen = page_data({"--columns", "Title=OriginalTitle,Year,Seen"});
  ASSERT_TRUE(chosen.document.HasMember("columns"));
  const rapidjson::Value& columns = chosen.document["columns"];
  const std::pair<const char*, const char*> want[] = {
      {"Title", "OriginalTitle"}, {"Year", "Year"}, {"Seen", nullptr}};
  ASSERT_EQ(columns.Size(), std::size(want));
  for (rapidjson::SizeType i = 0; i < columns.Size(); ++i) {
    EXPECT_EQ(fixture::StringOf(columns[i]["heading"]), want[i].first);
    EXPECT_EQ(columns[i].MemberCount(), 2u);
    if (want[i].second != nullptr) {
      EXPECT_EQ(fixture::StringOf(columns[i]["tag"]), want[i].second);
    }
  }
  // The custom column names the key of the definition whose column is Seen.
  std::string seen_key;
  for (const auto& definition : whole.document["custom_fields"]["definitions"].GetArray()) {
    if (fixture::StringOf(definition["column"]) == "Seen") {
      seen_key = fixture::StringOf(definition["key"]);
    }
  }
  ASSERT_FALSE(seen_key.empty());
  ASSERT_TRUE(columns[2].HasMember("custom"));
  EXPECT_EQ(fixture::StringOf(columns[2]["custom"]), seen_key);
  chosen.document.RemoveMember("columns");
  EXPECT_TRUE(chosen.document == whole.document);

  const struct {
    const char* list;
    const char* err;
  } refused[] = {
      {"Title=OriginalTitle,Rated",
       "--columns: the catalog has no field \"Rated\"; its fields are "
       "Number, Checked, "},
      {"Year,Picture",
       "--columns: the page shows each movie's cover in its row; Picture is no "
       "column of its list"},
      {"Year,Made=Year", "--columns: the page's list shows \"Year\" in one column only"},
  };
  for (const auto& c : refused) {
    const auto result = RunKrxExport({sample, "-o", dir / "refused.html", "--columns", c.list});
    EXPECT_EQ(result.status, 2) << c.list;
    EXPECT_EQ(result.err.rfind(std::string("krxexport: ") + c.err, 0), 0u) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "refused.html")) << c.list;
  }
}

}  // namespace
}  // namespace krx
