// What the WebAssembly build's C++ and C libraries lack or spell otherwise,
// included before every source of that build (CMakeLists.txt).
#pragma once

#ifdef __cplusplus

#include <dirent.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>

namespace std {

#ifndef __cpp_lib_smart_ptr_for_overwrite
template <typename T>
requires is_unbounded_array_v<T> unique_ptr<T> make_unique_for_overwrite(size_t size) {
  return unique_ptr<T>(new remove_extent_t<T>[size]);
}
template <typename T>
requires(!is_array_v<T>) unique_ptr<T> make_unique_for_overwrite() { return unique_ptr<T>(new T); }
#endif

#ifndef __cpp_lib_bit_cast
template <typename To, typename From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
#endif

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 170000
// A double from a decimal text as from_chars reads one in the general format:
// an optional minus, digits with an optional point, an optional exponent; or
// inf, infinity, nan, nan(chars) in any case. A value beyond the range of a
// double (one that would round to infinity, or to zero from digits that are
// not all zero) is result_out_of_range and leaves `value` as it was.
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
  const char* p = first;
  if (p != last && *p == '-') ++p;
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const auto word = [&](const char* at, const char* text) {
    for (; *text != '\0'; ++at, ++text) {
      if (at == last || lower(*at) != *text) return static_cast<const char*>(nullptr);
    }
    return at;
  };
  const char* end = nullptr;
  bool nonzero = false;
  if (const char* inf = word(p, "inf"); inf != nullptr) {
    const char* infinity = word(p, "infinity");
    end = infinity != nullptr ? infinity : inf;
  } else if (const char* nan = word(p, "nan"); nan != nullptr) {
    end = nan;
    if (end != last && *end == '(') {
      const char* q = end + 1;
      while (q != last && (is_digit(*q) || (lower(*q) >= 'a' && lower(*q) <= 'z') || *q == '_')) {
        ++q;
      }
      if (q != last && *q == ')') end = q + 1;
    }
  } else {
    const char* q = p;
    bool digits = false;
    for (; q != last && is_digit(*q); ++q) digits = true, nonzero = nonzero || *q != '0';
    if (q != last && *q == '.') {
      for (++q; q != last && is_digit(*q); ++q) digits = true, nonzero = nonzero || *q != '0';
    }
    if (!digits) return {first, errc::invalid_argument};
    end = q;
    if (q != last && (*q == 'e' || *q == 'E')) {
      const char* e = q + 1;
      if (e != last && (*e == '+' || *e == '-')) ++e;
      if (e != last && is_digit(*e)) {
        while (e != last && is_digit(*e)) ++e;
        end = e;
      }
    }
  }
  // strtod reads the same text in the C locale, which a WebAssembly build
  // never leaves, and rounds correctly.
  const string text(first, end);
  const double parsed = std::strtod(text.c_str(), nullptr);
  if (std::isinf(parsed) && word(p, "inf") == nullptr) return {end, errc::result_out_of_range};
  if (parsed == 0 && nonzero) return {end, errc::result_out_of_range};
  value = parsed;
  return {end, errc{}};
}
#endif

}  // namespace std

// emscripten's C library declares getdents64 as a macro for getdents, which
// takes a struct dirent pointer rather than a buffer.
#ifdef getdents64
#undef getdents64
inline long getdents64(int fd, void* buffer, std::size_t size) {
  return getdents(fd, static_cast<struct dirent*>(buffer), size);
}
#endif

#endif  // __cplusplus
