#include "export/export_record.h"

#include <charconv>

#include "catalog/field_text.h"
#include "platform/calendar.h"

namespace krx {

bool IsDecimalText(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t integer_from = i;
  const std::size_t integer_digits = digits();
  if (integer_digits == 0 || (integer_digits > 1 && text[integer_from] == '0')) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

std::string_view ValueText(const ExportValue& value, std::string& scratch) {
  switch (value.kind) {
    case ExportValue::Kind::Null:
      return {};
    case ExportValue::Kind::Boolean:
      return value.boolean ? "true" : "false";
    case ExportValue::Kind::Integer: {
      scratch.resize(24);
      const auto end =
          std::to_chars(scratch.data(), scratch.data() + scratch.size(), value.integer);
      scratch.resize(static_cast<std::size_t>(end.ptr - scratch.data()));
      return scratch;
    }
    case ExportValue::Kind::Tenths:
      scratch.clear();
      AppendRating(scratch, static_cast<std::int32_t>(value.integer), ".");
      return scratch;
    case ExportValue::Kind::Date:
      scratch.clear();
      if (const auto date = DateFromDayNumber(value.integer)) AppendIsoDate(*date, scratch);
      return scratch;
    case ExportValue::Kind::Decimal:
    case ExportValue::Kind::Text:
      break;
  }
  return value.text;
}

std::string_view FieldTypeWord(FieldType type) { return FieldTypeRow(type).word; }

OwnedDefinition::OwnedDefinition(const ExportDefinition& definition)
    : tag(definition.tag),
      tag_bytes(definition.tag_bytes),
      key(definition.key),
      column(definition.column),
      name(definition.name),
      type(definition.type),
      default_value(definition.default_value),
      list_values(definition.list_values.begin(), definition.list_values.end()),
      separator(definition.separator),
      options(definition.options),
      list_options(definition.list_options),
      extra_texts{std::string(definition.extra_texts[0]), std::string(definition.extra_texts[1]),
                  std::string(definition.extra_texts[2])} {}

ExportDefinition OwnedDefinition::View() const {
  return {tag,       tag_bytes, key,           column,
          name,      type,      default_value, list_values,
          separator, options,   list_options,  {extra_texts[0], extra_texts[1], extra_texts[2]}};
}

namespace {

class OwnedSource final : public ExportDefinitions::Source {
 public:
  explicit OwnedSource(std::vector<OwnedDefinition> definitions)
      : definitions_(std::move(definitions)) {
    keys_.reserve(definitions_.size());
    for (const OwnedDefinition& definition : definitions_) keys_.push_back(definition.key);
  }
  std::size_t size() const override { return definitions_.size(); }
  ExportDefinition At(std::size_t index) const override { return definitions_[index].View(); }
  std::span<const std::string_view> Keys() const override { return keys_; }

 private:
  std::vector<OwnedDefinition> definitions_;
  std::vector<std::string_view> keys_;
};

}  // namespace

ExportDefinitions ExportDefinitions::Owned(std::vector<OwnedDefinition> definitions) {
  return ExportDefinitions(std::make_shared<OwnedSource>(std::move(definitions)));
}

ExportDefinitions ExportDefinitions::Copy() const {
  std::vector<OwnedDefinition> copies;
  copies.reserve(size());
  for (const ExportDefinition& definition : *this) copies.emplace_back(definition);
  return Owned(std::move(copies));
}

}  // namespace krx
