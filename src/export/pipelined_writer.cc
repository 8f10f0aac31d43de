#include "export/pipelined_writer.h"

namespace krx {

namespace {

constexpr std::size_t kBatchMovies = 512;
constexpr std::size_t kBatchTextBytes = 4 * 1024 * 1024;

}  // namespace

PipelinedWriter::Batch::Text PipelinedWriter::Batch::Add(std::string_view text) {
  if (text.empty()) return {};
  const Text added{texts.size(), text.size()};
  texts.append(text);
  return added;
}

void PipelinedWriter::Batch::Clear() {
  texts.clear();
  values.clear();
  value_texts.clear();
  movies.clear();
}

bool PipelinedWriter::Batch::Full() const {
  return movies.size() >= kBatchMovies || texts.size() >= kBatchTextBytes;
}

PipelinedWriter::~PipelinedWriter() { Stop(); }

void PipelinedWriter::Stop() {
  {
    const std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PipelinedWriter::Begin(const ExportCatalog& catalog) {
  inner_.Begin(catalog);
  thread_ = std::thread([this] { Work(); });
}

void PipelinedWriter::Movie(const ExportMovie& movie) {
  Batch::Entry& entry = filling_.movies.emplace_back();
  entry.place = movie.place;
  entry.fields = movie.fields.size();
  entry.values = movie.fields.size() + movie.custom.size();
  for (const auto* values : {&movie.fields, &movie.custom}) {
    for (const NamedValue& value : *values) {
      filling_.values.push_back(value);
      filling_.value_texts.push_back(filling_.Add(value.value.text));
    }
  }
  if (movie.picture) {
    entry.picture = true;
    entry.picture_size = movie.picture->size;
    entry.picture_name = filling_.Add(movie.picture->name);
    if (movie.picture->file) entry.picture_file = filling_.Add(*movie.picture->file);
    if (movie.picture->data && inner_.WantsPictureData()) {
      entry.picture_data = filling_.Add(*movie.picture->data);
    }
  }
  if (filling_.Full()) HandOver();
}

void PipelinedWriter::HandOver() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !handed_ || failure_; });
  if (failure_) std::rethrow_exception(failure_);
  handed_ = std::move(filling_);
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  } else {
    filling_ = Batch();
  }
  filling_.Clear();
  lock.unlock();
  changed_.notify_all();
}

void PipelinedWriter::End(const std::optional<ExportTail>& damaged_tail) {
  if (!filling_.movies.empty()) HandOver();
  Stop();
  if (failure_) std::rethrow_exception(failure_);
  inner_.End(damaged_tail);
}

void PipelinedWriter::Work() {
  for (;;) {
    Batch batch;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return handed_ || finished_; });
      if (!handed_) return;
      batch = std::move(*handed_);
      handed_.reset();
    }
    changed_.notify_all();
    try {
      WriteBatch(batch);
    } catch (...) {
      const std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      changed_.notify_all();
      return;
    }
    const std::lock_guard lock(mutex_);
    spare_.push_back(std::move(batch));
  }
}

void PipelinedWriter::WriteBatch(Batch& batch) {
  const std::string_view texts = batch.texts;
  const auto view = [&](const Batch::Text& text) { return texts.substr(text.begin, text.size); };
  for (std::size_t i = 0; i < batch.values.size(); ++i) {
    batch.values[i].value.text = view(batch.value_texts[i]);
  }
  const std::span<const NamedValue> values = batch.values;
  std::size_t first = 0;
  for (const Batch::Entry& entry : batch.movies) {
    ExportMovie movie;
    movie.place = entry.place;
    movie.fields = values.subspan(first, entry.fields);
    movie.custom = values.subspan(first + entry.fields, entry.values - entry.fields);
    first += entry.values;
    if (entry.picture) {
      ExportPicture& picture = movie.picture.emplace();
      picture.name = view(entry.picture_name);
      picture.size = entry.picture_size;
      if (entry.picture_file) picture.file = view(*entry.picture_file);
      if (entry.picture_data) picture.data = view(*entry.picture_data);
    }
    inner_.Movie(movie);
  }
}

}  // namespace krx
