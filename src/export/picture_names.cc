#include "export/picture_names.h"

#include <array>
#include <charconv>

namespace krx {

namespace {

constexpr std::size_t kMaxBaseName = 100;

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsSafe(char c) {
  return IsAsciiLetterOrDigit(c) || c == ' ' || c == '.' || c == '_' || c == '-' || c == '(' ||
         c == ')';
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool IsDeviceName(std::string_view name) {
  name = name.substr(0, name.find('.'));
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> kPlain{"CON", "PRN",    "AUX",
                                                          "NUL", "CONIN$", "CONOUT$"};
  for (const std::string_view device : kPlain) {
    if (EqualsIgnoringCase(name, device)) return true;
  }
  if (name.size() == 4 && name[3] >= '0' && name[3] <= '9' &&
      (EqualsIgnoringCase(name.substr(0, 3), "COM") ||
       EqualsIgnoringCase(name.substr(0, 3), "LPT"))) {
    return true;
  }
  return false;
}

namespace {

// The stored name after its last path separator.
std::string_view LastComponent(std::string_view name) {
  const std::size_t at = name.find_last_of("/\\:");
  return at == std::string_view::npos ? name : name.substr(at + 1);
}

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string SafeBaseName(std::string_view stored_name) {
  std::string_view base = LastComponent(stored_name);
  const std::size_t dot = base.find_last_of('.');
  if (dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
  while (!base.empty() && base.front() == '.') base.remove_prefix(1);
  std::string safe;
  for (const char c : base.substr(0, kMaxBaseName)) safe.push_back(IsSafe(c) ? c : '_');
  if (IsDeviceName(safe)) {
    if (safe.size() == kMaxBaseName) safe.pop_back();
    safe.push_back('_');
  }
  return safe;
}

std::string_view ImageExtension(std::string_view bytes) {
  if (StartsWith(bytes, "\xFF\xD8\xFF")) return ".jpg";
  if (StartsWith(bytes, "\x89PNG\r\n\x1A\n")) return ".png";
  if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return ".gif";
  if (StartsWith(bytes, "RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP")
    return ".webp";
  if (StartsWith(bytes, "BM") && bytes.size() >= 14) return ".bmp";
  return {};
}

std::string PictureExtension(std::string_view bytes, std::string_view stored_name) {
  if (const std::string_view image = ImageExtension(bytes); !image.empty()) {
    return std::string(image);
  }
  const std::string_view base = LastComponent(stored_name);
  const std::size_t dot = base.find_last_of('.');
  if (dot != std::string_view::npos && dot > 0) {
    const std::string_view extension = base.substr(dot + 1);
    bool plain = !extension.empty() && extension.size() <= 8;
    for (const char c : extension) plain = plain && IsAsciiLetterOrDigit(c);
    if (plain) {
      std::string result = ".";
      for (const char c : extension) result.push_back(Lower(c));
      return result;
    }
  }
  return ".bin";
}

int DecimalWidth(std::uint64_t count) {
  int width = 1;
  while (count >= 10) {
    count /= 10;
    ++width;
  }
  return width;
}

std::string PictureFileName(std::uint64_t place, int width, std::string_view stored_name,
                            std::string_view bytes) {
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), place).ptr;
  const auto length = static_cast<int>(end - digits.data());
  std::string name(static_cast<std::size_t>(std::max(0, width - length)), '0');
  name.append(digits.data(), end);
  const std::string base = SafeBaseName(stored_name);
  if (!base.empty()) {
    name.push_back(' ');
    name.append(base);
  }
  name.append(PictureExtension(bytes, stored_name));
  return name;
}

}  // namespace krx
