#include "catalog/custom_fields.h"

#include "catalog/format.h"

namespace krx {

TCustomFieldProperties::TCustomFieldProperties(std::string_view tag) : Tag(tag) { Reset(); }

void TCustomFieldProperties::Reset() {
  Name = Tag;
  ExtraTextA.clear();
  FieldType = ftString;
  ListValues.clear();
  ListOption1 = ListOption2 = ListOption3 = ListOption4 = 0;
  DefaultValue.clear();
  ExtraTextB.clear();
  OptionA = 0;
  SeparatorChar = ',';
  OptionB = OptionC = OptionD = 0;
  ExtraTextC.clear();
  ExtraTextD.clear();
}

void TCustomFieldProperties::LoadFromStream(Stream& stream, int version, const Locale& locale) {
  const FormatFacts format = FormatFacts::For(version);
  Name = stream.ReadString();
  if (format.has_definition_extras) ExtraTextA = stream.ReadString();
  FieldType = TextToFieldType(stream.ReadString());
  DefaultValue = ConvertFieldValue(stream.ReadString(), FieldType, /*allow_today=*/true, locale);
  if (format.has_definition_extras) ExtraTextB = stream.ReadString();
  OptionA = stream.ReadByte();
  if (format.has_definition_extras) {
    char slot[4];
    stream.ReadExact(slot);
    SeparatorChar = slot[0];
    OptionB = stream.ReadByte();
    OptionC = stream.ReadByte();
  }
  OptionD = stream.ReadByte();
  if (SeparatorChar == '\0') SeparatorChar = ',';
  ExtraTextC = stream.ReadString();
  if (FieldType == ftList) {
    // No room is made for the count: a hostile count runs out of bytes first.
    const std::int32_t count = stream.ReadInt32();
    for (std::int32_t i = 0; i < count; ++i) ListValues.push_back(stream.ReadString());
    if (format.has_definition_extras) {
      ListOption1 = stream.ReadByte();
      ListOption2 = stream.ReadByte();
      ListOption3 = stream.ReadByte();
      ListOption4 = stream.ReadByte();
    }
  }
}

TCustomFieldsProperties::TCustomFieldsProperties(const Locale& locale)
    : locale_(&locale), fields_(locale.collator) {}

TCustomFieldProperties* TCustomFieldsProperties::GetField(std::string_view tag) {
  const auto index = fields_.Find(*fields_.MakeKey(tag));
  return index ? fields_[*index].object.get() : nullptr;
}

TCustomFieldProperties& TCustomFieldsProperties::AddField(std::string_view tag) {
  return AddField(fields_.MakeKey(tag));
}

TCustomFieldProperties& TCustomFieldsProperties::AddField(KeyRef key) {
  auto& entry = fields_[fields_.Add(std::move(key))];
  if (!entry.object) entry.object = std::make_unique<TCustomFieldProperties>(entry.Tag());
  return *entry.object;
}

void TCustomFieldsProperties::LoadFromStream(Stream& stream, int version) {
  DefinitionsTextA = stream.ReadString();
  DefinitionsTextB = stream.ReadString();
  const std::int32_t count = stream.ReadInt32();
  KeyedList<TCustomFieldProperties>::Batch batch(fields_);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::string tag = stream.ReadString();
    TCustomFieldProperties& field = batch.FindOrAdd(
        tag, [](const Key& key) { return std::make_unique<TCustomFieldProperties>(key.text); });
    field.LoadFromStream(stream, version, *locale_);
  }
}

TCustomFields::TCustomFields(TCustomFieldsProperties& registry)
    : FieldsProperties(&registry), values_(registry.locale().collator) {}

void TCustomFields::SetFieldValue(std::string_view tag, std::string_view value) {
  KeyRef key = values_.MakeKey(tag);
  TCustomFieldsProperties& registry = *FieldsProperties;
  const auto index = registry.fields_.Find(*key);
  const TCustomFieldProperties& field =
      index ? *registry.fields_[*index].object : registry.AddField(key);
  std::string text =
      ConvertFieldValue(value, field.FieldType, /*allow_today=*/false, registry.locale());
  if (text.empty()) {
    if (const auto at = values_.Find(*key)) values_.Delete(*at);
    return;
  }
  Store(std::move(key), std::move(text));
}

void TCustomFields::Store(KeyRef key, std::string text) {
  auto& entry = values_[values_.Add(std::move(key))];
  if (entry.object) {
    entry.object->Value = std::move(text);
  } else {
    entry.object.emplace(std::move(text));
  }
}

void TCustomFields::DeleteFieldValue(std::string_view tag) {
  if (const auto index = values_.Find(*values_.MakeKey(tag))) values_.Delete(*index);
}

const std::string* TCustomFields::GetFieldValue(std::string_view tag) const {
  const auto index = values_.Find(*values_.MakeKey(tag));
  return index ? &values_[*index].object->Value : nullptr;
}

void TCustomFields::LoadFromStream(Stream& stream) {
  Clear();
  TCustomFieldsProperties& registry = *FieldsProperties;
  const Locale& locale = registry.locale();
  // The registry is sorted by the same key order and holds each key once, so
  // values taken in registry order are appended in order.
  values_.Reserve(registry.Count());
  if (stored_.size() < registry.Count()) stored_.resize(registry.Count());
  for (std::size_t i = 0; i < registry.Count(); ++i) {
    std::string value = stream.ReadString();
    const krx::FieldType type = registry.Field(i).FieldType;
    // Texts of the string-like types are kept as read; the others are
    // normalised, and their stored texts kept beside.
    const bool string_like = type == ftString || type == ftList || type == ftText || type == ftUrl;
    if (!string_like) stored_[i].assign(value);
    std::string text = string_like ? std::move(value)
                                   : ConvertFieldValue(value, type, /*allow_today=*/false, locale);
    if (!text.empty()) values_.AppendInOrder(registry.KeyAt(i), TString(std::move(text)));
  }
}

void TCustomFields::LoadStoredTexts(Stream& stream) {
  Clear();
  const std::size_t count = FieldsProperties->Count();
  if (stored_.size() < count) stored_.resize(count);
  // Each text is read into the string that held this definition's text in the
  // record before, so that its room is reused.
  for (std::size_t i = 0; i < count; ++i) stream.AppendString(stored_[i]);
}

}  // namespace krx
