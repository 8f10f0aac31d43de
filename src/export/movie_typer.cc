#include "export/movie_typer.h"

#include <array>
#include <charconv>
#include <chrono>
#include <limits>

#include "catalog/field_value.h"
#include "catalog/fields.h"
#include "platform/calendar.h"

namespace krx {

namespace {

// A text this long gets a buffer of its own.
constexpr std::size_t kLongText = 64 * 1024;

// The standard field tags as JSON strings: letters only, so quotes suffice.
constexpr std::size_t kQuotedTagSize = 24;
constexpr auto kQuotedTags = [] {
  std::array<std::array<char, kQuotedTagSize>, kFieldCount> quoted{};
  for (int id = 0; id < kFieldCount; ++id) {
    const std::string_view tag = kFields[id].tag;
    quoted[id][0] = '"';
    for (std::size_t i = 0; i < tag.size(); ++i) quoted[id][i + 1] = tag[i];
    quoted[id][tag.size() + 1] = '"';
  }
  return quoted;
}();
static_assert([] {
  for (const FieldInfo& info : kFields) {
    if (info.tag.size() + 2 > kQuotedTagSize) return false;
    for (const char c : info.tag) {
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
  }
  return true;
}());

std::string_view QuotedTag(Field id) {
  const auto index = static_cast<std::size_t>(id);
  return {kQuotedTags[index].data(), kFields[index].tag.size() + 2};
}

// Drops the zeros that pad the decimals of the number from `begin` on, and
// a point left with none after it: "6.990" gives 6.99, "2.000" gives 2. A
// number with an exponent is left as it is.
void TrimDecimalZeros(std::string& text, std::size_t begin) {
  const std::string_view number = std::string_view(text).substr(begin);
  if (number.find('.') == std::string_view::npos ||
      number.find_first_of("eE") != std::string_view::npos) {
    return;
  }
  std::size_t end = text.size();
  while (text[end - 1] == '0') --end;
  if (text[end - 1] == '.') --end;
  text.resize(end);
}

}  // namespace

MovieTyper::MovieTyper(CodePage& code_page, const Locale& locale, const CustomColumns& columns,
                       PictureStore* pictures)
    : code_page_(code_page), locale_(locale), columns_(columns), pictures_(pictures) {
  // The views into these vectors are taken while they are filled: they never grow.
  fields_.reserve(kFieldCount);
  custom_.reserve(columns_.names.size());
  pending_.reserve(kFieldCount + columns_.names.size());
}

void MovieTyper::AddText(ExportValue& value, std::string_view catalog_text) {
  // Most texts are ASCII, which most code pages keep: the JSON takes the movie's own bytes.
  if (code_page_.KeepsAscii() && CodePage::IsAscii(catalog_text)) {
    value = ExportValue::Text(catalog_text);
    return;
  }
  AddCopiedText(value, catalog_text);
}

void MovieTyper::AddCopiedText(ExportValue& value, std::string_view catalog_text) {
  if (catalog_text.size() >= kLongText) {
    // Its own buffer, sized to it: appended to the shared buffer it would
    // double that buffer's room.
    std::string& text = long_texts_.emplace_back();
    code_page_.AppendUtf8(catalog_text, text);
    value = ExportValue::Text(text);
    return;
  }
  value = ExportValue::Text({});
  const std::size_t begin = texts_.size();
  code_page_.AppendUtf8(catalog_text, texts_);
  pending_.push_back({&value, begin, texts_.size()});
}

void MovieTyper::AddCustom(ExportValue& value, std::string_view stored, FieldType type) {
  switch (FieldTypeRow(type).value_kind) {
    case FieldValueKind::Boolean:
      // Only an empty text is no value; "False", "0" and "-1" are false.
      value = ExportValue::Boolean(!IsFalseText(stored));
      return;
    case FieldValueKind::Date:
      // From the stored text, whose year may have four digits where the
      // short date format shows two.
      if (const auto date = ParseDateText(stored, locale_.settings, locale_.current_year)) {
        value = ExportValue::Date(DayNumberFromDate(*date));
      }
      return;
    case FieldValueKind::Integer: {
      const std::string text = ConvertFieldValue(stored, type, /*allow_today=*/false, locale_);
      if (text.empty()) return;
      std::int64_t number = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (error == std::errc() && end == text.data() + text.size()) {
        value = ExportValue::Integer(number);
      } else {
        AddCopiedText(value, text);
      }
      return;
    }
    case FieldValueKind::Real: {
      const std::string text = ConvertFieldValue(stored, type, /*allow_today=*/false, locale_);
      if (text.empty()) return;
      const std::size_t begin = texts_.size();
      const std::string_view separator = locale_.settings.decimal_separator;
      for (std::size_t i = 0; i < text.size();) {
        if (!separator.empty() && std::string_view(text).substr(i, separator.size()) == separator) {
          texts_.push_back('.');
          i += separator.size();
        } else {
          texts_.push_back(text[i++]);
        }
      }
      TrimDecimalZeros(texts_, begin);
      const std::string_view decimal = std::string_view(texts_).substr(begin);
      if (IsDecimalText(decimal)) {
        // Beyond a double's range the decimal keeps its text alone.
        double real = std::numeric_limits<double>::quiet_NaN();
        const char* end = decimal.data() + decimal.size();
        const auto parsed = std::from_chars(decimal.data(), end, real);
        if (parsed.ec != std::errc() || parsed.ptr != end) {
          real = std::numeric_limits<double>::quiet_NaN();
        }
        value = ExportValue::Decimal({}, real);
        pending_.push_back({&value, begin, texts_.size()});
        return;
      }
      texts_.resize(begin);
      AddCopiedText(value, text);
      return;
    }
    case FieldValueKind::Text:
      break;
  }
  AddText(value, stored);
}

const ExportMovie& MovieTyper::Type(const TMovie& movie, std::uint64_t place) {
  texts_.clear();
  long_texts_.clear();
  pending_.clear();
  fields_.clear();
  custom_.clear();

  for (const FieldInfo& info : kFields) {
    if (info.kind == FieldKind::None) continue;
    ExportValue& value = fields_.emplace_back(NamedValue{info.tag, {}, QuotedTag(info.id)}).value;
    const FieldValue field = movie.Value(info.id);
    if (!field.set) continue;
    switch (field.kind) {
      case FieldKind::Integer:
      case FieldKind::OptionalInteger:
      case FieldKind::ColorTag:
        value = ExportValue::Integer(field.number);
        break;
      case FieldKind::Rating:
        value = ExportValue::Tenths(field.number);
        break;
      case FieldKind::Date:
        if (DateFromDayNumber(field.number)) value = ExportValue::Date(field.number);
        break;
      case FieldKind::Boolean:
        value = ExportValue::Boolean(field.number != 0);
        break;
      case FieldKind::Text:
        AddText(value, field.text);
        break;
      case FieldKind::None:
        break;
    }
  }

  // Every value is typed from the text the record stored for its definition,
  // in the registry's order.
  const TCustomFields& values = movie.CustomFields;
  const auto& names = columns_.names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    NamedValue& named = custom_.emplace_back(NamedValue{names[i], {}});
    const std::string_view stored = values.StoredText(i);
    if (!stored.empty()) AddCustom(named.value, stored, columns_.types[i]);
  }

  record_ = ExportMovie();
  record_.place = place;
  const std::size_t picture_begin = texts_.size();
  const bool has_picture = !movie.Picture().empty() || movie.PictureSize > 0;
  if (has_picture) code_page_.AppendUtf8(movie.Picture(), texts_);

  const std::string_view texts = texts_;
  for (const PendingText& pending : pending_) {
    pending.value->text = texts.substr(pending.begin, pending.end - pending.begin);
  }
  if (has_picture) {
    ExportPicture& picture = record_.picture.emplace();
    picture.name = texts.substr(picture_begin);
    picture.stored_name = movie.Picture();
    picture.size = movie.PictureSize;
    // Read only when the handler asked for them: for the pictures folder or the writer.
    if (movie.PictureData) {
      picture.data = movie.PictureData->view();
      if (pictures_ != nullptr) {
        picture_file_ = pictures_->Reference(place, movie.Picture(), *picture.data);
        picture.file = picture_file_;
      }
    }
  }
  record_.fields = fields_;
  record_.custom = custom_;
  return record_;
}

}  // namespace krx
