// The export as a handler of the catalog reader: it types each movie's
// standard fields and custom values, converts every text from the catalog's
// code page to UTF-8, writes the pictures when asked, and hands the result to
// a format writer. Nothing is kept from one movie to the next.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog_reader.h"
#include "export/export_record.h"
#include "export/picture_store.h"
#include "export/progress.h"
#include "platform/code_page.h"
#include "platform/locale.h"

namespace krx {

// The JSON type word of a custom field type: "string", "integer" ... "url".
std::string_view FieldTypeWord(FieldType type);

class ExportHandler final : public CatalogHandler {
 public:
  // `pictures` and `progress` may be null: no picture files, no progress line.
  ExportHandler(FormatWriter& out, CodePage& code_page, const Locale& locale,
                PictureStore* pictures = nullptr, ProgressLine* progress = nullptr)
      : out_(out),
        code_page_(code_page),
        locale_(locale),
        pictures_(pictures),
        progress_(progress) {}

  bool WantsPictureData() const override { return pictures_ != nullptr || out_.WantsPictureData(); }
  bool WantsCustomValues() const override { return true; }
  void HandleCatalog(const CatalogInfo& catalog) override;
  void HandleMovie(std::unique_ptr<TMovie>& movie, const MovieRecordPlace& place) override;
  void HandleEnd(const std::optional<DamagedTail>& damaged_tail) override;

  std::uint64_t movies() const { return movies_; }
  const std::optional<DamagedTail>& damaged_tail() const { return damaged_tail_; }

 private:
  // A value whose text is still to be placed: texts are gathered in one
  // buffer and the views made once it no longer grows.
  struct PendingText {
    ExportValue* value;
    std::size_t begin;
    std::size_t end;
  };
  void AddText(ExportValue& value, std::string_view catalog_text);
  void AddCustom(ExportValue& value, std::string_view text, FieldType type);
  std::string Utf8(std::string_view catalog_text);

  FormatWriter& out_;
  CodePage& code_page_;
  const Locale& locale_;
  PictureStore* pictures_;
  ProgressLine* progress_;

  const TCustomFieldsProperties* registry_ = nullptr;
  std::vector<std::string> custom_names_;  // the registry's tags in UTF-8
  std::vector<FieldType> custom_types_;
  std::uint64_t movies_ = 0;
  std::optional<DamagedTail> damaged_tail_;

  // Reused from movie to movie.
  std::string texts_;
  std::vector<PendingText> pending_;
  std::vector<NamedValue> fields_;
  std::vector<NamedValue> custom_;
  std::vector<const std::string*> custom_values_;
  std::string picture_name_;
};

}  // namespace krx
