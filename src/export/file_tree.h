// The two trees a folder format writes into (FileTree): a staged folder, or
// a zip archive in a staged file, the same paths as its entries.
#pragma once

#include <string>
#include <string_view>

#include "export/format.h"
#include "export/picture_archive.h"
#include "platform/staged_output_folder.h"

namespace krx {

class FolderTree final : public FileTree {
 public:
  explicit FolderTree(StagedOutputFolder folder) : folder_(std::move(folder)) {}
  void Add(std::string_view path, std::string_view bytes) override { folder_.Stage(path, bytes); }
  void Commit() { folder_.Commit(); }

 private:
  StagedOutputFolder folder_;
};

class ArchiveTree final : public FileTree {
 public:
  explicit ArchiveTree(PictureArchive archive) : archive_(std::move(archive)) {}
  void Add(std::string_view path, std::string_view bytes) override {
    archive_.Write(archive_.Add(path), path, bytes);
  }
  // The central directory, before the staged file is moved into place.
  void Finish() { archive_.Finish(); }

 private:
  PictureArchive archive_;
};

}  // namespace krx
