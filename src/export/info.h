// The short summary of a catalog that --info prints: format version, movie
// count, custom fields, pictures and damaged tail, as aligned lines or JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog_reader.h"
#include "export/export_record.h"
#include "platform/code_page.h"
#include "platform/writer.h"

namespace krx {

struct CatalogSummary {
  std::uint64_t movies = 0;
  std::vector<std::pair<std::string, std::string>> custom_fields;  // tag (UTF-8), type word
  std::uint64_t pictures = 0;                                      // movies with picture bytes
  std::uint64_t picture_bytes = 0;                                 // their total size
  std::optional<DamagedTail> damaged_tail;
  ExportCatalog catalog;  // the texts and definitions, converted
};

// Counts while the catalog is read; picture bytes are passed over.
class SummaryHandler final : public CatalogHandler {
 public:
  explicit SummaryHandler(CodePage& code_page) : code_page_(code_page) {}

  bool WantsPictureData() const override { return false; }
  bool WantsCustomValues() const override { return false; }
  void HandleCatalog(const CatalogInfo& catalog) override;
  void HandleMovie(std::unique_ptr<TMovie>& movie, const MovieRecordPlace& place) override;
  void HandleEnd(const std::optional<DamagedTail>& damaged_tail) override;

  const CatalogSummary& summary() const { return summary_; }

 private:
  CodePage& code_page_;
  CatalogSummary summary_;
};

void WriteSummaryText(Writer& out, const CatalogSummary& summary);
void WriteSummaryJson(Writer& out, const CatalogSummary& summary);
// The names that --columns takes, one a line, or as the JSON object
// {"columns": [...]}.
void WriteColumnNames(Writer& out, const CatalogSummary& summary, bool json);

}  // namespace krx
