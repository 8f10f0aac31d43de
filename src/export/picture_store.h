// Writes each movie's picture bytes into a file of its own in the pictures
// folder, named by PictureFileName. The name is made once, by Reference, and kept for the
// Write of the same movie. The files appear only when Commit moves them all
// into place, after checking every name: a run that fails leaves the folder
// as it was.
//
// A folder's files are written on a few threads of the store's own: Write
// copies the bytes into a queue of bounded size and returns, so that the
// movies go on while the system creates the files.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/picture_folder.h"

namespace krx {

class PictureStore {
 public:
  // `reference_prefix` is put before each file name in the reference that
  // Write returns (the folder as the output should name it, with its "/");
  // `width` is the number of digits of the movie places; `writers` threads
  // write the files (none: Write writes them itself).
  PictureStore(PictureFolder folder, std::string reference_prefix, int width = 1,
               unsigned writers = DefaultWriterCount());
  PictureStore(PictureStore&&) noexcept;
  PictureStore& operator=(PictureStore&&) = delete;
  // Stops the writers; the files are removed unless committed.
  ~PictureStore();

  // The number of digits of the movie places, before the first Write.
  void SetPlaceWidth(int width) { width_ = width; }

  // Names the file of the movie's picture and returns the reference to it;
  // the name is kept until Write stages the bytes. Safe to call from several
  // threads at once.
  std::string Reference(std::uint64_t place, std::string_view stored_name, std::string_view bytes);

  // Stages the bytes of the movie's picture under the name Reference made
  // for it. Called from one thread, in file order. A failure to write a file
  // is raised here or by Commit, whichever comes first; when several files
  // fail, the first in file order is raised.
  void Write(std::uint64_t place, std::string_view bytes);
  // Waits for every file to be written, then gives every picture its file
  // (PictureFolder::Commit): without `overwrite`, refuses when any of the
  // files exists already.
  void Commit(bool overwrite);
  // Removes the files Commit made, for an output that failed after them.
  void Revoke() noexcept;

  // Four threads where there are cores to spare: more gain nothing, the
  // system creating the files of one folder one at a time.
  static unsigned DefaultWriterCount();

 private:
  struct File {
    std::size_t number;
    std::string name;
    std::string bytes;
  };
  // The folder and the writers' shared state, in one place that a move keeps.
  struct Writers {
    explicit Writers(PictureFolder folder) : target(std::move(folder)) {}
    PictureFolder target;
    std::mutex mutex;
    std::condition_variable queued;                        // a file to write, or stopping
    std::condition_variable written;                       // a file written, or a failure
    std::unordered_map<std::uint64_t, std::string> names;  // made by Reference, by place
    std::deque<File> files;
    std::vector<std::string> spare;  // the buffers of files written, for reuse
    std::size_t queued_bytes = 0;
    unsigned busy = 0;
    bool stopping = false;
    std::exception_ptr failure;
    std::size_t failed_number = 0;
    std::vector<std::thread> threads;
  };
  // Files at most this size are queued, while the queue holds at most
  // kQueueFiles files and kQueueBytes bytes; a larger one is written by Write
  // itself.
  static constexpr std::size_t kQueuedFileBytes = 1 << 20;
  static constexpr std::size_t kQueueFiles = 64;
  static constexpr std::size_t kQueueBytes = 8 << 20;

  static void Work(Writers& writers);
  // The folder's Add and Write.
  static std::size_t Add(Writers& writers, std::string_view name);
  static void WriteFile(Writers& writers, std::size_t number, std::string_view name,
                        std::string_view bytes);
  // Records the failure of file `number`, keeping the first in file order.
  static void Fail(Writers& writers, std::size_t number);
  // Waits until no file is queued or being written; raises the first failure.
  void Drain();
  void Stop() noexcept;

  std::unique_ptr<Writers> writers_;
  std::string prefix_;
  int width_;
  unsigned writer_count_;
};

}  // namespace krx
