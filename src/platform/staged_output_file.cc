/*
 * Carries a pending output from owner to owner until it is published or discarded; should Flush
 * throw, pending_ stays true and the destructor discards the file.
 */
#include "platform/staged_output_file.h"

#include <utility>

namespace krx {

StagedOutputFile::StagedOutputFile(StagedOutputFile&& other) noexcept
    : parts_(std::move(other.parts_)),
      temporary_path_(std::move(other.temporary_path_)),
      file_(std::move(other.file_)),
      pending_(std::exchange(other.pending_, false)) {}

StagedOutputFile::~StagedOutputFile() {
  if (pending_) Discard();
}

void StagedOutputFile::Commit() {
  file_.Flush();
  if (parts_.in_place) {
    file_.Close();
    pending_ = false;
    return;
  }
  Publish();
}

}  // namespace krx
