// A format writer that formats on a thread of its own (the export uses it when
// it writes pictures, which need the reading thread, and for a format that
// writes its movies in one place, such as a database): the movies are copied
// into batches and handed over, so that reading the catalog and writing the
// output overlap. At most three batches exist at a time, so memory stays
// bounded whatever the catalog's size.
//
// Usage:
//   JsonDocumentWriter json(out);
//   PipelinedWriter pipelined(json);
//   ExportHandler handler(pipelined, ...);  // Begin, Movie..., End as for any writer
//
// A failure of the inner writer (disk full) is raised by a later Movie or by End.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "export/export_record.h"

namespace krx {

class PipelinedWriter final : public FormatWriter {
 public:
  explicit PipelinedWriter(FormatWriter& inner) : inner_(inner) {}
  PipelinedWriter(const PipelinedWriter&) = delete;
  PipelinedWriter& operator=(const PipelinedWriter&) = delete;
  // Stops the thread; movies not yet written are dropped.
  ~PipelinedWriter() override;

  bool WantsPictureData() const override { return inner_.WantsPictureData(); }
  void Begin(const ExportCatalog& catalog) override;
  void Movie(const ExportMovie& movie) override;
  void End(const std::optional<ExportTail>& damaged_tail) override;

 private:
  // Movies whose texts are copied into one buffer; views are made from the
  // offsets once the buffer is complete.
  struct Batch {
    struct Text {
      std::size_t begin = 0;
      std::size_t size = 0;
    };
    struct Entry {
      std::uint64_t place = 0;
      std::size_t fields = 0;  // how many of `values` are the standard fields
      std::size_t values = 0;  // how many of `values` the movie has in all
      bool picture = false;
      std::uint64_t picture_size = 0;
      Text picture_name;
      std::optional<Text> picture_file;
      std::optional<Text> picture_data;
    };
    std::string texts;
    std::vector<NamedValue> values;
    std::vector<Text> value_texts;  // one per value
    std::vector<Entry> movies;

    Text Add(std::string_view text);
    void Clear();
    bool Full() const;
  };

  void HandOver();
  void Work();
  void WriteBatch(Batch& batch);
  void Stop();

  FormatWriter& inner_;
  Batch filling_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Batch> handed_;  // waiting for the thread
  std::vector<Batch> spare_;     // written, kept for their capacity
  bool finished_ = false;        // no more batches come
  std::exception_ptr failure_;   // the inner writer's failure
  std::thread thread_;
};

}  // namespace krx
