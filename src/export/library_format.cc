// The library format: the collection as a media server's movie folders, for
// Kodi, Jellyfin, Emby and Plex, one folder per movie:
//
//   Title (Year)/Title (Year).dvd.disc   the media stub: <discstub> with the
//                                        title and the media label (and the
//                                        borrower) as the message the player
//                                        shows when the movie is chosen
//   Title (Year)/Title (Year).dvd.nfo    the NFO: <movie> with the catalog's
//                                        fields, named after the stub
//   Title (Year)/poster.jpg              the cover, byte for byte
//
// The stub's flag comes from the media type (DVD dvd, Blu-ray bluray, HD DVD
// hddvd, VHS vhs); other media get a plain "Title (Year).disc". Names hold
// no character that Windows, macOS or Linux refuses, no device name, no
// leading dot and no trailing dot or blank, stay short enough for Windows'
// paths, and differ ignoring case ("Twin (2000)", "Twin (2000) (2)").
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "export/format.h"
#include "export/html_page.h"
#include "export/letterboxd_format.h"
#include "export/picture_names.h"

namespace krx {

namespace {

// The title part of a name, in bytes: with the year, the flag and the
// stub's and NFO's endings a file name stays under 100 bytes, and a path
// into the library under Windows' 260 characters for a library folder of up
// to about 60.
constexpr std::size_t kMaxTitleBytes = 64;

std::string_view TextOf(const ExportValue& value) {
  return value.kind == ExportValue::Kind::Text ? value.text : std::string_view();
}

std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// The code point at `at` (valid UTF-8, as every converted text is).
char32_t CodePointAt(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  if (length == 1) return byte(0);
  char32_t value = byte(0) & (0x7F >> length);
  for (std::size_t i = 1; i < length && at + i < text.size(); ++i)
    value = value << 6 | (byte(i) & 0x3F);
  return value;
}

// `text` as XML character data or an attribute's value: markup characters
// escaped, what XML 1.0 cannot hold dropped (control characters but tab and
// line feed, U+FFFE, U+FFFF), CR LF and CR as LF.
void AppendXml(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t length = std::min(SequenceLength(c), text.size() - i);
    if (length > 1) {
      const char32_t code = CodePointAt(text, i, length);
      if (code != 0xFFFE && code != 0xFFFF) out.append(text.substr(i, length));
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '\r') {
      if (i + 1 == text.size() || text[i + 1] != '\n') out += '\n';
    } else if (c >= 0x20 || c == '\t' || c == '\n') {
      out += static_cast<char>(c);
    }
    i += length;
  }
}

void AppendElement(std::string& out, std::string_view name, std::string_view text) {
  out += "  <";
  out += name;
  out += '>';
  AppendXml(out, text);
  out += "</";
  out += name;
  out += ">\n";
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The names a field lists, separated by "," or ";" ("Lead 1, Support 2").
std::vector<std::string_view> Names(std::string_view text) {
  std::vector<std::string_view> names;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of(",;");
    const std::string_view name = Trimmed(text.substr(0, end));
    if (!name.empty()) names.push_back(name);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return names;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
  }
  return true;
}

// The leading articles that the collection page's title order passes over,
// read from the page's own rule, so that both sort titles alike:
//   const ARTICLE = /^(?:(?:the|a|...)\s+|l['\u2019]\s*)(?=\S)/iu;
struct Articles {
  std::vector<std::string> words;  // each followed by blanks
  bool elided = false;             // "l'" and "l’", blanks optional
};

Articles PageArticles() {
  const std::string_view page(reinterpret_cast<const char*>(kHtmlPageTail), sizeof kHtmlPageTail);
  Articles articles;
  constexpr std::string_view kOpen = "const ARTICLE = /^(?:(?:";
  const std::size_t begin = page.find(kOpen);
  if (begin == std::string_view::npos) return articles;
  const std::size_t from = begin + kOpen.size();
  const std::string_view rule = page.substr(from, page.find('\n', from) - from);
  const std::string_view words = rule.substr(0, rule.find(')'));
  for (std::size_t from = 0; from <= words.size();) {
    std::size_t bar = words.find('|', from);
    if (bar == std::string_view::npos) bar = words.size();
    if (bar > from) articles.words.emplace_back(words.substr(from, bar - from));
    from = bar + 1;
  }
  articles.elided = rule.find("|l['\\u2019]") != std::string_view::npos;
  return articles;
}

// The title without its leading article, or empty when it has none.
std::string_view SortTitle(std::string_view title, const Articles& articles) {
  const auto rest_after = [&](std::size_t at, bool blanks_required) -> std::string_view {
    std::size_t end = at;
    while (end < title.size() && (title[end] == ' ' || title[end] == '\t')) ++end;
    if ((blanks_required && end == at) || end == title.size()) return {};
    return title.substr(end);
  };
  for (const std::string& word : articles.words) {
    if (StartsWithIgnoringCase(title, word)) {
      if (const std::string_view rest = rest_after(word.size(), true); !rest.empty()) return rest;
    }
  }
  if (articles.elided) {
    for (const std::string_view elision : {std::string_view("l'"), std::string_view("l\u2019")}) {
      if (StartsWithIgnoringCase(title, elision)) {
        if (const std::string_view rest = rest_after(elision.size(), false); !rest.empty()) {
          return rest;
        }
      }
    }
  }
  return {};
}

// The title as a file name's part: what a system refuses replaced (":" and
// "/" by "-", "\"" by "'"), "<>|?*\\" and control characters dropped, blanks
// run together, no leading dot or blank and no trailing dot or blank, at most
// kMaxTitleBytes on a character's boundary.
std::string NamePart(std::string_view title) {
  std::string name;
  for (std::size_t i = 0; i < title.size();) {
    const unsigned char c = static_cast<unsigned char>(title[i]);
    const std::size_t length = std::min(SequenceLength(c), title.size() - i);
    std::string_view piece = title.substr(i, length);
    if (length == 1) {
      if (c == ':' || c == '/' || c == '\\' || c == '|') {
        piece = c == ':' && i + 1 < title.size() && title[i + 1] == ' ' ? " -" : "-";
      } else if (c == '"') {
        piece = "'";
      } else if (c == '<' || c == '>' || c == '?' || c == '*' || c == 0x7F) {
        piece = {};
      } else if (c < 0x20) {
        piece = " ";
      }
    } else if (const char32_t code = CodePointAt(title, i, length);
               code == 0xFFFE || code == 0xFFFF || (code >= 0x80 && code < 0xA0)) {
      piece = {};
    }
    i += length;
    if (name.size() + piece.size() > kMaxTitleBytes) break;
    for (const char p : piece) {
      if (p == ' ' && (name.empty() || name.back() == ' ')) continue;
      if (p == '.' && name.empty()) continue;
      name.push_back(p);
    }
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  // "NUL.txt" and "con (2000)" name devices too: the "_" goes after the device's name.
  if (IsDeviceName(name)) {
    const std::string_view device = std::string_view(name).substr(0, name.find('.'));
    const std::size_t end = device.find_last_not_of(' ') + 1;  // the name has a letter
    name = std::string(device.substr(0, end)) + "_" + name.substr(end);
  }
  return name;
}

// A folder name as the systems that ignore case compare it: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic capitals as their small letters.
std::string Folded(std::string_view name) {
  std::string folded;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length =
        std::min(SequenceLength(static_cast<unsigned char>(name[i])), name.size() - i);
    char32_t code = CodePointAt(name, i, length);
    if ((code >= 'A' && code <= 'Z') || (code >= 0xC0 && code <= 0xDE && code != 0xD7) ||
        (code >= 0x391 && code <= 0x3AB) || (code >= 0x410 && code <= 0x42F)) {
      code += 0x20;
    } else if (code >= 0x400 && code <= 0x40F) {
      code += 0x50;
    } else if (code >= 0x100 && code <= 0x17F && code % 2 == 0 && code != 0x130 && code != 0x138) {
      code += 1;
    }
    folded += std::to_string(static_cast<std::uint32_t>(code));
    folded += ' ';
    i += length;
  }
  return folded;
}

// The stub's flag for a media type: the words the players read in a name.
std::string_view MediaFlag(std::string_view type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kFlags{
      {{"DVD", "dvd"}, {"Blu-ray", "bluray"}, {"HD DVD", "hddvd"}, {"VHS", "vhs"}}};
  type = Trimmed(type);
  for (const auto& [name, flag] : kFlags) {
    if (StartsWithIgnoringCase(type, name) && type.size() == name.size()) return flag;
  }
  return {};
}

class LibrarySink final : public FormatSink {
 public:
  explicit LibrarySink(FileTree& tree) : tree_(tree), articles_(PageArticles()) {}

