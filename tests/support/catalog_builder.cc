/*
 * Builds a catalog as one growing byte string: the constructor puts in the header, and the
 * appending methods add to the end and return the builder, so calls chain in file order. Block
 * writers such as Movie are made of Int32, Byte, String and Raw, and consult version_ to leave out
 * what a layout lacks. Nothing checks the order of blocks or whether counts agree, so the caller
 * must append header, properties, definitions and movies in the order the file needs. Bytes or
 * WriteTo then hands over the result.
 */
#include "catalog_builder.h"

#include <fstream>
#include <stdexcept>

namespace krx::fixture {

// Any version not listed throws, so the one-argument constructor throws too; the one taking a raw
// header accepts any number.
std::string_view HeaderFor(int version) {
  switch (version) {
    case 41:
      return " KRX_4.1 Krixel Reel Index 4.1.x   zorv/quillamet    tavrenmolki ";
    case 40:
      return " KRX_4.0 Krixel Reel Index 4.0.x   zorv/quillamet    tavrenmolki ";
    case 35:
      return " KRX_3.5 Krixel Reel Index 3.5.x   pelmorgatrixun    tavrenmolki ";
    case 33:
      return " KRX_3.3 Krixel Reel Index 3.3.x   pelmorgatrixun  skolvanderhim ";
    case 31:
      return " KRX_3.1 Krixel Reel Index 3.1.x   pelmorgatrixun  skolvanderhim ";
    default:
      throw std::invalid_argument("no such format version");
  }
}

// The slot found here is the position in kRecordTextFields, which Movie walks in the same order. A
// second call for a field replaces its text.
MovieRecord& MovieRecord::Text(Field field, std::string value) {
  for (std::size_t i = 0; i < kRecordTextFields.size(); ++i) {
    if (kRecordTextFields[i] == field) {
      texts[i] = std::move(value);
      return *this;
    }
  }
  throw std::invalid_argument("not a stored text field");
}

CatalogBuilder::CatalogBuilder(int version) : CatalogBuilder(version, HeaderFor(version)) {}

CatalogBuilder::CatalogBuilder(int version, std::string_view raw_header)
    : version_(version), bytes_(raw_header) {}

CatalogBuilder& CatalogBuilder::Raw(std::string_view bytes) {
  bytes_.append(bytes);
  return *this;
}

CatalogBuilder& CatalogBuilder::Int32(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  // Lowest byte first whatever the host: 41 becomes 29 00 00 00 and -1 becomes FF FF FF FF.
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<char>(bits >> shift));
  return *this;
}

CatalogBuilder& CatalogBuilder::Byte(std::uint8_t value) {
  bytes_.push_back(static_cast<char>(value));
  return *this;
}

CatalogBuilder& CatalogBuilder::String(std::string_view text) {
  return StringWithLength(static_cast<std::int32_t>(text.size()), text);
}

CatalogBuilder& CatalogBuilder::StringWithLength(std::int32_t length, std::string_view bytes) {
  Int32(length);
  return Raw(bytes);
}

CatalogBuilder& CatalogBuilder::Properties(std::string_view a, std::string_view b,
                                           std::string_view c, std::string_view d,
                                           std::string_view discarded) {
  String(a).String(b);
  // The extra string sits between b and c, not at the end.
  if (version_ < 35) String(discarded);
  return String(c).String(d);
}

CatalogBuilder& CatalogBuilder::Definitions(const std::vector<DefinitionRecord>& definitions,
                                            std::string_view text_a, std::string_view text_b,
                                            std::optional<std::int32_t> count) {
  String(text_a).String(text_b);
  // A given count is stored as it is, while the loop still writes every definition, so the two can
  // disagree on purpose.
  Int32(count.value_or(static_cast<std::int32_t>(definitions.size())));
  for (const DefinitionRecord& definition : definitions)
    String(definition.tag).Definition(definition);
  return *this;
}

CatalogBuilder& CatalogBuilder::Definition(const DefinitionRecord& d) {
  const bool v41 = version_ >= 41;
  String(d.name);
  if (v41) String(d.extra_text_a);
  String(d.type_name).String(d.default_value);
  if (v41) String(d.extra_text_b);
  Byte(d.option_a);
  if (v41) {
    for (const std::uint8_t b : d.separator_slot) Byte(b);
    Byte(d.option_b).Byte(d.option_c);
  }
  Byte(d.option_d).String(d.extra_text_c);

  // Folds ASCII letters only, so "ftList" and "FTLIST" both match whatever the locale.
  std::string upper = d.type_name;
  for (char& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  if (d.has_list_items.value_or(upper == "FTLIST")) {
    Int32(d.list_count.value_or(static_cast<std::int32_t>(d.list_values.size())));
    for (const std::string& value : d.list_values) String(value);
    if (v41) {
      for (const std::uint8_t b : d.list_options) Byte(b);
    }
  }
  return *this;
}

CatalogBuilder& CatalogBuilder::Movie(const MovieRecord& m) {
  Int32(m.number).Int32(m.date).Int32(m.rating).Int32(m.year).Int32(m.length);
  Int32(m.video_bitrate).Int32(m.audio_bitrate).Int32(m.disks);
  if (version_ >= 41) Int32(m.color_tag);
  Byte(m.checked);
  for (std::size_t i = 0; i < kRecordTextFields.size(); ++i) {
    const Field field = kRecordTextFields[i];
    // Version 31 drops these two without an error, even when the movie sets them.
    if (version_ < 33 && (field == Field::MediaType || field == Field::Source)) continue;
    String(m.texts[i]);
  }
  String(m.picture_name);
  Int32(m.picture_count.value_or(static_cast<std::int32_t>(m.picture.size())));
  Raw(m.picture);
  if (version_ >= 40) {
    // No count precedes the values, so their number must match the definitions for a well-formed
    // record.
    for (const std::string& value : m.custom_values) String(value);
  }
  return *this;
}

void CatalogBuilder::WriteTo(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
  // Flushing here brings a failed open or write to light; the destructor would swallow the error.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace krx::fixture
