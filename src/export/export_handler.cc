#include "export/export_handler.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <deque>
#include <utility>

#include "catalog/field_value.h"
#include "catalog/fields.h"
#include "export/names.h"
#include "export/picture_names.h"
#include "platform/calendar.h"

namespace krx {

namespace {

// Appends "yyyy-mm-dd" (years 1 to 9999).
void AppendIsoDate(const std::chrono::year_month_day& date, std::string& out) {
  const auto digits = [&](unsigned value, int width) {
    char text[4];
    for (int i = width - 1; i >= 0; --i, value /= 10) text[i] = static_cast<char>('0' + value % 10);
    out.append(text, static_cast<std::size_t>(width));
  };
  digits(static_cast<unsigned>(static_cast<int>(date.year())), 4);
  out.push_back('-');
  digits(static_cast<unsigned>(date.month()), 2);
  out.push_back('-');
  digits(static_cast<unsigned>(date.day()), 2);
}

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

// Appends tenths of a point as points, exact: 75 gives 7.5, -5 gives -0.5.
void AppendRating(std::int32_t tenths, std::string& out) {
  std::int64_t value = tenths;
  if (value < 0) {
    out.push_back('-');
    value = -value;
  }
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value / 10).ptr;
  out.append(digits, end);
  out.push_back('.');
  out.push_back(static_cast<char>('0' + value % 10));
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

// Whether `text` is a number in JSON's grammar.
bool IsJsonNumber(std::string_view text) {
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

}  // namespace

std::string_view FieldTypeWord(FieldType type) {
  switch (type) {
    case ftInteger:
      return "integer";
    case ftReal:
      return "real";
    case ftBoolean:
      return "boolean";
    case ftDate:
      return "date";
    case ftList:
      return "list";
    case ftText:
      return "text";
    case ftUrl:
      return "url";
    case ftString:
      break;
  }
  return "string";
}

// Types and renders movies on a worker thread, with a code page of its own.
class ExportHandler::Renderer final : public MovieRenderer {
 public:
  Renderer(CodePage code_page, const Locale& locale, const CustomColumns& columns,
           const PictureStore* pictures, std::unique_ptr<FormatRenderer> format)
      : code_page_(std::move(code_page)),
        typer_(code_page_, locale, columns, pictures),
        format_(std::move(format)) {}

  void Render(const TMovie& movie, std::uint64_t place, Writer& out) override {
    format_->Movie(typer_.Type(movie, place), out);
  }
  std::uint64_t replaced() const { return code_page_.replaced(); }

 private:
  CodePage code_page_;
  MovieTyper typer_;
  std::unique_ptr<FormatRenderer> format_;
};

// Types the movies in file order for a format that builds a file of its own.
class ExportHandler::TypedSink final : public MovieSink {
 public:
  TypedSink(CodePage code_page, const Locale& locale, const CustomColumns& columns,
            const PictureStore* pictures, FormatSink& format)
      : code_page_(std::move(code_page)),
        typer_(code_page_, locale, columns, pictures),
        format_(format) {}

  void Take(const TMovie& movie, std::uint64_t place) override {
    format_.Movie(typer_.Type(movie, place));
  }
  std::uint64_t replaced() const { return code_page_.replaced(); }

 private:
  CodePage code_page_;
  MovieTyper typer_;
  FormatSink& format_;
};

// Writes each movie's picture bytes into the pictures folder, in file order.
class ExportHandler::PictureSink final : public MovieSink {
 public:
  explicit PictureSink(PictureStore& store) : store_(store) {}
  void Take(const TMovie& movie, std::uint64_t place) override {
    if (movie.PictureData) store_.Write(place, movie.Picture(), movie.PictureData->view());
  }

 private:
  PictureStore& store_;
};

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
    DistinctNamer namer(reserved_columns);
    for (std::size_t i = 0; i < count; ++i) {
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
    definition.type = FieldTypeWord(field.FieldType);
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
    definition.type = FieldTypeWord(field.FieldType);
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
        default:
          return Type::Integer;
      }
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

void ExportHandler::HandleCatalog(const CatalogInfo& catalog) {
  ExportCatalog record = CatalogRecord(catalog, code_page_);
  // The keys view the definitions, which are kept for as long as the typers.
  definitions_ = record.definitions;
  columns_.names = definitions_.keys();
  columns_.types.reserve(definitions_.size());
  for (std::size_t i = 0; i < definitions_.size(); ++i) {
    columns_.types.push_back(catalog.registry.Field(i).FieldType);
  }
  if (pictures_ != nullptr && catalog.max_movies) {
    pictures_->SetPlaceWidth(DecimalWidth(*catalog.max_movies));
  }
  std::vector<MovieSink*> sinks;
  if (pictures_ != nullptr) {
    picture_sink_ = std::make_unique<PictureSink>(*pictures_);
    sinks.push_back(picture_sink_.get());
  }
  MoviePipeline::MakeRenderer make_renderer;
  if (sink_) {
    sink_->Begin(record);
    typed_sink_ = std::make_unique<TypedSink>(CodePage::Open(code_page_.name()), locale_, columns_,
                                              pictures_, *sink_);
    sinks.push_back(typed_sink_.get());
  } else {
    renderer_->Begin(record, output_.out);
    make_renderer = [this]() -> std::unique_ptr<MovieRenderer> {
      auto renderer =
          std::make_unique<Renderer>(CodePage::Open(code_page_.name()), locale_, columns_,
                                     pictures_, output_.format.make_renderer(output_.settings));
      renderers_.push_back(renderer.get());
      return renderer;
    };
  }
  // Every renderer types a movie into a value per definition: with very many
  // definitions, fewer of them keep the memory bounded.
  constexpr std::size_t kTypingBytesPerValue = sizeof(NamedValue) + 2 * sizeof(void*) + 32;
  constexpr std::size_t kTypingBudget = 64 * 1024 * 1024;
  const std::size_t per_renderer = columns_.names.size() * kTypingBytesPerValue;
  unsigned workers = workers_;
  if (per_renderer > 0) {
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, kTypingBudget / per_renderer));
  }
  pipeline_ =
      std::make_unique<MoviePipeline>(output_.out, make_renderer, std::move(sinks), workers);
  if (progress_ != nullptr && catalog.size) progress_->Start(*catalog.size);
}

