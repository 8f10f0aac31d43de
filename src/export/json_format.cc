#include "export/json_format.h"

#include "export/names.h"
#include "export/table_columns.h"

namespace krx {

namespace {

void Members(JsonOut& json, std::span<const NamedValue> values) {
  for (const NamedValue& value : values) {
    if (!value.quoted_name.empty()) {
      // In an object the library takes a raw string in a key's place as the key.
      json.Placed(value.quoted_name, rapidjson::kStringType);
    } else {
      JsonKey(json, value.name);
    }
    JsonValue(json, value.value);
    json.DrainWhenFull();
  }
}

void Texts(JsonOut& json, std::span<const std::string> texts) {
  static constexpr std::array<std::string_view, 4> kNames{"text_a", "text_b", "text_c", "text_d"};
  json.StartObject();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    JsonKey(json, kNames[i]);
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
  JsonKey(json, "tag");
  JsonString(json, definition.tag);
  JsonKey(json, "key");
  JsonString(json, definition.key);
  JsonKey(json, "column");
  JsonString(json, definition.column);
  JsonKey(json, "tag_bytes");
  JsonString(json, EscapedBytes(definition.tag_bytes));
  JsonKey(json, "name");
  JsonString(json, definition.name);
  JsonKey(json, "type");
  JsonString(json, FieldTypeWord(definition.type));
  JsonKey(json, "default_value");
  JsonString(json, definition.default_value);
  JsonKey(json, "list_values");
  json.StartArray();
  for (const std::string& value : definition.list_values) {
    JsonString(json, value);
    json.DrainWhenFull();
  }
  json.EndArray();
  JsonKey(json, "separator");
  JsonString(json, definition.separator);
  JsonKey(json, "options");
  Bytes(json, definition.options);
  JsonKey(json, "list_options");
  Bytes(json, definition.list_options);
  JsonKey(json, "extra_texts");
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
    JsonKey(json, kNames[i]);
    JsonString(json, catalog.definitions_texts[i]);
  }
  JsonKey(json, "definitions");
  json.StartArray();
  for (const ExportDefinition& definition : catalog.definitions) {
    Definition(json, definition);
    json.DrainWhenFull();
  }
  json.EndArray();
  json.EndObject();
}

void JsonCatalogMembers(JsonOut& json, const ExportCatalog& catalog) {
  JsonKey(json, "format_version");
  JsonString(json, catalog.format_version);
  JsonKey(json, "catalog");
  JsonCatalogTexts(json, catalog);
  JsonKey(json, "custom_fields");
  JsonDefinitions(json, catalog);
}

void JsonMovieObject(JsonOut& json, const ExportMovie& movie) {
  json.StartObject();
  Members(json, movie.fields);
  JsonKey(json, "custom");
  json.StartObject();
  Members(json, movie.custom);
  json.EndObject();
  JsonKey(json, "picture");
  if (!movie.picture) {
    json.Null();
  } else {
    json.StartObject();
    JsonKey(json, "name");
    JsonString(json, movie.picture->name);
    JsonKey(json, "size");
    json.Uint64(movie.picture->size);
    JsonKey(json, "file");
    if (movie.picture->file) {
      JsonString(json, *movie.picture->file);
    } else {
      json.Null();
    }
    json.EndObject();
  }
  json.EndObject();
}

void JsonDamagedTail(JsonOut& json, const std::optional<DamagedTail>& damaged_tail) {
  if (!damaged_tail) {
    json.Null();
    return;
  }
  json.StartObject();
  JsonKey(json, "offset");
  json.Uint64(damaged_tail->offset);
  JsonKey(json, "bytes_skipped");
  json.Uint64(damaged_tail->size);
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
      json.Placed(text, rapidjson::kNumberType);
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
        JsonKey(json_, column.heading);
        JsonValue(json_, ColumnValue(movie, column));
      }
      json_.EndObject();
    }
    json_.Raw("\n");
    json_.Drain();
  }
  void End(const std::optional<DamagedTail>&, Writer&) override {}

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
  JsonKey(json_, "movies");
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

void JsonDocumentRenderer::End(const std::optional<DamagedTail>& damaged_tail, Writer& out) {
  json_.Target(out);
  json_.Raw("\n");
  json_.EndArray();
  JsonKey(json_, "damaged_tail");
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

}  // namespace krx
