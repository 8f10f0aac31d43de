// What the export fuzzers share: the settings picked from the last input byte,
// the reference (every value the export handler typed, kept by a recording
// sink), a scratch folder for the files that sinks and the picture store
// write, and the check of a pictures folder against the reference.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "catalog/catalog_reader.h"
#include "catalog/movie_list.h"
#include "export/export_handler.h"
#include "export/format.h"
#include "export/picture_store.h"
#include "platform/byte_source.h"
#include "platform/code_page.h"
#include "platform/error.h"
#include "platform/locale.h"
#include "platform/picture_folder.h"
#include "platform/writer.h"
#include "recording_sink.h"

namespace krx::fuzz {

using fixture::ForwardingFormat;
using fixture::RecordedMovie;
using fixture::RecordedPicture;
using fixture::RecordedValue;
using fixture::RecordingSink;

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

// Bit 0 of the choice: the fallback locale or one with a decimal comma.
inline const Locale& PickLocale(std::uint8_t choice) {
  static const Locale fallback = Locale::Fallback(2026);
  static const Locale comma = [] {
    Locale locale = Locale::Fallback(2026);
    locale.settings = {",", ".", "dd/mm/yyyy"};
    return locale;
  }();
  return choice % 2 == 0 ? fallback : comma;
}

// Bits 1 and 2: single-byte and multi-byte pages.
inline const char* PickCodePage(std::uint8_t choice) {
  static const char* const kPages[] = {"windows-1252", "shift_jis", "koi8-r", "utf-8"};
  return kPages[(choice / 2) % 4];
}

// One export of the input as the program runs it.
struct ExportRun {
  const Format& format;
  FormatSettings settings = {};
  SinkTarget target = {};
  std::string* out = nullptr;  // a renderer's bytes; nowhere when null
  PictureStore* pictures = nullptr;
  unsigned workers = 0;
};

// Runs the export and commits its pictures; the failure's message when it
// failed (a catalog that does not load fails every export alike).
inline std::optional<std::string> Export(std::string_view bytes, std::uint8_t choice,
                                         const ExportRun& run) {
  const Locale& locale = PickLocale(choice);
  CodePage page = CodePage::Open(PickCodePage(choice));
  std::string ignored;
  StringWriter writer(run.out != nullptr ? *run.out : ignored);
  TMovieList parts(locale);
  try {
    ExportHandler handler({run.format, run.settings, writer, run.target}, page, locale,
                          run.pictures, nullptr, run.workers);
    MemorySource source(bytes);
    ReadCatalog(source, {parts.Properties(), parts.CustomFieldsProperties()}, handler);
    writer.Flush();
    // The staged pictures get their names once the output is complete.
    if (run.pictures != nullptr) run.pictures->Commit(/*overwrite=*/false);
  } catch (const Error& failure) {
    return std::string(failure.what());
  }
  return std::nullopt;
}

// Every value typed for the input, or nothing when the catalog does not load.
inline std::unique_ptr<RecordingSink> Record(std::string_view bytes, std::uint8_t choice,
                                             PictureStore* pictures = nullptr) {
  auto sink = std::make_unique<RecordingSink>();
  const Format format = ForwardingFormat(*sink);
  ExportRun run{format};
  run.pictures = pictures;
  if (Export(bytes, choice, run)) return nullptr;
  return sink;
}

// Runs an export that must succeed, since the reference did.
inline void MustExport(std::string_view bytes, std::uint8_t choice, const ExportRun& run) {
  if (const auto failure = Export(bytes, choice, run)) {
    std::fprintf(stderr, "%s\n", failure->c_str());
    Fail("an export failed where the reference loaded");
  }
}

// A folder of this process's own, emptied for each input, in memory where the
// system has a tmpfs: sinks' files and picture folders are made in it.
class Scratch {
 public:
  static Scratch& Get() {
    static Scratch scratch;
    return scratch;
  }
  // An empty folder for this input.
  const std::filesystem::path& Fresh() {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    return root_;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  // In KRX_FUZZ_SCRATCH when set (fuzz/run.sh removes it at the end, whatever
  // a crash left there), else in /dev/shm or the temporary folder.
  Scratch() {
    std::error_code error;
    std::filesystem::path base;
    if (const char* folder = std::getenv("KRX_FUZZ_SCRATCH"); folder != nullptr && *folder) {
      base = folder;
    } else if (std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) {
      base = "/dev/shm";
    } else {
      base = std::filesystem::temp_directory_path();
    }
    root_ = base / ("krx-fuzz-" + std::to_string(getpid()));
  }
  std::filesystem::path root_;
};

inline std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An empty file to build a sink's output in.
inline std::string EmptyFile(const std::filesystem::path& path) {
  std::ofstream(path, std::ios::binary);
  return path.string();
}

inline constexpr std::string_view kPicturesFolder = "pictures";
inline constexpr std::string_view kPicturesPrefix = "pictures/";

// A store writing into `<root>/pictures`, references "pictures/<file>".
inline PictureStore MakeStore(const std::filesystem::path& root) {
  std::filesystem::create_directories(root);
  return PictureStore(PictureFolder::OpenOrCreate((root / kPicturesFolder).string()),
                      std::string(kPicturesPrefix));
}

// The names the store gives: letters, digits, space, ".", "_", "-", "(", ")"
// and no leading dot.
inline bool SafeFileName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (const char c : name) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == ' ' || c == '.' || c == '_' || c == '-' || c == '(' || c == ')';
    if (!safe) return false;
  }
  return true;
}