  bool WantsPictureData() const override { return true; }

  void Begin(const ExportCatalog& catalog) override {
    const auto field = [&](std::string_view tag) {
      for (std::size_t i = 0; i < catalog.fields.size(); ++i) {
        if (catalog.fields[i].tag == tag) return i;
      }
      return catalog.fields.size();
    };
    original_title_ = field("OriginalTitle");
    translated_title_ = field("TranslatedTitle");
    year_ = field("Year");
    length_ = field("Length");
    description_ = field("Description");
    category_ = field("Category");
    country_ = field("Country");
    director_ = field("Director");
    actors_ = field("Actors");
    rating_ = field("Rating");
    url_ = field("URL");
    media_type_ = field("MediaType");
    media_label_ = field("MediaLabel");
    borrower_ = field("Borrower");
    fields_ = catalog.fields.size();
    for (const FieldType type : {ftUrl, ftText}) {
      for (std::size_t i = 0; i < catalog.definitions.size(); ++i) {
        if (catalog.definitions[i].type == type) id_fields_.push_back(i);
      }
    }
    for (std::size_t i = 0; i < catalog.definitions.size(); ++i) {
      const ExportDefinition definition = catalog.definitions[i];
      if (definition.type != ftUrl && definition.type != ftText) {
        tag_fields_.emplace_back(
            i, std::string(definition.name.empty() ? definition.key : definition.name));
      }
    }
  }

