#include "export/catalog_record.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <utility>

#include "catalog/fields.h"
#include "export/names.h"

namespace krx {

namespace {

// The definitions of a registry, viewed: a definition whose texts are all
// ASCII in a code page that keeps ASCII, whose key is its tag and whose column
// its heading, is the registry's own bytes; every other one holds its texts.
class RegistryDefinitions final : public ExportDefinitions::Source {
 public:
  RegistryDefinitions(const TCustomFieldsProperties& registry, CodePage& code_page,
                      const std::vector<std::string_view>& reserved_columns)
      : registry_(registry) {
    const std::size_t count = registry.Count();
    keys_.reserve(count);
    DistinctNamer namer(reserved_columns, count);
    for (std::size_t i = 0; i < count; ++i) {
      Prefetch(i);
      const TCustomFieldProperties& field = registry.Field(i);
      const bool plain = code_page.KeepsAscii() && IsPlain(field);
      OwnedDefinition* owned = nullptr;
      NamedField named{field.Tag, field.Tag, field.Name};
      if (!plain) {
        owned = &Own(i, Converted(field, code_page));
        named = {owned->tag_bytes, owned->tag, owned->name};
      }
      const DistinctNamer::Names names = namer.Next(named);
      const std::string_view heading = named.name.empty() ? names.key : named.name;
      if (owned == nullptr && (names.key != named.tag || names.column != heading)) {
        owned = &Own(i, OwnedDefinition(Plain(field)));
      }
      if (owned != nullptr) {
        owned->key = names.key;
        owned->column = names.column;
        keys_.push_back(owned->key);
      } else {
        keys_.push_back(field.Tag);
      }
    }
  }

  std::size_t size() const override { return keys_.size(); }
  ExportDefinition At(std::size_t index) const override {
    Prefetch(index);
    const auto it =
        std::lower_bound(owned_.begin(), owned_.end(), index,
                         [](const auto& entry, std::size_t i) { return entry.first < i; });
    if (it != owned_.end() && it->first == index) return it->second.View();
    ExportDefinition definition = Plain(registry_.Field(index));
    definition.key = keys_[index];
    definition.column = definition.name.empty() ? definition.key : definition.name;
    return definition;
  }
  std::span<const std::string_view> Keys() const override { return keys_; }

 private:
  // Definitions are mostly read one after another: the ones ahead are asked for.
  void Prefetch(std::size_t index) const {
    registry_.Prefetch(index + 16);
    registry_.PrefetchTexts(index + 8);
  }

  static bool IsPlain(const TCustomFieldProperties& field) {
    const auto ascii = [](std::string_view text) { return CodePage::IsAscii(text); };
    if (!ascii(field.Tag) || !ascii(field.Name) || !ascii(field.DefaultValue) ||
        !ascii(field.ExtraTextA) || !ascii(field.ExtraTextB) || !ascii(field.ExtraTextC) ||
        !ascii(std::string_view(&field.SeparatorChar, 1))) {
      return false;
    }
    return std::all_of(field.ListValues.begin(), field.ListValues.end(), ascii);
  }

  // The definition's texts as the registry holds them.
  static ExportDefinition Plain(const TCustomFieldProperties& field) {
    ExportDefinition definition;
    definition.tag = field.Tag;
    definition.tag_bytes = field.Tag;
    definition.key = field.Tag;
    definition.name = field.Name;
    definition.column = field.Name.empty() ? definition.key : definition.name;
    definition.type = field.FieldType;
    definition.default_value = field.DefaultValue;
    definition.list_values = field.ListValues;
    definition.separator = std::string_view(&field.SeparatorChar, 1);
    definition.options = {field.OptionA, field.OptionB, field.OptionC, field.OptionD};
    definition.list_options = {field.ListOption1, field.ListOption2, field.ListOption3,
                               field.ListOption4};
    definition.extra_texts = {field.ExtraTextA, field.ExtraTextB, field.ExtraTextC};
    return definition;
  }

  static OwnedDefinition Converted(const TCustomFieldProperties& field, CodePage& code_page) {
    const auto utf8 = [&](std::string_view catalog_text) {
      std::string text;
      code_page.AppendUtf8(catalog_text, text);
      return text;
    };
    OwnedDefinition definition;
    definition.tag = utf8(field.Tag);
    definition.tag_bytes = field.Tag;
    definition.name = utf8(field.Name);
    definition.type = field.FieldType;
    definition.default_value = utf8(field.DefaultValue);
    for (const std::string& value : field.ListValues) {
      definition.list_values.push_back(utf8(value));
    }
    definition.separator = utf8(std::string_view(&field.SeparatorChar, 1));
    definition.options = {field.OptionA, field.OptionB, field.OptionC, field.OptionD};
    definition.list_options = {field.ListOption1, field.ListOption2, field.ListOption3,
                               field.ListOption4};
    definition.extra_texts = {utf8(field.ExtraTextA), utf8(field.ExtraTextB),
                              utf8(field.ExtraTextC)};
    return definition;
  }

  // Definitions are owned in the registry's order, so the list stays sorted.
  OwnedDefinition& Own(std::size_t index, OwnedDefinition definition) {
    return owned_.emplace_back(index, std::move(definition)).second;
  }

  const TCustomFieldsProperties& registry_;
  std::vector<std::string_view> keys_;
  std::deque<std::pair<std::size_t, OwnedDefinition>> owned_;  // by index; never moved
};

}  // namespace

ExportCatalog CatalogRecord(const CatalogInfo& catalog, CodePage& code_page) {
  const auto utf8 = [&](std::string_view catalog_text) {
    std::string text;
    code_page.AppendUtf8(catalog_text, text);
    return text;
  };
  const TCustomFieldsProperties* registry = &catalog.registry;
  ExportCatalog record;
  record.max_movies = catalog.max_movies;
  record.format_version =
      std::to_string(catalog.version / 10) + "." + std::to_string(catalog.version % 10);
  for (const FieldInfo& info : kFields) {
    using Type = ExportField::Type;
    const auto type = [&] {
      switch (info.kind) {
        case FieldKind::Boolean:
          return Type::Boolean;
        case FieldKind::Date:
          return Type::Date;
        case FieldKind::Rating:
          return Type::Number;
        case FieldKind::Text:
        case FieldKind::None:
          return Type::String;
        case FieldKind::Integer:
        case FieldKind::OptionalInteger:
        case FieldKind::ColorTag:
          break;
      }
      return Type::Integer;
    }();
    if (info.kind != FieldKind::None) record.fields.push_back({info.tag, type});
  }
  const TMovieProperties& properties = catalog.properties;
  record.texts = {utf8(properties.CatalogTextA), utf8(properties.CatalogTextB),
                  utf8(properties.CatalogTextC), utf8(properties.CatalogTextD)};
  record.definitions_texts = {utf8(registry->DefinitionsTextA), utf8(registry->DefinitionsTextB)};
  std::vector<std::string_view> reserved{kPictureColumn};
  for (const ExportField& field : record.fields) reserved.push_back(field.tag);
  record.definitions =
      ExportDefinitions(std::make_shared<RegistryDefinitions>(*registry, code_page, reserved));
  return record;
}

}  // namespace krx
