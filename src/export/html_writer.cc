#include "export/html_writer.h"

#include "export/html_page.h"  // generated from src/export/html/ by the build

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

void Text(JsonOut& json, std::string_view text) { JsonString(json, text); }

// The movies after the first: ",\n" and the movie, escaped as in the page.
class HtmlMovieFormatter final : public MovieFormatter {
 public:
  HtmlMovieFormatter() : json_(null_) { json_.EscapeLessThan(); }

  void Write(const ExportMovie& movie, Writer& out) override {
    json_.Target(out);
    json_.Raw(",\n");
    json_.Restart();
    JsonMovieObject(json_, movie);
    json_.Drain();
  }

 private:
  NullWriter null_;  // the target until the first Write
  JsonOut json_;
};

}  // namespace

HtmlWriter::HtmlWriter(Writer& out) : out_(out), json_(out), movie_json_(out) {
  json_.EscapeLessThan();
  movie_json_.EscapeLessThan();
}

std::unique_ptr<MovieFormatter> HtmlWriter::MakeMovieFormatter() const {
  return std::make_unique<HtmlMovieFormatter>();
}

void HtmlWriter::Begin(const ExportCatalog& catalog) {
  out_.Write(HtmlPageHead());
  json_.StartObject();
  JsonCatalogMembers(json_, catalog);
  // The standard fields' types, so that the page can sort and show each
  // field as what it is.
  json_.Key("fields");
  json_.StartArray();
  for (const ExportField& field : catalog.fields) {
    json_.StartObject();
    json_.Key("tag");
    Text(json_, field.tag);
    json_.Key("type");
    Text(json_, TypeWord(field.type));
    json_.EndObject();
  }
  json_.EndArray();
  json_.Key("movies");
  json_.StartArray();
  json_.Drain();
}

void HtmlWriter::Movie(const ExportMovie& movie) {
  movie_json_.Raw(first_movie_ ? "\n" : ",\n");
  first_movie_ = false;
  movie_json_.Restart();
  JsonMovieObject(movie_json_, movie);
  movie_json_.DrainWhenFull();
}

void HtmlWriter::End(const std::optional<ExportTail>& damaged_tail) {
  movie_json_.Raw("\n");
  movie_json_.Drain();
  json_.EndArray();
  json_.Key("damaged_tail");
  JsonDamagedTail(json_, damaged_tail);
  json_.EndObject();
  json_.Drain();
  out_.Write(HtmlPageTail());
}

}  // namespace krx
