#include "export/picture_store.h"

#include <algorithm>

#include "export/picture_names.h"
#include "platform/error.h"

namespace krx {

unsigned PictureStore::DefaultWriterCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores - 1, 4u);
}

PictureStore::PictureStore(PictureFolder folder, std::string reference_prefix, int width,
                           unsigned writers)
    : writers_(std::make_unique<Writers>(std::move(folder))),
      prefix_(std::move(reference_prefix)),
      width_(width),
      writer_count_(writers) {}

PictureStore::PictureStore(PictureStore&& other) noexcept
    : writers_(std::move(other.writers_)),
      prefix_(std::move(other.prefix_)),
      width_(other.width_),
      writer_count_(other.writer_count_) {}

PictureStore::~PictureStore() { Stop(); }

void PictureStore::Stop() noexcept {
  if (!writers_) return;
  {
    const std::lock_guard lock(writers_->mutex);
    writers_->stopping = true;
  }
  writers_->queued.notify_all();
  for (std::thread& thread : writers_->threads) thread.join();
  writers_->threads.clear();
}

std::string PictureStore::Reference(std::uint64_t place, std::string_view stored_name,
                                    std::string_view bytes) {
  std::string name = PictureFileName(place, width_, stored_name, bytes);
  std::string reference = prefix_ + name;
  const std::lock_guard lock(writers_->mutex);
  writers_->names.insert_or_assign(place, std::move(name));
  return reference;
}

std::size_t PictureStore::Add(Writers& writers, std::string_view name) {
  return writers.target.Add(name);
}

void PictureStore::WriteFile(Writers& writers, std::size_t number, std::string_view name,
                             std::string_view bytes) {
  writers.target.Write(number, name, bytes);
}

void PictureStore::Fail(Writers& writers, std::size_t number) {
  const std::lock_guard lock(writers.mutex);
  if (!writers.failure || number < writers.failed_number) {
    writers.failure = std::current_exception();
    writers.failed_number = number;
  }
}

void PictureStore::Write(std::uint64_t place, std::string_view bytes) {
  Writers& writers = *writers_;
  std::string name;
  {
    const std::lock_guard lock(writers.mutex);
    const auto named = writers.names.find(place);
    if (named == writers.names.end()) {
      throw Error("The picture of movie " + std::to_string(place) + " has no file name",
                  "it was not referenced before it was written");
    }
    name = std::move(named->second);
    writers.names.erase(named);
  }
  const std::size_t number = Add(writers, name);
  if (writer_count_ == 0 || bytes.size() > kQueuedFileBytes) {
    try {
      WriteFile(writers, number, name, bytes);
    } catch (...) {
      Fail(writers, number);
      Drain();
    }
  } else {
    std::unique_lock lock(writers.mutex);
    if (writers.threads.empty()) {
      lock.unlock();
      for (unsigned i = 0; i < writer_count_; ++i) {
        writers.threads.emplace_back([&writers] { Work(writers); });
      }
      lock.lock();
    }
    writers.written.wait(lock, [&] {
      return writers.failure || writers.files.empty() ||
             (writers.files.size() < kQueueFiles &&
              writers.queued_bytes + bytes.size() <= kQueueBytes);
    });
    if (writers.failure) {
      lock.unlock();
      Drain();
    }
    std::string buffer;
    if (!writers.spare.empty()) {
      buffer = std::move(writers.spare.back());
      writers.spare.pop_back();
    }
    lock.unlock();
    // A buffer far larger than the bytes is not kept for them, so that the
    // buffers in the queue stay within twice its bytes.
    if (buffer.capacity() > 2 * bytes.size() + 4096) std::string().swap(buffer);
    buffer.assign(bytes);
    lock.lock();
    writers.files.push_back({number, name, std::move(buffer)});
    writers.queued_bytes += bytes.size();
    lock.unlock();
    writers.queued.notify_one();
  }
}

void PictureStore::Work(Writers& writers) {
  std::unique_lock lock(writers.mutex);
  for (;;) {
    writers.queued.wait(lock, [&] { return writers.stopping || !writers.files.empty(); });
    if (writers.stopping) return;
    File file = std::move(writers.files.front());
    writers.files.pop_front();
    ++writers.busy;
    // Files after a failure are not written: the run ends with it.
    const bool skip = writers.failure && file.number > writers.failed_number;
    lock.unlock();
    if (!skip) {
      try {
        WriteFile(writers, file.number, file.name, file.bytes);
      } catch (...) {
        Fail(writers, file.number);
      }
    }
    lock.lock();
    --writers.busy;
    writers.queued_bytes -= file.bytes.size();
    try {
      writers.spare.push_back(std::move(file.bytes));
    } catch (...) {
      // Keeping the buffer is only a saving.
    }
    writers.written.notify_all();
  }
}

void PictureStore::Drain() {
  Writers& writers = *writers_;
  std::unique_lock lock(writers.mutex);
  writers.written.wait(lock, [&] { return writers.files.empty() && writers.busy == 0; });
  if (writers.failure) std::rethrow_exception(writers.failure);
}

void PictureStore::Commit(bool overwrite) {
  Drain();
  // A catalog without pictures leaves no folder: one made for it goes again.
  if (writers_->target.size() > 0) writers_->target.Commit(overwrite);
}

void PictureStore::Revoke() noexcept { writers_->target.Revoke(); }

}  // namespace krx
