#include "export/picture_store.h"

#include "export/picture_names.h"
#include "platform/error.h"

namespace krx {

std::string PictureStore::Reference(std::uint64_t place, std::string_view stored_name,
                                    std::string_view bytes) const {
  return prefix_ + PictureFileName(place, width_, stored_name, bytes);
}

const std::string& PictureStore::Write(std::uint64_t place, std::string_view stored_name,
                                       std::string_view bytes) {
  const std::string name = PictureFileName(place, width_, stored_name, bytes);
  OutputFile file = folder_.CreateNewFile(name);
  try {
    file.Write(bytes);
    file.Close();
  } catch (const Error& failure) {
    throw Error("Cannot write the picture file \"" + name + "\" in \"" + folder_.path() +
                "\": " + failure.what());
  }
  reference_ = prefix_;
  reference_ += name;
  return reference_;
}

}  // namespace krx
