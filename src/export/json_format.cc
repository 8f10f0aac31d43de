#include "export/json_format.h"

#include <cstdlib>
#include <limits>
#include <new>

#include "export/names.h"
#include "export/table_columns.h"
#include "platform/error.h"

namespace krx {

void JsonOut::WriteEscaped(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t less = bytes.find('<', at);
    out_->Write(bytes.substr(at, less - at));
    if (less == std::string_view::npos) break;
    out_->Write("\\u003c");
    at = less + 1;
  }
}

void JsonString(JsonOut& json, std::string_view text) {
  // The library reserves six bytes a byte before it escapes a string.
  constexpr std::size_t kPiece = 256 * 1024;
  if (text.size() <= kPiece) {
    json.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    return;
  }
  // The opening quote as the value, so that the library places the value
  // (a comma, a key's colon); then the pieces, each escaped without its quotes.
  json.RawValue("\"", 1, rapidjson::kStringType);
  JsonStringBuffer piece;
  JsonLibraryWriter escape(piece);
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    const std::string_view part = text.substr(at, kPiece);
    piece.Clear();
    escape.Reset(piece);
    escape.String(part.data(), static_cast<rapidjson::SizeType>(part.size()));
    json.Raw(std::string_view(piece.GetString() + 1, piece.GetSize() - 2));
    json.DrainWhenFull();
  }
  json.Raw("\"");
}

namespace {

void Key(JsonOut& json, std::string_view name) {
  if (name.size() > std::numeric_limits<rapidjson::SizeType>::max()) {
    throw Error("A name of " + std::to_string(name.size()) + " bytes is too long for JSON output");
  }
  json.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
}

void Members(JsonOut& json, std::span<const NamedValue> values) {
  for (const NamedValue& value : values) {
    if (!value.quoted_name.empty()) {
      // In an object the library takes a raw string in a key's place as the key.
      json.RawValue(value.quoted_name.data(), value.quoted_name.size(), rapidjson::kStringType);
    } else {
      Key(json, value.name);
    }
    JsonValue(json, value.value);
    json.DrainWhenFull();
  }
}

void Texts(JsonOut& json, std::span<const std::string> texts) {
  static constexpr std::array<std::string_view, 4> kNames{"text_a", "text_b", "text_c", "text_d"};
  json.StartObject();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Key(json, kNames[i]);
    JsonString(json, texts[i]);
  }
  json.EndObject();
}

void Bytes(JsonOut& json, const std::array<std::uint8_t, 4>& bytes) {
  json.StartArray();
  for (const std::uint8_t byte : bytes) json.Uint(byte);
  json.EndArray();
}

void Definition(JsonOut& json, const ExportDefinition& definition) {
  json.StartObject();
  Key(json, "tag");
  JsonString(json, definition.tag);
  Key(json, "key");
  JsonString(json, definition.key);
  Key(json, "column");
  JsonString(json, definition.column);
  Key(json, "tag_bytes");
  JsonString(json, EscapedBytes(definition.tag_bytes));
  Key(json, "name");
  JsonString(json, definition.name);
  Key(json, "type");
  JsonString(json, FieldTypeWord(definition.type));
  Key(json, "default_value");
  JsonString(json, definition.default_value);
  Key(json, "list_values");
  json.StartArray();
  for (const std::string& value : definition.list_values) {
    JsonString(json, value);
    json.DrainWhenFull();
  }
  json.EndArray();
  Key(json, "separator");
  JsonString(json, definition.separator);
  Key(json, "options");
  Bytes(json, definition.options);
  Key(json, "list_options");
  Bytes(json, definition.list_options);
  Key(json, "extra_texts");
  json.StartArray();
  for (const std::string_view text : definition.extra_texts) JsonString(json, text);
  json.EndArray();
  json.EndObject();
}

}  // namespace

void JsonCatalogTexts(JsonOut& json, const ExportCatalog& catalog) { Texts(json, catalog.texts); }

void JsonDefinitions(JsonOut& json, const ExportCatalog& catalog) {
  json.StartObject();
  static constexpr std::array<std::string_view, 2> kNames{"text_a", "text_b"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    Key(json, kNames[i]);
    JsonString(json, catalog.definitions_texts[i]);
  }
  Key(json, "definitions");
  json.StartArray();
  for (const ExportDefinition& definition : catalog.definitions) {
    Definition(json, definition);
    json.DrainWhenFull();
  }
  json.EndArray();
  json.EndObject();
}

void JsonCatalogMembers(JsonOut& json, const ExportCatalog& catalog) {
  Key(json, "format_version");
  JsonString(json, catalog.format_version);
  Key(json, "catalog");
  JsonCatalogTexts(json, catalog);
  Key(json, "custom_fields");
  JsonDefinitions(json, catalog);
}

