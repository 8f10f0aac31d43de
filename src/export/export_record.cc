#include "export/export_record.h"

namespace krx {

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