// A store given up without its Commit (a failed export) leaves no pictures
// folder behind.
inline void CheckNoPictures(std::optional<PictureStore>& store, const std::filesystem::path& root) {
  if (!store) return;
  store.reset();
  if (std::filesystem::exists(std::filesystem::symlink_status(root / kPicturesFolder))) {
    Fail("a failed export left its pictures folder");
  }
}

// What the store wrote into `<root>/pictures` for the reference: one file for
// every movie whose picture bytes were read, named as the reference says and
// holding those bytes, and nothing else anywhere under `root`.
inline void CheckPictures(const std::filesystem::path& root,
                          const std::vector<RecordedMovie>& movies) {
  namespace fs = std::filesystem;
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    if (entry.path().filename() != kPicturesFolder) Fail("a file outside the pictures folder");
  }
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(root / kPicturesFolder)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || entry.is_symlink()) Fail("a picture that is no plain file");
    if (!SafeFileName(name)) Fail("a picture file name with an unsafe character");
    files.emplace(name, FileBytes(entry.path()));
  }
  for (const RecordedMovie& movie : movies) {
    if (!movie.picture || !movie.picture->data) {
      if (movie.picture && movie.picture->file) Fail("a picture file named without its bytes");
      continue;
    }
    const std::optional<std::string>& file = movie.picture->file;
    if (!file || file->compare(0, kPicturesPrefix.size(), kPicturesPrefix) != 0) {
      Fail("a picture without its reference into the folder");
    }
    const std::string name = file->substr(kPicturesPrefix.size());
    // "<place> <name><extension>", the place zero-padded.
    const std::size_t digits = name.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos ||
        (name[digits] != ' ' && name[digits] != '.') ||
        std::stoull(name.substr(0, digits)) != movie.place) {
      Fail("a picture file name does not start with the movie's place");
    }
    const auto found = files.find(name);
    if (found == files.end()) Fail("a picture file named in the output is missing");
    if (found->second != *movie.picture->data) Fail("a picture file holds other bytes");
    files.erase(found);
  }
  if (!files.empty()) Fail("a picture file that no movie names");
}

// Runs the export beside its reference, the pictures of each in their own
// stores under `root` ("reference", "export"): where the reference did not
// load, the export must fail alike and leave no pictures (false: nothing more
// to compare); otherwise it must succeed, and both stores hold the
// reference's pictures (true).
inline bool ExportAsReference(std::string_view bytes, std::uint8_t choice, const ExportRun& run,
                              const RecordingSink* reference,
                              std::optional<PictureStore>& reference_store,
                              std::optional<PictureStore>& store,
                              const std::filesystem::path& root) {
  if (reference == nullptr) {
    if (!Export(bytes, choice, run)) {
      Fail(("the " + std::string(run.format.name) + " export loaded what the reference did not")
               .c_str());
    }
    CheckNoPictures(reference_store, root / "reference");
    CheckNoPictures(store, root / "export");
    return false;  // a failed load is an answer, not a fault
  }
  MustExport(bytes, choice, run);
  if (store) {
    CheckPictures(root / "reference", reference->movies);
    CheckPictures(root / "export", reference->movies);
  }
  return true;
}

}  // namespace krx::fuzz