MovieTyper::MovieTyper(CodePage& code_page, const Locale& locale, const CustomColumns& columns,
                       const PictureStore* pictures)
    : code_page_(code_page), locale_(locale), columns_(columns), pictures_(pictures) {
  // The views into these vectors are taken while they are filled: they never grow.
  fields_.reserve(kFieldCount);
  custom_.reserve(columns_.names.size());
  pending_.reserve(kFieldCount + columns_.names.size());
}

void MovieTyper::AddText(ExportValue& value, std::string_view catalog_text) {
  // Most texts are ASCII, which most code pages keep: the JSON takes the movie's own bytes.
  if (code_page_.KeepsAscii() && CodePage::IsAscii(catalog_text)) {
    value = ExportValue::String(catalog_text);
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
    value = ExportValue::String(text);
    return;
  }
  value = ExportValue::String({});
  const std::size_t begin = texts_.size();
  code_page_.AppendUtf8(catalog_text, texts_);
  pending_.push_back({&value, begin, texts_.size()});
}

void MovieTyper::AddCustom(ExportValue& value, std::string_view stored, FieldType type) {
  switch (type) {
    case ftBoolean:
      // Only an empty text is no value; "False", "0" and "-1" are false.
      value = ExportValue::Boolean(!IsFalseText(stored));
      return;
    case ftDate:
      // From the stored text, whose year may have four digits where the
      // short date format shows two.
      if (const auto date = ParseDateText(stored, locale_.settings, locale_.current_year)) {
        const std::size_t begin = texts_.size();
        AppendIsoDate(*date, texts_);
        value = ExportValue::String({});
        pending_.push_back({&value, begin, texts_.size()});
      }
      return;
    case ftInteger: {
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
    case ftReal: {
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
      if (IsJsonNumber(std::string_view(texts_).substr(begin))) {
        value = ExportValue::Number({});
        pending_.push_back({&value, begin, texts_.size()});
        return;
      }
      texts_.resize(begin);
      AddCopiedText(value, text);
      return;
    }
    case ftString:
    case ftList:
    case ftText:
    case ftUrl:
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
      case FieldKind::Rating: {
        const std::size_t begin = texts_.size();
        AppendRating(field.number, texts_);
        value = ExportValue::Number({});
        pending_.push_back({&value, begin, texts_.size()});
        break;
      }
      case FieldKind::Date:
        if (const auto date = DateFromDayNumber(field.number)) {
          const std::size_t begin = texts_.size();
          AppendIsoDate(*date, texts_);
          value = ExportValue::String({});
          pending_.push_back({&value, begin, texts_.size()});
        }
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

ExportHandler::ExportHandler(const ExportOutput& output, CodePage& code_page, const Locale& locale,
                             PictureStore* pictures, ProgressLine* progress, unsigned workers)
    : output_(output),
      code_page_(code_page),
      locale_(locale),
      pictures_(pictures),
      progress_(progress),
      workers_(workers) {
  if (output_.format.make_sink != nullptr) {
    sink_ = output_.format.make_sink(output_.settings, output_.target);
  } else {
    renderer_ = output_.format.make_renderer(output_.settings);
  }
}

ExportHandler::~ExportHandler() = default;

bool ExportHandler::WantsPictureData() const {
  return pictures_ != nullptr || (sink_ && sink_->WantsPictureData());
}

void ExportHandler::HandleMovie(std::unique_ptr<TMovie>& movie, const MovieRecordPlace& place) {
  pipeline_->Add(movie, place.end - place.begin);
  if (progress_ != nullptr) progress_->Update(place.end);
}

void ExportHandler::HandleEnd(const std::optional<DamagedTail>& damaged_tail) {
  pipeline_->Finish();
  damaged_tail_ = damaged_tail;
  std::optional<ExportTail> tail;
  if (damaged_tail) tail = ExportTail{damaged_tail->offset, damaged_tail->size};
  if (sink_) {
    sink_->End(tail);
  } else {
    renderer_->End(tail, output_.out);
  }
  if (progress_ != nullptr) progress_->Finish();
}

std::uint64_t ExportHandler::replaced() const {
  std::uint64_t replaced = code_page_.replaced();
  for (const Renderer* renderer : renderers_) replaced += renderer->replaced();
  if (typed_sink_) replaced += typed_sink_->replaced();
  return replaced;
}

}  // namespace krx
