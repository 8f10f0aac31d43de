// Where a stream's bytes come from: a file opened read-only, a pipe, or memory.
//
// Usage:
//   auto file = krx::FileSource::Open("catalog.krx");  // throws krx::Error
//   krx::MemorySource memory(bytes);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace krx {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The number of bytes the source holds, or nothing when it cannot be known
  // before the end is reached (a pipe).
  virtual std::optional<std::uint64_t> Size() const = 0;
  // Copies up to out.size() bytes from `offset` on into `out` and returns how
  // many it copied: fewer only at the end of the source. A read error of the
  // system is raised as krx::Error with the system's description.
  // A source without a size reads forward only: an offset behind the bytes
  // already read gives 0, one ahead of them skips the bytes between.
  virtual std::size_t ReadAt(std::uint64_t offset, std::span<char> out) = 0;
};

class MemorySource final : public ByteSource {
 public:
  // The bytes are viewed, not copied: they must outlive the source.
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::uint64_t> Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<char> out) override;

 private:
  std::string_view bytes_;
};

// Memory read as a pipe would be: forward only, size unknown. For tests.
class ForwardOnlyMemorySource final : public ByteSource {
 public:
  explicit ForwardOnlyMemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::uint64_t> Size() const override { return std::nullopt; }
  std::size_t ReadAt(std::uint64_t offset, std::span<char> out) override;

 private:
  std::string_view bytes_;
  std::uint64_t consumed_ = 0;
};

// A file opened read-only: a regular file is read at offsets; anything else
// that can be opened for reading (a pipe, a FIFO, a terminal) is read forward.
class FileSource final : public ByteSource {
 public:
  // Opens `path` read-only, not shared with writers. Fails with "Cannot open
  // file "<full path>". <the system's description of the error>"; a directory
  // fails too.
  static std::unique_ptr<FileSource> Open(const std::string& path);
  // Standard input, read as the file or pipe it is; it stays open when the
  // source is destroyed. Fails with "Cannot read standard input: <the
  // system's description>" when it is closed or a directory.
  static std::unique_ptr<FileSource> StandardInput();

  struct Opened {  // only Open makes sources from open files
    explicit Opened() = default;
  };
  // `handle` is the system's: a descriptor on POSIX, a HANDLE on Windows.
  FileSource(Opened, std::intptr_t handle, std::optional<std::uint64_t> size, bool owned = true)
      : fd_(handle), size_(size), owned_(owned) {}
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::optional<std::uint64_t> Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, std::span<char> out) override;

 private:
  std::size_t ReadForward(std::uint64_t offset, std::span<char> out);
  // One read of the system's at `at`: the bytes read, 0 at the end.
  std::size_t ReadOnceAt(std::uint64_t at, std::span<char> out);

  std::intptr_t fd_;
  std::optional<std::uint64_t> size_;  // nothing for a source read forward
  std::uint64_t consumed_ = 0;         // bytes read so far, when read forward
  bool owned_;                         // closed with the source
};

}  // namespace krx