void JsonMovieObject(JsonOut& json, const ExportMovie& movie) {
  json.StartObject();
  Members(json, movie.fields);
  Key(json, "custom");
  json.StartObject();
  Members(json, movie.custom);
  json.EndObject();
  Key(json, "picture");
  if (!movie.picture) {
    json.Null();
  } else {
    json.StartObject();
    Key(json, "name");
    JsonString(json, movie.picture->name);
    Key(json, "size");
    json.Uint64(movie.picture->size);
    Key(json, "file");
    if (movie.picture->file) {
      JsonString(json, *movie.picture->file);
    } else {
      json.Null();
    }
    json.EndObject();
  }
  json.EndObject();
}

void JsonDamagedTail(JsonOut& json, const std::optional<ExportTail>& damaged_tail) {
  if (!damaged_tail) {
    json.Null();
    return;
  }
  json.StartObject();
  Key(json, "offset");
  json.Uint64(damaged_tail->offset);
  Key(json, "bytes_skipped");
  json.Uint64(damaged_tail->bytes_skipped);
  json.EndObject();
}

void JsonValue(JsonOut& json, const ExportValue& value) {
  switch (value.kind) {
    case ExportValue::Kind::Null:
      json.Null();
      return;
    case ExportValue::Kind::Boolean:
      json.Bool(value.boolean);
      return;
    case ExportValue::Kind::Integer:
      json.Int64(value.integer);
      return;
    case ExportValue::Kind::Tenths:
    case ExportValue::Kind::Decimal: {
      // Written as they are: the exact decimal, not the nearest double.
      std::string scratch;
      const std::string_view text = ValueText(value, scratch);
      json.RawValue(text.data(), text.size(), rapidjson::kNumberType);
      return;
    }
    case ExportValue::Kind::Date: {
      std::string scratch;
      JsonString(json, ValueText(value, scratch));
      return;
    }
    case ExportValue::Kind::Text:
      JsonString(json, value.text);
      return;
  }
}

namespace {

// One movie per line and nothing else: the catalog and its definitions are
// in the summary (--info), a damaged tail in the warning.
// With --columns a line holds the chosen columns under their headings.
class JsonLinesRenderer final : public FormatRenderer {
 public:
  explicit JsonLinesRenderer(const FormatSettings& settings) : settings_(settings) {}
  void Prepare(const ExportCatalog& catalog) override {
    chosen_ = ChosenColumns(catalog, settings_.columns);
  }
  void Begin(const ExportCatalog&, Writer&) override {}
  void Movie(const ExportMovie& movie, Writer& out) override {
    json_.Target(out);
    json_.Restart();
    if (chosen_.empty()) {
      JsonMovieObject(json_, movie);
    } else {
      json_.StartObject();
      for (const TableColumn& column : chosen_) {
        Key(json_, column.heading);
        JsonValue(json_, ColumnValue(movie, column));
      }
      json_.EndObject();
    }
    json_.Raw("\n");
    json_.Drain();
  }
  void End(const std::optional<ExportTail>&, Writer&) override {}

 private:
  FormatSettings settings_;
  std::vector<TableColumn> chosen_;  // empty: every field
  NullWriter null_;
  JsonOut json_{null_};
};

}  // namespace

void JsonDocumentRenderer::Begin(const ExportCatalog& catalog, Writer& out) {
  json_.Target(out);
  json_.StartObject();
  JsonCatalogMembers(json_, catalog);
  Key(json_, "movies");
  json_.StartArray();
  json_.Drain();
}

void JsonDocumentRenderer::Movie(const ExportMovie& movie, Writer& out) {
  // Each movie is a value of its own, written between the document's bytes.
  movie_json_.Target(out);
  movie_json_.Raw(movie.place == 1 ? "\n" : ",\n");
  movie_json_.Restart();
  JsonMovieObject(movie_json_, movie);
  movie_json_.Drain();
}

void JsonDocumentRenderer::End(const std::optional<ExportTail>& damaged_tail, Writer& out) {
  json_.Target(out);
  json_.Raw("\n");
  json_.EndArray();
  Key(json_, "damaged_tail");
  JsonDamagedTail(json_, damaged_tail);
  json_.EndObject();
  json_.Raw("\n");
  json_.Drain();
}

std::unique_ptr<FormatRenderer> MakeJsonRenderer(const FormatSettings&) {
  return std::make_unique<JsonDocumentRenderer>();
}

std::unique_ptr<FormatRenderer> MakeJsonLinesRenderer(const FormatSettings& settings) {
  return std::make_unique<JsonLinesRenderer>(settings);
}

void* JsonAllocator::Malloc(std::size_t size) {
  if (size == 0) return nullptr;
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* JsonAllocator::Realloc(void* block, std::size_t, std::size_t new_size) {
  if (new_size == 0) {
    std::free(block);
    return nullptr;
  }
  void* grown = std::realloc(block, new_size);
  if (grown == nullptr) throw std::bad_alloc();  // the old block stays the library's
  return grown;
}

void JsonAllocator::Free(void* block) noexcept { std::free(block); }

}  // namespace krx
