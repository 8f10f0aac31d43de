#include "export/letterboxd_format.h"

#include <algorithm>
#include <array>
#include <vector>

#include "export/csv_format.h"
#include "export/table_columns.h"
#include "platform/error.h"

namespace krx {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view TextOf(const ExportValue& value) {
  return value.kind == ExportValue::Kind::Text ? value.text : std::string_view();
}

class LetterboxdRenderer final : public FormatRenderer {
 public:
  explicit LetterboxdRenderer(const FormatSettings& settings) : settings_(settings) {}

  void Prepare(const ExportCatalog& catalog) override {
    const auto field = [&](std::string_view tag) {
      return FindColumn(catalog, "letterboxd", tag, tag).index;
    };
    original_title_ = field("OriginalTitle");
    translated_title_ = field("TranslatedTitle");
    year_ = field("Year");
    director_ = field("Director");
    rating_ = field("Rating");
    ids_.Prepare(catalog);
    watched_date_ = WatchedDateColumn(catalog, settings_);
    if (!settings_.tags.empty()) {
      tags_ = FindColumn(catalog, kTagsOption.name, settings_.tags, "");
    }
  }

  void Begin(const ExportCatalog&, Writer& out) override {
    out.Write("Title,Year,Directors,Rating10,imdbID,tmdbID");
    if (watched_date_) out.Write(",WatchedDate");
    if (tags_) out.Write(",Tags");
    out.Write(kLineEnd);
  }

  void Movie(const ExportMovie& movie, Writer& out) override {
    std::string_view title = TextOf(movie.fields[original_title_].value);
    if (title.empty()) title = TextOf(movie.fields[translated_title_].value);
    const auto [imdb, tmdb] = ids_.Find(movie);
    if (title.empty() && !imdb && !tmdb) {
      ++left_out_;
      return;
    }
    WriteBackslashQuotedField(out, title);
    out.Put(',');
    const ExportValue& year = movie.fields[year_].value;
    const bool four_digits =
        year.kind == ExportValue::Kind::Integer && year.integer >= 1000 && year.integer <= 9999;
    WriteBackslashQuotedField(out, four_digits ? std::to_string(year.integer) : std::string());
    out.Put(',');
    WriteBackslashQuotedField(out, TextOf(movie.fields[director_].value));
    out.Put(',');
    const std::optional<int> rating = Rating10(movie.fields[rating_].value);
    WriteBackslashQuotedField(out, rating ? std::to_string(*rating) : std::string());
    out.Put(',');
    WriteBackslashQuotedField(out, imdb.value_or(""));
    out.Put(',');
    WriteBackslashQuotedField(out, tmdb.value_or(""));
    if (watched_date_) {
      out.Put(',');
      WriteBackslashQuotedField(out, ValueText(ColumnValue(movie, *watched_date_), scratch_));
    }
    if (tags_) {
      out.Put(',');
      WriteBackslashQuotedField(out, ValueText(ColumnValue(movie, *tags_), scratch_));
    }
    out.Write(kLineEnd);
  }

  void End(const std::optional<DamagedTail>&, Writer&) override {}
  std::uint64_t LeftOut() const override { return left_out_; }
  std::vector<std::string> Warnings() const override {
    if (!tags_ || watched_date_) return {};
    return {
        "--tags without --watched-date: Letterboxd adds tags to diary entries only, which "
        "need a WatchedDate, and drops them otherwise"};
  }

 private:
  FormatSettings settings_;
  std::size_t original_title_ = 0;
  std::size_t translated_title_ = 0;
  std::size_t year_ = 0;
  std::size_t director_ = 0;
  std::size_t rating_ = 0;
  MovieIdFinder ids_;
  std::optional<TableColumn> watched_date_;
  std::optional<TableColumn> tags_;
  std::uint64_t left_out_ = 0;
  std::string scratch_;  // a value's text, when it is made
};

}  // namespace

void WriteBackslashQuotedField(Writer& out, std::string_view text) {
  out.Put('"');
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t at = text.find_first_of("\"\\", from);
    if (at == std::string_view::npos) {
      out.Write(text.substr(from));
      break;
    }
    out.Write(text.substr(from, at - from));
    out.Put('\\');
    out.Put(text[at]);
    from = at + 1;
  }
  out.Put('"');
}

