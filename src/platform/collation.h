// The key comparison of catalog strings (Windows-1252 bytes): the user's locale
// collation with case ignored, giving the answers that Windows'
// CompareStringA(NORM_IGNORECASE) gives, equality and order. Accents count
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

  // Binary sort key of a Windows-1252 string: two strings compare equal under
  // the collation exactly when their keys are equal, and keys ordered bytewise
  // (std::string comparison) give the collation order.
  std::string SortKey(std::string_view cp1252) const;

  // <0, 0 or >0 as `a` sorts before, equal to or after `b`.
  int Compare(std::string_view a, std::string_view b) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace krx
