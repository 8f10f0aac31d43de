// The picture folder's portable parts: its move and its messages, the same on
// every system.
#include "platform/picture_folder.h"

#include <utility>

#include "platform/os_error.h"

namespace krx {

// Every member, those of the other system too, which stay as they were made.
PictureFolder::PictureFolder(PictureFolder&& other) noexcept
    : path_(std::move(other.path_)),
      resolved_(std::move(other.resolved_)),
      fd_(std::exchange(other.fd_, -1)),
      created_(other.created_),
      staging_name_(std::move(other.staging_name_)),
      staging_fd_(std::exchange(other.staging_fd_, -1)),
      parent_fd_(std::exchange(other.parent_fd_, -1)),
      leaf_(std::move(other.leaf_)),
      staging_parent_fd_(std::exchange(other.staging_parent_fd_, -1)),
      published_(other.published_),
      names_(std::move(other.names_)),
      kept_(std::move(other.kept_)),
      moved_(other.moved_),
      committed_(other.committed_),
      journaled_(other.journaled_),
      signal_slot_(std::exchange(other.signal_slot_, -1)),
      lock_(std::exchange(other.lock_, -1)) {}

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
