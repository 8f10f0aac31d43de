// Locale collation of catalog strings (Windows-1252 bytes) with case ignored
// and accents significant.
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
