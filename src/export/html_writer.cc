#include "export/html_writer.h"

#include "export/html_page.h"  // generated from src/export/html/ by the build
#include "export/json_writer.h"

namespace krx {

std::string_view HtmlPageHead() {
  return {reinterpret_cast<const char*>(kHtmlPageHead), sizeof kHtmlPageHead};
}

std::string_view HtmlPageTail() {
  return {reinterpret_cast<const char*>(kHtmlPageTail), sizeof kHtmlPageTail};
}

namespace {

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

// The page around the data, and the data: the catalog's members and the
// standard fields' types, then the movies one per line, each written by the
// JSON format's own code, every "<" escaped.
class HtmlRenderer final : public FormatRenderer {
 public:
  HtmlRenderer() {
    json_.EscapeLessThan();
    movie_json_.EscapeLessThan();
  }

  void Begin(const ExportCatalog& catalog, Writer& out) override {
    out.Write(HtmlPageHead());
    json_.Target(out);
    json_.StartObject();
    JsonCatalogMembers(json_, catalog);
    // The standard fields' types, so that the page can sort and show each
    // field as what it is.
    json_.Key("fields");
    json_.StartArray();
    for (const ExportField& field : catalog.fields) {
      json_.StartObject();
      json_.Key("tag");
      JsonString(json_, field.tag);
      json_.Key("type");
      JsonString(json_, TypeWord(field.type));
      json_.EndObject();
    }
    json_.EndArray();
    json_.Key("movies");
    json_.StartArray();
    json_.Drain();
  }

  void Movie(const ExportMovie& movie, Writer& out) override {
    movie_json_.Target(out);
    movie_json_.Raw(movie.place == 1 ? "\n" : ",\n");
    movie_json_.Restart();
    JsonMovieObject(movie_json_, movie);
    movie_json_.Drain();
  }

  void End(const std::optional<ExportTail>& damaged_tail, Writer& out) override {
    json_.Target(out);
    json_.Raw("\n");
    json_.EndArray();
    json_.Key("damaged_tail");
    JsonDamagedTail(json_, damaged_tail);
    json_.EndObject();
    json_.Drain();
    out.Write(HtmlPageTail());
  }

 private:
  NullWriter null_;  // the target until the first call
  JsonOut json_{null_};
  JsonOut movie_json_{null_};
};

}  // namespace

std::unique_ptr<FormatRenderer> MakeHtmlRenderer(const FormatSettings&) {
  return std::make_unique<HtmlRenderer>();
}

}  // namespace krx