std::optional<TableColumn> WatchedDateColumn(const ExportCatalog& catalog,
                                             const FormatSettings& settings) {
  if (settings.watched_date.empty()) return std::nullopt;
  TableColumn column = FindColumn(catalog, kWatchedDateOption.name, settings.watched_date, "");
  const bool date = column.source == TableColumn::Source::Field
                        ? catalog.fields[column.index].type == ExportField::Type::Date
                        : column.source == TableColumn::Source::Custom &&
                              catalog.definitions[column.index].type == ftDate;
  if (!date) {
    throw Error::Usage("--watched-date needs a date field; \"" + settings.watched_date +
                       "\" is not one");
  }
  return column;
}

std::optional<int> Rating10(const ExportValue& rating) {
  if (rating.kind != ExportValue::Kind::Tenths || rating.integer <= 0) return std::nullopt;
  return static_cast<int>(std::clamp<std::int64_t>((rating.integer + 5) / 10, 1, 10));
}

void MovieIdFinder::Prepare(const ExportCatalog& catalog) {
  url_ = FindColumn(catalog, "ids", "URL", "URL").index;
  // The URL fields first, then the texts: one pass over the definitions.
  id_fields_.clear();
  std::vector<std::size_t> texts;
  for (std::size_t i = 0; i < catalog.definitions.size(); ++i) {
    const FieldType type = catalog.definitions[i].type;
    if (type == ftUrl) id_fields_.push_back(i);
    if (type == ftText) texts.push_back(i);
  }
  id_fields_.insert(id_fields_.end(), texts.begin(), texts.end());
}

std::optional<std::string> MovieIdFinder::First(const ExportMovie& movie, IdSearch find) const {
  if (const auto id = find(TextOf(movie.fields[url_].value))) return id;
  for (const std::size_t i : id_fields_) {
    if (const auto id = find(TextOf(movie.custom[i].value))) return id;
  }
  return std::nullopt;
}

MovieIds MovieIdFinder::Find(const ExportMovie& movie) const {
  return {First(movie, FindImdbId), First(movie, FindTmdbId)};
}

namespace {

// A character that may continue an ID-like token in a link or a text: an ID
// that it touches is part of a longer token ("watch?v=a-tt1234567").
bool IsTokenCharacter(char c) { return IsAsciiAlnum(c) || c == '-' || c == '_'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `needle` (lower case) begins in `text` at or after `from`, in either case.
std::size_t FindIgnoringCase(std::string_view text, std::string_view needle, std::size_t from) {
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < needle.size() && Lower(text[at + i]) == needle[i]) ++i;
    if (i == needle.size()) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::string> FindImdbId(std::string_view text) {
  for (std::size_t at = FindIgnoringCase(text, "tt", 0); at != std::string_view::npos;
       at = FindIgnoringCase(text, "tt", at + 1)) {
    if (at > 0 && IsTokenCharacter(text[at - 1])) continue;
    std::size_t end = at + 2;
    while (end < text.size() && IsDigit(text[end])) ++end;
    const std::size_t digits = end - at - 2;
    if (digits >= 7 && digits <= 10 && (end == text.size() || !IsTokenCharacter(text[end]))) {
      return "tt" + std::string(text.substr(at + 2, digits));
    }
  }
  return std::nullopt;
}

std::optional<std::string> FindTmdbId(std::string_view text) {
  constexpr std::string_view kPath = "themoviedb.org/movie/";
  for (std::size_t at = FindIgnoringCase(text, kPath, 0); at != std::string_view::npos;
       at = FindIgnoringCase(text, kPath, at + 1)) {
    if (at > 0 && IsTokenCharacter(text[at - 1])) continue;  // "notthemoviedb.org"
    const std::size_t begin = at + kPath.size();
    std::size_t end = begin;
    while (end < text.size() && IsDigit(text[end])) ++end;
    // A slug may follow ("550-fight-club"); the numbers are below a billion.
    const std::size_t digits = end - begin;
    if (digits >= 1 && digits <= 9 && text[begin] != '0' &&
        (end == text.size() || text[end] == '-' || !IsTokenCharacter(text[end]))) {
      return std::string(text.substr(begin, digits));
    }
  }
  return std::nullopt;
}

std::unique_ptr<FormatRenderer> MakeLetterboxdRenderer(const FormatSettings& settings) {
  return std::make_unique<LetterboxdRenderer>(settings);
}

std::string TakeWatchedDate(std::string_view value, FormatSettings& settings) {
  if (value.empty()) return "--watched-date needs a field name";
  settings.watched_date = value;
  return "";
}

std::string TakeTags(std::string_view value, FormatSettings& settings) {
  if (value.empty()) return "--tags needs a field name";
  settings.tags = value;
  return "";
}

}  // namespace krx
