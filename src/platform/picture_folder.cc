// The picture folder's messages, the same on every system.
#include "platform/picture_folder.h"

#include "platform/os_error.h"

namespace krx {

Error PictureFolder::FileError(std::string_view name, int error_number) const {
  return Error("Cannot create the picture file \"" + std::string(name) + "\" in \"" + path_ +
               "\": " + OsErrorDescription(error_number));
}

Error PictureFolder::ClashError(std::size_t clashes, std::string_view first) const {
  return Error(clashes == 1 ? "1 picture file exists already in \"" + path_ + "\": \"" +
                                  std::string(first) + "\"; use --overwrite to replace it"
                            : std::to_string(clashes) + " picture files exist already in \"" +
                                  path_ + "\", the first \"" + std::string(first) +
                                  "\"; use --overwrite to replace them");
}

Error PictureFolder::BusyError(const std::string& path) {
  return Error("Cannot use the pictures folder \"" + path +
               "\": another export is writing into it; try again when it has ended");
}

namespace {

constexpr std::string_view kOwnPrefix = ".krx-";
constexpr std::string_view kStagingPrefix = ".krx-pictures-";
constexpr std::string_view kKeptPrefix = ".krx-kept-";

bool IsNumber(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

bool PictureFolder::IsOwnName(std::string_view name) { return name.starts_with(kOwnPrefix); }

std::string PictureFolder::KeptName(std::size_t index) {
  return std::string(kKeptPrefix) + std::to_string(index + 1);
}

bool PictureFolder::IsStagingName(std::string_view name) {
  return name.starts_with(kStagingPrefix) && IsNumber(name.substr(kStagingPrefix.size()));
}

bool PictureFolder::IsKeptName(std::string_view name) {
  return name.starts_with(kKeptPrefix) && IsNumber(name.substr(kKeptPrefix.size()));
}

}  // namespace krx