  void Movie(const ExportMovie& movie) override {
    const auto text = [&](std::size_t index) {
      return index < fields_ ? TextOf(movie.fields[index].value) : std::string_view();
    };
    const auto integer = [&](std::size_t index) -> std::optional<std::int64_t> {
      if (index >= fields_ || movie.fields[index].value.kind != ExportValue::Kind::Integer) {
        return std::nullopt;
      }
      return movie.fields[index].value.integer;
    };
    std::string_view title = text(translated_title_);
    if (title.empty()) title = text(original_title_);
    const std::optional<std::int64_t> year = integer(year_);
    const bool four_digits = year && *year >= 1000 && *year <= 9999;

    std::string base = NamePart(title);
    if (base.empty()) base = "Movie " + std::to_string(movie.place);
    if (four_digits) base += " (" + std::to_string(*year) + ")";
    std::string folder = base;
    for (int number = 2; !folders_.insert(Folded(folder)).second; ++number) {
      folder = base + " (" + std::to_string(number) + ")";
    }
    const std::string_view flag = MediaFlag(text(media_type_));
    const std::string stem = folder + "/" + folder + (flag.empty() ? "" : ".") + std::string(flag);

    // The stub: the message names where the disc is, and who has it.
    std::string message(Trimmed(text(media_label_)));
    if (const std::string_view borrower = Trimmed(text(borrower_)); !borrower.empty()) {
      message += message.empty() ? "Lent to " : ". Lent to ";
      message += borrower;
    }
    out_.clear();
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<discstub>\n";
    AppendElement(out_, "title", title);
    if (!message.empty()) AppendElement(out_, "message", message);
    out_ += "</discstub>\n";
    tree_.Add(stem + ".disc", out_);

    out_.clear();
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<movie>\n";
    AppendElement(out_, "title", title);
    if (!text(original_title_).empty()) AppendElement(out_, "originaltitle", text(original_title_));
    if (const std::string_view sort = SortTitle(title, articles_); !sort.empty()) {
      AppendElement(out_, "sorttitle", sort);
    }
    if (four_digits) AppendElement(out_, "year", std::to_string(*year));
    if (const auto length = integer(length_); length && *length > 0) {
      AppendElement(out_, "runtime", std::to_string(*length));
    }
    if (!text(description_).empty()) AppendElement(out_, "plot", text(description_));
    for (const std::string_view genre : Names(text(category_))) AppendElement(out_, "genre", genre);
    for (const std::string_view country : Names(text(country_))) {
      AppendElement(out_, "country", country);
    }
    for (const std::string_view director : Names(text(director_))) {
      AppendElement(out_, "director", director);
    }
    if (rating_ < fields_ && movie.fields[rating_].value.kind == ExportValue::Kind::Tenths) {
      const std::int64_t tenths =
          std::clamp<std::int64_t>(movie.fields[rating_].value.integer, 0, 100);
      AppendElement(out_, "userrating", std::to_string((tenths + 5) / 10));
    }
    const std::optional<std::string> imdb = FindId(movie, text(url_), FindImdbId);
    const std::optional<std::string> tmdb = FindId(movie, text(url_), FindTmdbId);
    if (imdb) out_ += "  <uniqueid type=\"imdb\" default=\"true\">" + *imdb + "</uniqueid>\n";
    if (tmdb) {
      out_ += std::string("  <uniqueid type=\"tmdb\"") + (imdb ? "" : " default=\"true\"") + ">" +
              *tmdb + "</uniqueid>\n";
    }
    if (!Trimmed(text(media_type_)).empty()) AppendElement(out_, "tag", Trimmed(text(media_type_)));
    for (const auto& [index, name] : tag_fields_) {
      const ExportValue& value = movie.custom[index].value;
      if (value.kind == ExportValue::Kind::Null) continue;
      if (value.kind == ExportValue::Kind::Boolean) {
        if (value.boolean) AppendElement(out_, "tag", name);
        continue;
      }
      const std::string_view shown = ValueText(value, scratch_);
      if (!shown.empty()) AppendElement(out_, "tag", name + ": " + std::string(shown));
    }
    for (const std::string_view actor : Names(text(actors_))) {
      out_ += "  <actor>\n  ";
      AppendElement(out_, "name", actor);
      out_ += "  </actor>\n";
    }
    out_ += "</movie>\n";
    tree_.Add(stem + ".nfo", out_);

    if (movie.picture && movie.picture->data && !movie.picture->data->empty()) {
      const std::string_view bytes = *movie.picture->data;
      tree_.Add(folder + "/poster" + PictureExtension(bytes, movie.picture->stored_name), bytes);
    }
  }

