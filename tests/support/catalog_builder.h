// Writes catalog files byte by byte, for tests, the sample catalog, the fuzz
// seeds and the benchmark.
//
// Usage:
//   MovieRecord movie;
//   movie.number = 1;
//   movie.Text(Field::OriginalTitle, "Alien");
//   std::string bytes = CatalogBuilder(41).Properties().Definitions({}).Movie(movie).Bytes();
//
// The builder knows the layout of every format version, so a test states only
// the values it cares about. Raw items (Int32, String, StringWithLength, Raw)
// build anything else, damaged files included.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/fields.h"

namespace krx::fixture {

struct DefinitionRecord {
  std::string tag;
  std::string name;
  std::string extra_text_a;  // 4.1
  std::string type_name = "ftString";
  std::string default_value;
  std::string extra_text_b;  // 4.1
  std::uint8_t option_a = 0;
  std::array<std::uint8_t, 4> separator_slot{};  // 4.1
  std::uint8_t option_b = 0;                     // 4.1
  std::uint8_t option_c = 0;                     // 4.1
  std::uint8_t option_d = 0;
  std::string extra_text_c;
  // List items are written when the type name is "ftList" in any case, unless
  // overridden.
  std::optional<bool> has_list_items;
  std::vector<std::string> list_values;
  std::optional<std::int32_t> list_count;      // stored count; default list_values.size()
  std::array<std::uint8_t, 4> list_options{};  // 4.1
};

struct MovieRecord {
  std::int32_t number = 0;
  std::int32_t date = 0;
  std::int32_t rating = 0;  // as stored: whole points before 3.5
  std::int32_t year = 0;
  std::int32_t length = 0;
  std::int32_t video_bitrate = 0;
  std::int32_t audio_bitrate = 0;
  std::int32_t disks = 0;
  std::int32_t color_tag = 0;  // written in 4.1 only
  std::uint8_t checked = 0;
  std::array<std::string, kRecordTextFields.size()> texts;  // in record order
  std::string picture_name;
  std::string picture;                        // the picture bytes
  std::optional<std::int32_t> picture_count;  // stored count; default picture.size()
  std::vector<std::string> custom_values;     // 4.0, 4.1: in registry order

  MovieRecord& Text(Field field, std::string value);
};

class CatalogBuilder {
 public:
  // Starts with the header text of `version` (31, 33, 35, 40 or 41).
  explicit CatalogBuilder(int version);
  // Starts with any header bytes; `version` decides the layout of what follows.
  CatalogBuilder(int version, std::string_view raw_header);

  CatalogBuilder& Raw(std::string_view bytes);
  CatalogBuilder& Int32(std::int32_t value);
  CatalogBuilder& Byte(std::uint8_t value);
  CatalogBuilder& String(std::string_view text);
  // A string whose stored length is `length`, followed by `bytes` (which may
  // differ from the length, to build damaged files).
  CatalogBuilder& StringWithLength(std::int32_t length, std::string_view bytes = {});

  // The catalog properties block; `discarded` is written only before 3.5.
  CatalogBuilder& Properties(std::string_view a = "", std::string_view b = "",
                             std::string_view c = "", std::string_view d = "",
                             std::string_view discarded = "");
  // The definitions block (written in any version: tests decide).
  CatalogBuilder& Definitions(const std::vector<DefinitionRecord>& definitions,
                              std::string_view text_a = "", std::string_view text_b = "",
                              std::optional<std::int32_t> count = std::nullopt);
  // One definition record, without its tag.
  CatalogBuilder& Definition(const DefinitionRecord& definition);
  CatalogBuilder& Movie(const MovieRecord& movie);

  int version() const { return version_; }
  const std::string& Bytes() const { return bytes_; }
  std::size_t Size() const { return bytes_.size(); }
  void WriteTo(const std::string& path) const;

 private:
  int version_;
  std::string bytes_;
};

// The header text of a format version, written out here so that tests do not
// take it from the code under test.
std::string_view HeaderFor(int version);

}  // namespace krx::fixture
