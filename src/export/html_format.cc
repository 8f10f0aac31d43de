#include "export/html_format.h"

#include "export/html_page.h"  // generated from src/export/html/ by the build
#include "export/json_format.h"
#include "export/picture_names.h"
#include "platform/error.h"

namespace krx {

namespace {

std::string_view Bytes(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

}  // namespace

std::string HtmlPageHead(bool embedded_pictures) {
  std::string head(Bytes(kHtmlPageHeadStart, sizeof kHtmlPageHeadStart));
  head += embedded_pictures ? "data:" : "'self' file:";
  head += Bytes(kHtmlPageHeadEnd, sizeof kHtmlPageHeadEnd);
  return head;
}

std::string_view HtmlPageTail() {
  return {reinterpret_cast<const char*>(kHtmlPageTail), sizeof kHtmlPageTail};
}

std::string ImageDataUrl(std::string_view bytes) {
  const std::string_view extension = ImageExtension(bytes);
  if (extension.empty()) return {};
  const std::string_view type = extension == ".jpg" ? "jpeg" : extension.substr(1);
  constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string url = "data:image/";
  url += type;
  url += ";base64,";
  url.reserve(url.size() + (bytes.size() + 2) / 3 * 4);
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const unsigned group = static_cast<unsigned char>(bytes[at]) << 16 |
                           static_cast<unsigned char>(bytes[at + 1]) << 8 |
                           static_cast<unsigned char>(bytes[at + 2]);
    for (const int shift : {18, 12, 6, 0}) url.push_back(kDigits[group >> shift & 63]);
  }
  if (const std::size_t left = bytes.size() - at; left > 0) {
    unsigned group = static_cast<unsigned char>(bytes[at]) << 16;
    if (left == 2) group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
    url.push_back(kDigits[group >> 18 & 63]);
    url.push_back(kDigits[group >> 12 & 63]);
    url.push_back(left == 2 ? kDigits[group >> 6 & 63] : '=');
    url.push_back('=');
  }
  return url;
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

// The JSON goes through json_, which escapes every "<"; the elements' markup
// is written after it, straight to the output.
class HtmlRenderer final : public FormatRenderer {
 public:
  explicit HtmlRenderer(const FormatSettings& settings)
      : embed_(settings.embed_pictures),
        picture_files_(settings.picture_column),
        chosen_(settings.columns),
        collation_(settings.collation) {
    json_.EscapeLessThan();
  }

  bool WantsPictureData() const override { return embed_; }

  // The list's default columns, checked before any output: the page shows a
  // cover in every row and each field in one column at most.
  void Prepare(const ExportCatalog& catalog) override {
    columns_ = ChosenColumns(catalog, chosen_);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const TableColumn& column = columns_[i];
      if (column.source == TableColumn::Source::Picture) {
        throw Error::Usage(std::string(kColumnsOption.name) +
                           ": the page shows each movie's cover in its row; " +
                           std::string(kPictureColumn) + " is no column of its list");
      }
      for (std::size_t j = 0; j < i; ++j) {
        if (columns_[j].source == column.source && columns_[j].index == column.index) {
          throw Error::Usage(std::string(kColumnsOption.name) + ": the page's list shows \"" +
                             chosen_[i].field + "\" in one column only");
        }
      }
    }
  }

  std::vector<std::string> Warnings() const override {
    if (embed_ || picture_files_) return {};
    return {
        "the page shows no covers: --pictures DIR writes them beside it, --embed-pictures "
        "into it"};
  }

  // The page, the head element with the JSON document's members before the
  // movies and the standard fields' types (for sorting), and the first batch.
  void Begin(const ExportCatalog& catalog, Writer& out) override {
    out.Write(HtmlPageHead(embed_));
    out.Write(kOpenHead);
    json_.Target(out);
    json_.Restart();
    json_.StartObject();
    JsonCatalogMembers(json_, catalog);
    JsonKey(json_, "fields");
    json_.StartArray();
    for (const ExportField& field : catalog.fields) {
      json_.StartObject();
      JsonKey(json_, "tag");
      JsonString(json_, field.tag);
      JsonKey(json_, "type");
      JsonString(json_, TypeWord(field.type));
      json_.EndObject();
    }
    json_.EndArray();
    if (!columns_.empty()) {
      JsonKey(json_, "columns");
      json_.StartArray();
      for (const TableColumn& column : columns_) {
        json_.StartObject();
        JsonKey(json_, "heading");
        JsonString(json_, column.heading);
        if (column.source == TableColumn::Source::Field) {
          JsonKey(json_, "tag");
          JsonString(json_, catalog.fields[column.index].tag);
        } else {
          JsonKey(json_, "custom");
          JsonString(json_, catalog.definitions[column.index].key);
        }
        json_.EndObject();
      }
      json_.EndArray();
    }
    if (!collation_.empty()) {
      JsonKey(json_, "collation");
      JsonString(json_, collation_);
    }
    json_.EndObject();
    json_.Drain();
    out.Write(kClose);
    out.Write(kOpenMovies);
  }

  void Movie(const ExportMovie& given, Writer& out) override {
    ExportMovie movie = given;
    if (embed_ && movie.picture) {
      url_ = movie.picture->data ? ImageDataUrl(*movie.picture->data) : std::string();
      movie.picture->file = url_.empty() ? std::nullopt : std::optional<std::string_view>(url_);
    }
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

  void End(const std::optional<DamagedTail>& damaged_tail, Writer& out) override {
    out.Write(kCloseMovies);
    out.Write(kOpenTail);
    json_.Target(out);
    json_.Restart();
    json_.StartObject();
    JsonKey(json_, "damaged_tail");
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

  bool embed_;
  bool picture_files_;
  std::vector<FormatSettings::Column> chosen_;  // --columns
  std::string collation_;             // the language tag titles are ordered by; empty: the reader's
  std::vector<TableColumn> columns_;  // chosen_ in the catalog
  std::string url_;                   // the picture's data: URL, while its movie is written
  NullWriter null_;                   // the target until the first call
  JsonOut json_{null_};
};

}  // namespace

std::string TakeEmbedPictures(std::string_view, FormatSettings& settings) {
  settings.embed_pictures = true;
  return {};
}

std::unique_ptr<FormatRenderer> MakeHtmlRenderer(const FormatSettings& settings) {
  return std::make_unique<HtmlRenderer>(settings);
}

}  // namespace krx
