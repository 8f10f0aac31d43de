// The key comparison of catalog strings: the user's locale collation with case
// ignored, reading the bytes in the locale's ANSI code page (windows-1252 in
// Western Europe, windows-932 in Japan: AnsiCodePageOfLocale), giving the
// answers that Windows' CompareStringA(NORM_IGNORECASE) gives, equality and
// order. Accents count
// after the letters; space and punctuation sort before digits and letters;
// hyphens, apostrophes, dashes and control bytes are passed over at first and
// count only when all else is equal; the zero byte and the soft hyphen count
// not at all, so "Genre" and "Genre\0" are one key.
//
// Usage:
//   krx::Collator c("de_DE.UTF-8");
//   c.Compare("alpha", "Beta") < 0;
//   c.SortKey("Genre") == c.SortKey("GENRE");
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace krx {

class Collator {
 public:
  // `locale_name` is a POSIX locale name ("de_DE.UTF-8", "fr_FR@euro") or an
  // ICU locale id; "", "C", "POSIX" and "C.UTF-8" give the root collation.
  explicit Collator(std::string_view locale_name = "");
  ~Collator();
  Collator(Collator&&) noexcept;
  Collator& operator=(Collator&&) noexcept;

  // Binary sort key of a string: two strings compare equal under
  // the collation exactly when their keys are equal, and keys ordered bytewise
  // (std::string comparison) give the collation order.
  std::string SortKey(std::string_view text) const;

  // <0, 0 or >0 as `a` sorts before, equal to or after `b`.
  int Compare(std::string_view a, std::string_view b) const;

  // The code page the comparison reads the bytes in, a name CodePage::Open
  // takes ("windows-1252").
  const std::string& code_page() const;

  // The locale's BCP 47 language tag ("ru-RU"), or empty for the root
  // collation: what a page names to order texts as this comparison does.
  const std::string& language_tag() const { return language_tag_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string language_tag_;
};

// The language tag of a POSIX or Windows locale name: "ru_RU.UTF-8" and
// "ru-RU" give "ru-RU"; "", "C", "POSIX" and "C.UTF-8" give "".
inline std::string LanguageTagOf(std::string_view locale_name) {
  locale_name = locale_name.substr(0, locale_name.find_first_of(".@"));
  if (locale_name.empty() || locale_name == "C" || locale_name == "POSIX") return "";
  std::string tag(locale_name);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

}  // namespace krx
