// Feeds arbitrary bytes as a catalog to the export's xlsx format under the
// sanitizers: the workbook is built exactly when the catalog loads, is one
// complete zip archive, and leaves no temporary file beside it; with pictures
// the folder holds every movie's picture bytes. (The cells themselves are read
// back by the tests with a spreadsheet library; no zip reader is at hand here.)
//
// The last input byte picks the locale, the code page and whether pictures are
// written with a Picture column.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "export_reference.h"

namespace {

using krx::fuzz::Fail;

// A zip archive without a comment: a local file header first, the end of the
// central directory in its last 22 bytes.
bool IsZip(std::string_view bytes) {
  return bytes.size() >= 22 + 4 && bytes.substr(0, 4) == "PK\x03\x04" &&
         bytes.substr(bytes.size() - 22, 4) == "PK\x05\x06";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::uint8_t choice = size > 0 ? data[size - 1] : 0;
  const bool with_pictures = (choice & 0x10) != 0;
  const std::filesystem::path& root = krx::fuzz::Scratch::Get().Fresh();

  std::optional<krx::PictureStore> reference_store;
  if (with_pictures) reference_store.emplace(krx::fuzz::MakeStore(root / "reference"));
  const auto reference =
      krx::fuzz::Record(bytes, choice, reference_store ? &*reference_store : nullptr);

  krx::FormatSettings settings;
  settings.picture_column = with_pictures;
  const std::filesystem::path workbook = root / "book" / "catalog.xlsx";
  std::filesystem::create_directories(workbook.parent_path());
  const std::string file = krx::fuzz::EmptyFile(workbook);
  std::optional<krx::PictureStore> store;
  if (with_pictures) store.emplace(krx::fuzz::MakeStore(root / "export"));
  const krx::fuzz::ExportRun run{*krx::FindFormat("xlsx"),  settings, {file, file}, nullptr,
                                 store ? &*store : nullptr, 2};
  if (!krx::fuzz::ExportAsReference(bytes, choice, run, reference.get(), reference_store, store,
                                    root)) {
    return 0;
  }
  for (const auto& entry : std::filesystem::directory_iterator(workbook.parent_path())) {
    if (entry.path() != workbook) Fail("a temporary file left beside the workbook");
  }
  if (!IsZip(krx::fuzz::FileBytes(workbook))) Fail("the workbook is no complete zip archive");
  return 0;
}
