// The xlsx format: the catalog as a spreadsheet workbook, written with
// libxlsxwriter in its constant-memory mode (each row goes to a temporary file
// as soon as the next one starts, so memory does not grow with the movies).
//
//   Movies         a frozen header row with an autofilter (the standard
//                  fields' tags, each custom field's column name, Picture
//                  with --pictures), then one row per movie in file order; past
//                  1,048,575 movies the rows go on in "Movies (2)" and so on
//   Custom fields  one row per definition: tag, name, type, default, list
//                  values (one per line), separator, options, list options,
//                  extra texts
//   Catalog        the format version, the catalog's texts and, when the
//                  records end in damage, where and how many bytes were skipped
//
// Every cell is typed: integers and reals are numbers (Rating shown with one
// decimal), dates are numbers with a yyyy-mm-dd format, booleans are
// booleans, a value that is not set is no cell, and every text is a text cell
// whatever it looks like. A text the spreadsheet cannot hold as such stays
// text: a date before 1 March 1900 (where the spreadsheet's calendar is wrong),
// a real out of a double's range, an integer past 2^53 (a double's exact
// range). A Picture cell links to the written file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_record.h"
#include "export/format.h"
#include "export/table_columns.h"
#include "export/xlsx_text.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace krx {

namespace xlsx {

// The most rows below a sheet's header.
inline constexpr std::uint32_t kMoviesPerSheet = 1048575;

}  // namespace xlsx

class XlsxSink final : public FormatSink {
 public:
  // Builds the workbook at `path` (an existing empty file, replaced when the
  // workbook is closed); messages name `display_path`. With `picture_column`
  // the rows end in a link to each written picture. `movies_per_sheet` is
  // smaller only in tests.
  // `columns` are those --columns chose; none: every field.
  XlsxSink(std::string path, std::string display_path, bool picture_column,
           std::uint32_t movies_per_sheet = xlsx::kMoviesPerSheet,
           std::vector<FormatSettings::Column> columns = {});
  ~XlsxSink() override;
  XlsxSink(const XlsxSink&) = delete;
  XlsxSink& operator=(const XlsxSink&) = delete;

  void Begin(const ExportCatalog& catalog) override;
  void Movie(const ExportMovie& movie) override;
  // Writes the other sheets and closes the workbook.
  void End(const std::optional<DamagedTail>& damaged_tail) override;
  std::vector<std::string> Warnings() const override;

 private:
  struct Column {
    std::string heading;
    std::size_t width = 0;   // the widest value seen, in characters
    TableColumn value = {};  // where a chosen column's values come from
  };
  struct WorkbookDeleter {
    void operator()(lxw_workbook* workbook) const noexcept;
  };

  [[noreturn]] void Fail(int error) const;
  void Check(int error) const {
    if (error != 0) Fail(error);
  }
  // Fails with the system's description of `error_number` (an errno).
  [[noreturn]] void FailForTheSystem(int error_number) const;
  // Fails when a row could not be written to the movies sheet's file.
  void CheckSheetFile() const;
  lxw_worksheet* AddSheet(const std::string& name);
  void StartMoviesSheet();
  void FinishMoviesSheet();
  // Writes `text` as a text cell; `width` (if any) takes its widest line.
  void Text(lxw_worksheet* sheet, std::uint32_t row, std::uint16_t column, std::string_view text,
            std::size_t* width = nullptr);
  void Value(std::uint16_t column, const ExportValue& value);
  void Picture(std::uint16_t column, const ExportPicture& picture);
  void CustomFieldsSheet();
  void CatalogSheet(const std::optional<DamagedTail>& damaged_tail);

  std::string path_;
  std::string display_path_;
  // For its sheets: the workbook's folder, spelt for the library's narrow
  // calls, or empty for the system's temporary folder.
  std::string tmpdir_;
  bool picture_column_;
  std::uint32_t movies_per_sheet_;
  std::vector<FormatSettings::Column> chosen_;  // --columns
  std::unique_ptr<lxw_workbook, WorkbookDeleter> workbook_;
  lxw_format* heading_ = nullptr;
  lxw_format* date_ = nullptr;
  lxw_format* rating_ = nullptr;
  lxw_format* wrap_ = nullptr;

  ExportCatalog catalog_;  // its texts and definitions, for the sheets after the movies
  std::vector<Column> columns_;
  lxw_worksheet* movies_ = nullptr;  // the Movies sheet being filled
  std::vector<lxw_worksheet*> movie_sheets_;
  std::uint32_t row_ = 0;  // the last row written in movies_
  std::uint64_t movies_written_ = 0;
  std::uint32_t links_ = 0;  // hyperlinks in movies_
  std::uint64_t cut_texts_ = 0;
  std::string scratch_;  // a value's text, when it is made
};

// The xlsx format's sink: a workbook at the target, with a Picture column
// when the settings ask for one.
std::unique_ptr<FormatSink> MakeXlsxSink(const FormatSettings& settings, const SinkTarget& target);

}  // namespace krx
