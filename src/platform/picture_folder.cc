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

}  // namespace krx
