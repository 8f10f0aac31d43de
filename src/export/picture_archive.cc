#include "export/picture_archive.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>

#include "export/picture_names.h"
#include "platform/error.h"
#include "platform/os_error.h"
#include "platform/paths.h"

#ifdef KRX_HAVE_ZIP
#include <minizip/zip.h>
#else
// A build without minizip has no zip format (its row in the registry says
// so), and no archive is begun.
#define ZIP_ERRNO (-1)
#endif

namespace krx {

#ifdef KRX_HAVE_ZIP
namespace {

// General purpose flag bit 11: the entry's name is UTF-8.
constexpr uLong kUtf8NameFlag = 1u << 11;
// zlib's defaults for deflate, as the library's own zipOpenNewFileInZip takes them.
constexpr int kMemoryLevel = 8;

zipFile Zip(void* zip) { return static_cast<zipFile>(zip); }

}  // namespace

PictureArchive PictureArchive::Create(const std::string& file, std::string display_path) {
  errno = 0;
  // On Windows the library opens the name, UTF-8, with the wide call.
  zipFile zip = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
  const int error_number = errno;
  PictureArchive archive(zip, file, std::move(display_path));
  if (zip == nullptr) archive.Fail("", ZIP_ERRNO, error_number);
  return archive;
}

PictureArchive::~PictureArchive() {
  // The library has no way to drop an archive: closing frees its state, and
  // the staged file that holds what it wrote is removed without a name.
  if (zip_ != nullptr) zipClose(Zip(zip_), nullptr);
}

void PictureArchive::Write(std::size_t number, std::string_view name, std::string_view bytes) {
  if (zip_ == nullptr || number != written_ || number >= added_) {
    throw Error("Cannot write the picture \"" + std::string(name) + "\" into the archive \"" +
                display_path_ + "\": its entries are written one at a time, in the order added");
  }
  zip_fileinfo info{};
  info.tmz_date.tm_year = 1980;
  info.tmz_date.tm_mday = 1;
  const bool deflate = Deflates(bytes);
  const std::string entry(name);
  errno = 0;
  int status = zipOpenNewFileInZip4_64(
      Zip(zip_), entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, deflate ? Z_DEFLATED : 0,
      deflate ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY, nullptr,
      0, 0, kUtf8NameFlag, 0);
  // A picture is under 2 GiB (its size is a positive 32-bit number in the
  // catalog), so it is written in one piece.
  if (status == ZIP_OK) {
    status = zipWriteInFileInZip(Zip(zip_), bytes.data(), static_cast<unsigned>(bytes.size()));
  }
  if (status == ZIP_OK) status = zipCloseFileInZip(Zip(zip_));
  if (status != ZIP_OK) Fail(name, status, errno);
  ++written_;
}

void PictureArchive::Finish() {
  if (zip_ == nullptr) return;
  errno = 0;
  const int status = zipClose(Zip(std::exchange(zip_, nullptr)), nullptr);
  if (status != ZIP_OK) Fail("", status, errno);
  if (written_ > 0xFFFF) CompleteZip64Records();
}

namespace {

// The archive's last records, all little-endian:
//   Zip64 end of central directory   56 bytes  signature 0x06064b50, its size
//                                              less 12 (44, 8 bytes), made by
//                                              and needed 45, disks 0 and 0,
//                                              entries (8) twice, the central
//                                              directory's size (8), offset (8)
//   Zip64 end locator                20 bytes  signature 0x07064b50, disk 0,
//                                              the record's offset (8), 1 disk
//   end of central directory         22 bytes  signature 0x06054b50, disks,
//                                              entries 0xFFFF twice, the
//                                              directory's size (4), offset (4)
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kLocatorSize = 20;

std::uint64_t Load(const unsigned char* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

void Store(unsigned char*& at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i, value >>= 8) *at++ = static_cast<unsigned char>(value);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void PictureArchive::CompleteZip64Records() const {
  errno = 0;
  const std::unique_ptr<std::FILE, FileCloser> file(OpenStdioFile(file_, "r+b"));
  std::array<unsigned char, kLocatorSize + kEndSize> tail{};
  if (!file || fseeko(file.get(), -static_cast<off_t>(tail.size()), SEEK_END) != 0 ||
      std::fread(tail.data(), 1, tail.size(), file.get()) != tail.size()) {
    Fail("", ZIP_ERRNO, errno);
  }
  const unsigned char* end = tail.data() + kLocatorSize;
  if (Load(tail.data(), 4) == 0x07064b50) return;  // the library wrote them
  if (Load(end, 4) != 0x06054b50) Fail("", ZIP_INTERNALERROR, 0);
  const off_t end_offset = ftello(file.get()) - static_cast<off_t>(kEndSize);
  std::array<unsigned char, kZip64EndSize + kLocatorSize + kEndSize> records{};
  unsigned char* at = records.data();
  Store(at, 0x06064b50, 4);
  Store(at, kZip64EndSize - 12, 8);
  Store(at, 45, 2);
  Store(at, 45, 2);
  Store(at, 0, 4);
  Store(at, 0, 4);
  Store(at, written_, 8);
  Store(at, written_, 8);
  Store(at, Load(end + 12, 4), 8);
  Store(at, Load(end + 16, 4), 8);
  Store(at, 0x07064b50, 4);
  Store(at, 0, 4);
  Store(at, static_cast<std::uint64_t>(end_offset), 8);
  Store(at, 1, 4);
  std::copy(end, end + kEndSize, at);
  errno = 0;
  if (fseeko(file.get(), end_offset, SEEK_SET) != 0 ||
      std::fwrite(records.data(), 1, records.size(), file.get()) != records.size() ||
      std::fflush(file.get()) != 0) {
    Fail("", ZIP_ERRNO, errno);
  }
}

#else
PictureArchive PictureArchive::Create(const std::string&, std::string display_path) {
  throw Error("Cannot write the pictures archive \"" + display_path +
              "\": this build has no zip format");
}
PictureArchive::~PictureArchive() = default;
void PictureArchive::Write(std::size_t, std::string_view name, std::string_view) {
  Fail(name, ZIP_ERRNO, 0);
}
void PictureArchive::Finish() {}
#endif

PictureArchive::PictureArchive(PictureArchive&& other) noexcept
    : zip_(std::exchange(other.zip_, nullptr)),
      file_(std::move(other.file_)),
      display_path_(std::move(other.display_path_)),
      names_(std::move(other.names_)),
      added_(other.added_),
      written_(other.written_) {}

void PictureArchive::Fail(std::string_view what, int status, int error_number) const {
  const std::string in = what.empty() ? "the pictures archive \"" + display_path_ + "\""
                                      : "the picture \"" + std::string(what) +
                                            "\" into the archive \"" + display_path_ + "\"";
  const std::string cause = status == ZIP_ERRNO && error_number != 0
                                ? OsErrorDescription(error_number)
                                : "the zip library failed (" + std::to_string(status) + ")";
  throw Error("Cannot write " + in + ": " + cause);
}

bool PictureArchive::Deflates(std::string_view bytes) {
  const std::string_view extension = ImageExtension(bytes);
  return extension.empty() || extension == ".bmp";
}

std::size_t PictureArchive::Add(std::string_view name) {
  const bool plain = IsPlainRelativePath(name);
  if (!plain) {
    throw Error("Cannot add the picture \"" + std::string(name) + "\" to the archive \"" +
                display_path_ + "\": not a plain file name");
  }
  if (!names_.emplace(name).second) {
    throw Error("Cannot add the picture \"" + std::string(name) + "\" to the archive \"" +
                display_path_ + "\": an entry of that name is there already");
  }
  return added_++;
}

}  // namespace krx
