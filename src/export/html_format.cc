#include "export/html_format.h"

#include "export/html_page.h"  // generated from src/export/html/ by the build
#include "export/json_format.h"

namespace krx {

std::string_view HtmlPageHead() {
  return {reinterpret_cast<const char*>(kHtmlPageHead), sizeof kHtmlPageHead};
}

std::string_view HtmlPageTail() {
  return {reinterpret_cast<const char*>(kHtmlPageTail), sizeof kHtmlPageTail};
}

std::size_t HtmlMovieTextBytes(const ExportMovie& movie) {
  std::size_t bytes = 0;
  for (const auto values : {movie.fields, movie.custom}) {
    for (const NamedValue& value : values) bytes += value.value.text.size();
  }
  if (movie.picture) {
    bytes += movie.picture->name.size();
    if (movie.picture->file) bytes += movie.picture->file->size();
  }
  return bytes;
}

namespace {

constexpr std::string_view kOpenHead = "<script type=\"application/json\" class=\"krx-head\">";
constexpr std::string_view kOpenMovies =
    "\n<script type=\"application/json\" class=\"krx-movies\">[";
constexpr std::string_view kCloseMovies = "\nnull]</script>";
constexpr std::string_view kOpenTail = "\n<script type=\"application/json\" class=\"krx-tail\">";
constexpr std::string_view kClose = "</script>";

std::string_view TypeWord(ExportField::Type type) {
  switch (type) {
    case ExportField::Type::Integer:
      return "integer";
    case ExportField::Type::Boolean:
      return "boolean";
    case ExportField::Type::Number:
      return "number";
    case ExportField::Type::Date:
      return "date";
    case ExportField::Type::String:
      break;
  }
  return "string";
}

// JSON members named by plain ASCII keys.
void Key(JsonOut& json, std::string_view key) {
  json.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
}

// The JSON goes through json_, which escapes every "<"; the elements' markup
// is written after it, straight to the output.
class HtmlRenderer final : public FormatRenderer {
 public:
  HtmlRenderer() { json_.EscapeLessThan(); }

  // The page, the head element with the JSON document's members before the
  // movies and the standard fields' types (for sorting), and the first batch.
  void Begin(const ExportCatalog& catalog, Writer& out) override {
    out.Write(HtmlPageHead());
    out.Write(kOpenHead);
    json_.Target(out);
    json_.Restart();
    json_.StartObject();
    JsonCatalogMembers(json_, catalog);
    Key(json_, "fields");
    json_.StartArray();
    for (const ExportField& field : catalog.fields) {
      json_.StartObject();
      Key(json_, "tag");
      JsonString(json_, field.tag);
      Key(json_, "type");
      JsonString(json_, TypeWord(field.type));
      json_.EndObject();
    }
    json_.EndArray();
    json_.EndObject();
    json_.Drain();
    out.Write(kClose);
    out.Write(kOpenMovies);
  }

  void Movie(const ExportMovie& movie, Writer& out) override {
    const bool large = HtmlMovieTextBytes(movie) >= kHtmlLargeMovieBytes;
    if (large) NextBatch(out);
    json_.Target(out);
    json_.Raw("\n");
    json_.Restart();
    JsonMovieObject(json_, movie);
    json_.Raw(",");
    json_.Drain();
    if (large || movie.place % kHtmlBatchMovies == 0) NextBatch(out);
  }

  void End(const std::optional<ExportTail>& damaged_tail, Writer& out) override {
    out.Write(kCloseMovies);
    out.Write(kOpenTail);
    json_.Target(out);
    json_.Restart();
    json_.StartObject();
    Key(json_, "damaged_tail");
    JsonDamagedTail(json_, damaged_tail);
    json_.EndObject();
    json_.Drain();
    out.Write(kClose);
    out.Write(HtmlPageTail());
  }

 private:
  static void NextBatch(Writer& out) {
    out.Write(kCloseMovies);
    out.Write(kOpenMovies);
  }

  NullWriter null_;  // the target until the first call
  JsonOut json_{null_};
};

}  // namespace

std::unique_ptr<FormatRenderer> MakeHtmlRenderer(const FormatSettings&) {
  return std::make_unique<HtmlRenderer>();
}

}  // namespace krx
