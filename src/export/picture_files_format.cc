#include "export/picture_files_format.h"

#include "export/picture_names.h"

namespace krx {

namespace {

class PictureFilesSink final : public FormatSink {
 public:
  explicit PictureFilesSink(FileTree& tree) : tree_(tree) {}

  bool WantsPictureData() const override { return true; }
  void Begin(const ExportCatalog& catalog) override {
    if (catalog.max_movies) width_ = DecimalWidth(*catalog.max_movies);
  }
  void Movie(const ExportMovie& movie) override {
    if (!movie.picture || !movie.picture->data) return;
    const std::string_view bytes = *movie.picture->data;
    tree_.Add(PictureFileName(movie.place, width_, movie.picture->stored_name, bytes), bytes);
  }
  void End(const std::optional<DamagedTail>&) override {}

 private:
  FileTree& tree_;
  int width_ = 1;
};

}  // namespace

std::unique_ptr<FormatSink> MakePictureFilesSink(const FormatSettings&, const SinkTarget& target) {
  return std::make_unique<PictureFilesSink>(*target.tree);
}

}  // namespace krx
