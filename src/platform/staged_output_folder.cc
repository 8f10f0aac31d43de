// The staging folder is ".krx-folder-H-R" beside the output, H the output
// name's hash (so that a run finds the leftovers of its own output only), R
// random; its lock file is the same name with ".lock" after it, and a
// replaced folder the same name with ".old", kept until the new one is in
// place.
#include "platform/staged_output_folder.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <utility>

#include "platform/error.h"
#include "platform/interruption.h"
#include "platform/os_error.h"
#include "platform/paths.h"

namespace krx {

namespace {

std::string Hex(std::uint32_t value) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value));
  return digits;
}

// FNV-1a of the output's name.
std::uint32_t NameHash(const std::filesystem::path& name) {
  std::uint32_t hash = 2166136261u;
  for (const char8_t c : name.u8string()) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

std::string Described(const std::error_code& error) { return TrimmedDescription(error.message()); }

// Removes the staging and replaced folders that dead runs into `target` left.
void RemoveLeftovers(const std::filesystem::path& target, const std::string& prefix) {
  std::error_code error;
  std::filesystem::directory_iterator entries(target.parent_path(), error);
  if (error) return;
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::u8string name = entry.path().filename().u8string();
    const std::string text(name.begin(), name.end());
    if (!text.starts_with(prefix) || text.ends_with(".lock")) continue;
    const std::string base = text.ends_with(".old") ? text.substr(0, text.size() - 4) : text;
    std::filesystem::path lock_path = entry.path().parent_path() / FileSystemPath(base + ".lock");
    const std::intptr_t lock = StagedOutputFolder::TryLock(lock_path);
    if (lock == -1) continue;  // a live run's
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
    StagedOutputFolder::Unlock(lock);
    std::filesystem::remove(lock_path, ignored);
  }
}

}  // namespace

StagedOutputFolder StagedOutputFolder::Create(const std::string& path, bool overwrite) {
  std::filesystem::path target = FileSystemPath(AbsolutePath(path));
  StagedOutputFolder folder(path, target, overwrite);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(target, error);
  if (std::filesystem::exists(status)) {
    if (!overwrite) {
      throw Error("Cannot write \"" + path + "\": it exists already (--overwrite replaces it)");
    }
    if (!std::filesystem::is_directory(status)) {
      throw Error("Cannot write the folder \"" + path + "\": a file of that name is there");
    }
  }
  const std::string prefix = ".krx-folder-" + Hex(NameHash(target.filename())) + "-";
  RemoveLeftovers(target, prefix);
  static std::minstd_rand random(std::random_device{}());
  for (int attempt = 0; attempt < 100 && folder.lock_ == -1; ++attempt) {
    const std::string name = prefix + Hex(static_cast<std::uint32_t>(random()));
    folder.staging_ = target.parent_path() / FileSystemPath(name);
    folder.lock_path_ = target.parent_path() / FileSystemPath(name + ".lock");
    if (std::filesystem::exists(folder.lock_path_, error)) continue;
    folder.lock_ = TryLock(folder.lock_path_);
    if (folder.lock_ == -1)
      folder.Fail(folder.lock_path_, std::make_error_code(std::errc::io_error));
    if (!std::filesystem::create_directory(folder.staging_, error)) {
      if (error) folder.Fail(folder.staging_, error);
      Unlock(std::exchange(folder.lock_, -1));  // there already: another name
    }
  }
  folder.pending_ = true;
  return folder;
}

StagedOutputFolder::StagedOutputFolder(StagedOutputFolder&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      staging_(std::move(other.staging_)),
      lock_path_(std::move(other.lock_path_)),
      lock_(std::exchange(other.lock_, -1)),
      overwrite_(other.overwrite_),
      pending_(std::exchange(other.pending_, false)),
      folders_(std::move(other.folders_)),
      files_(std::move(other.files_)) {}

StagedOutputFolder::~StagedOutputFolder() { Discard(); }

void StagedOutputFolder::Discard() noexcept {
  std::error_code ignored;
  if (pending_) std::filesystem::remove_all(staging_, ignored);
  pending_ = false;
  if (lock_ != -1) {
    Unlock(std::exchange(lock_, -1));
    std::filesystem::remove(lock_path_, ignored);
  }
}

void StagedOutputFolder::Fail(const std::filesystem::path& what,
                              const std::error_code& error) const {
  const std::u8string name = what.u8string();
  throw Error(
      "Cannot write \"" + path_ + "\": " + Described(error),
      "Cannot write \"" + std::string(name.begin(), name.end()) + "\": " + Described(error));
}

std::size_t StagedOutputFolder::Add(std::string_view relative) {
  // The whole path is checked before any folder is made.
  if (!IsPlainRelativePath(relative)) {
    throw Error("Cannot write \"" + std::string(relative) + "\" into \"" + path_ +
                "\": not a path inside it");
  }
  for (std::size_t slash = relative.find('/'); slash != std::string_view::npos;
       slash = relative.find('/', slash + 1)) {
    const std::string folder(relative.substr(0, slash));
    if (folders_.insert(folder).second) {
      std::error_code error;
      const std::filesystem::path made = staging_ / FileSystemPath(folder);
      if (!std::filesystem::create_directory(made, error) && error) Fail(made, error);
    }
  }
  if (!files_.emplace(relative).second) {
    throw Error("Cannot write \"" + std::string(relative) + "\" into \"" + path_ +
                "\": a file of that name is there already");
  }
  return files_.size() - 1;
}

void StagedOutputFolder::Write(std::size_t, std::string_view relative, std::string_view bytes) {
  const std::filesystem::path file = staging_ / FileSystemPath(relative);
  errno = 0;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  if (!out) {
    Fail(file, std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
  }
}

void StagedOutputFolder::Commit() {
  DeferInterruptions defer;
  std::error_code error;
  const bool exists = std::filesystem::exists(std::filesystem::symlink_status(target_, error));
  if (exists && !overwrite_) {
    throw Error("Cannot write \"" + path_ + "\": it exists already (--overwrite replaces it)");
  }
  std::filesystem::path old = staging_;
  old += ".old";
  if (exists) {
    std::filesystem::rename(target_, old, error);
    if (error) Fail(target_, error);
  }
  // Never a plain rename: it would replace an empty folder made there since.
  error = MoveToNewName(staging_, target_);
  if (error) {
    std::error_code ignored;
    if (exists) std::filesystem::rename(old, target_, ignored);
    if (!overwrite_ && std::filesystem::exists(std::filesystem::symlink_status(target_, ignored))) {
      throw Error("Cannot write \"" + path_ + "\": it exists already (--overwrite replaces it)");
    }
    Fail(target_, error);
  }
  pending_ = false;
  std::error_code ignored;
  if (exists) std::filesystem::remove_all(old, ignored);
  Discard();
}

}  // namespace krx
