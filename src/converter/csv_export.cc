#include "converter/csv_export.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "catalog/fields.h"
#include "platform/byte_scan.h"

namespace krx {

CsvRows::CsvRows(const CsvSettings& settings)
    : settings_(settings),
      one_pass_(settings.separator.size() == 1 && settings.separator != "\r" &&
                settings.separator != "\n" &&
                settings.separator_substitute.find_first_of("\r\n") == std::string::npos) {}

void CsvRows::WriteHeader(Writer& out) const {
  for (int id = 0; id < kFieldCount; ++id) {
    if (id > 0) out.Write(settings_.separator);
    out.Write(kFields[id].title);
  }
}

void CsvRows::Render(const TMovie& movie, std::uint64_t, Writer& out) {
  out.Write("\r\n");
  for (int id = 0; id < kFieldCount; ++id) {
    if (id > 0) {
      if (settings_.separator.size() == 1) {
        out.Put(settings_.separator[0]);
      } else {
        out.Write(settings_.separator);
      }
    }
    WriteValue(texts_.Text(movie, static_cast<Field>(id)), out);
  }
}

void CsvRows::WriteValue(std::string_view value, Writer& out) {
  // Most values hold neither the separator's first byte nor a CR: they go out
  // whole, without the substitution passes. Short values are looked at eight
  // bytes at a time for both, long ones with a library scan for each.
  const std::string& separator = settings_.separator;
  const bool clean = value.size() <= 64 ? !HoldsAnyOf(value, {separator[0], '\r'})
                                        : !std::memchr(value.data(), separator[0], value.size()) &&
                                              !std::memchr(value.data(), '\r', value.size());
  if (clean) {
    out.Write(value);
    return;
  }
  if (one_pass_) {
    WriteInOnePass(value, out);
    return;
  }
  if (value.find(separator) != std::string_view::npos) {
    substituted_.clear();
    ReplaceAll(value, separator, settings_.separator_substitute,
               [this](std::string_view piece) { substituted_.append(piece); });
    value = substituted_;
  }
  ReplaceAll(value, "\r\n", settings_.line_break_substitute,
             [&out](std::string_view piece) { out.Write(piece); });
}

void CsvRows::WriteInOnePass(std::string_view value, Writer& out) const {
  const char separator = settings_.separator[0];
  const auto find = [&](char byte, std::size_t from) -> std::size_t {
    const void* at = std::memchr(value.data() + from, byte, value.size() - from);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - value.data())
              : value.size();
  };
  std::size_t from = 0;  // the first byte not yet written
  std::size_t next_separator = find(separator, 0);
  std::size_t next_cr = find('\r', 0);
  while (next_separator < value.size() || next_cr < value.size()) {
    if (next_separator < next_cr) {
      out.Write(value.substr(from, next_separator - from));
      out.Write(settings_.separator_substitute);
      from = next_separator + 1;
      next_separator = find(separator, from);
    } else {
      if (next_cr + 1 < value.size() && value[next_cr + 1] == '\n') {
        out.Write(value.substr(from, next_cr - from));
        out.Write(settings_.line_break_substitute);
        from = next_cr + 2;
      }  // a lone CR stays, written with the bytes around it
      next_cr = find('\r', next_cr + 1);
    }
  }
  out.Write(value.substr(from));
}

}  // namespace krx
