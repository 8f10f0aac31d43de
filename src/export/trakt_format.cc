#include "export/trakt_format.h"

#include <optional>
#include <string>

#include "export/table_columns.h"

namespace krx {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

class TraktRenderer final : public FormatRenderer {
 public:
  explicit TraktRenderer(const FormatSettings& settings) : settings_(settings) {}

  void Prepare(const ExportCatalog& catalog) override {
    rating_ = FindColumn(catalog, "trakt", "Rating", "Rating").index;
    ids_.Prepare(catalog);
    watched_date_ = WatchedDateColumn(catalog, settings_);
  }

  void Begin(const ExportCatalog&, Writer& out) override {
    out.Write(watched_date_ ? "imdb_id,tmdb_id,type,watched_at,rating"
                            : "imdb_id,tmdb_id,type,rating");
    out.Write(kLineEnd);
  }

  void Movie(const ExportMovie& movie, Writer& out) override {
    const auto [imdb, tmdb] = ids_.Find(movie);
    if (!imdb && !tmdb) {
      ++left_out_;
      return;
    }
    out.Write(imdb.value_or(""));
    out.Put(',');
    out.Write(tmdb.value_or(""));
    out.Write(",movie,");
    if (watched_date_) {
      const ExportValue value = ColumnValue(movie, *watched_date_);
      if (value.kind == ExportValue::Kind::Date) {
        out.Write(ValueText(value, scratch_));
        out.Write("T12:00:00Z");
      }
      out.Put(',');
    }
    if (const std::optional<int> rating = Rating10(movie.fields[rating_].value)) {
      out.Write(std::to_string(*rating));
    }
    out.Write(kLineEnd);
  }

  void End(const std::optional<DamagedTail>&, Writer&) override {}
  std::uint64_t LeftOut() const override { return left_out_; }

 private:
  FormatSettings settings_;
  std::size_t rating_ = 0;
  MovieIdFinder ids_;
  std::optional<TableColumn> watched_date_;
  std::uint64_t left_out_ = 0;
  std::string scratch_;  // a date's text
};

}  // namespace

std::unique_ptr<FormatRenderer> MakeTraktRenderer(const FormatSettings& settings) {
  return std::make_unique<TraktRenderer>(settings);
}

}  // namespace krx
