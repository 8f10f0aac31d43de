#include "export/picture_store.h"

#include "export/picture_names.h"

namespace krx {

std::string PictureStore::Reference(std::uint64_t place, std::string_view stored_name,
                                    std::string_view bytes) const {
  return prefix_ + PictureFileName(place, width_, stored_name, bytes);
}

const std::string& PictureStore::Write(std::uint64_t place, std::string_view stored_name,
                                       std::string_view bytes) {
  const std::string name = PictureFileName(place, width_, stored_name, bytes);
  folder_.Stage(name, bytes);
  reference_ = prefix_;
  reference_ += name;
  return reference_;
}

}  // namespace krx