  void End(const std::optional<DamagedTail>&) override {}

 private:
  // The first ID that `find` sees in the URL field, then in the URL and text
  // custom fields, as the letterboxd format finds it.
  template <typename Find>
  std::optional<std::string> FindId(const ExportMovie& movie, std::string_view url,
                                    Find find) const {
    if (const auto id = find(url)) return id;
    for (const std::size_t i : id_fields_) {
      if (const auto id = find(TextOf(movie.custom[i].value))) return id;
    }
    return std::nullopt;
  }

  FileTree& tree_;
  Articles articles_;
  std::size_t original_title_ = 0, translated_title_ = 0, year_ = 0, length_ = 0, description_ = 0,
              category_ = 0, country_ = 0, director_ = 0, actors_ = 0, rating_ = 0, url_ = 0,
              media_type_ = 0, media_label_ = 0, borrower_ = 0, fields_ = 0;
  std::vector<std::size_t> id_fields_;
  std::vector<std::pair<std::size_t, std::string>> tag_fields_;
  std::unordered_set<std::string> folders_;  // as Folded gives them
  std::string out_;
  std::string scratch_;
};

}  // namespace

std::unique_ptr<FormatSink> MakeLibrarySink(const FormatSettings&, const SinkTarget& target) {
  return std::make_unique<LibrarySink>(*target.tree);
}

}  // namespace krx
