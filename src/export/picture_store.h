// Writes each movie's picture bytes into a file of its own in the pictures
// folder, named by PictureFileName. The files appear only when Commit moves
// them all into place, after checking every name: a run that fails leaves the
// folder as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/picture_folder.h"

namespace krx {

class PictureStore {
 public:
  // `reference_prefix` is put before each file name in the reference that
  // Write returns (the folder as the output should name it, with its "/");
  // `width` is the number of digits of the movie places.
  PictureStore(PictureFolder folder, std::string reference_prefix, int width = 1)
      : folder_(std::move(folder)), prefix_(std::move(reference_prefix)), width_(width) {}

  // The number of digits of the movie places, before the first Write.
  void SetPlaceWidth(int width) { width_ = width; }

  // The reference to the file that Write gives these bytes. Safe to call from
  // several threads at once.
  std::string Reference(std::uint64_t place, std::string_view stored_name,
                        std::string_view bytes) const;

  // Stages the bytes and returns the reference to the file they will be.
  // Called from one thread, in file order.
  const std::string& Write(std::uint64_t place, std::string_view stored_name,
                           std::string_view bytes);
  // Gives every picture its file (PictureFolder::Commit): without
  // `overwrite`, refuses when any of the files exists already.
  void Commit(bool overwrite) { folder_.Commit(overwrite); }
  // Removes the files Commit made, for an output that failed after them.
  void Revoke() noexcept { folder_.Revoke(); }

 private:
  PictureFolder folder_;
  std::string prefix_;
  int width_;
  std::string reference_;
};

}  // namespace krx
