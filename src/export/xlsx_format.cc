#include "export/xlsx_format.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/error.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/staged_output_file.h"
#include "platform/terminal.h"

namespace krx {

namespace {

using xlsx::CellText;
using xlsx::PrepareText;

// Column widths come from the headings and the values of the first rows.
constexpr std::uint64_t kWidthRows = 5000;
constexpr std::size_t kMinWidth = 6;
constexpr std::size_t kMaxWidth = 60;
// Integers of at most this size are exact in a spreadsheet's numbers (doubles).
constexpr std::int64_t kExactIntegers = std::int64_t{1} << 53;
// 1 March 1900: the first day whose day number is the spreadsheet's serial.
constexpr std::int64_t kFirstSerialDay = 61;
// The characters of a date shown as yyyy-mm-dd.
constexpr std::size_t kIsoDateSize = 10;

// The characters of the longest line of `text`, counted up to kMaxWidth.
std::size_t LongestLine(std::string_view text) {
  std::size_t longest = 0;
  std::size_t line = 0;
  for (const char c : text) {
    if (c == '\n') {
      line = 0;
      continue;
    }
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++line;
    longest = std::max(longest, line);
    if (longest >= kMaxWidth) break;
  }
  return longest;
}

// A document property: control characters (which XML cannot hold, and which
// the library leaves as they are there) as spaces, at most 255 bytes, cut at
// a character's start.
std::string PropertyText(std::string_view text) {
  std::string property;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = xlsx::SequenceLength(lead);
    if (property.size() + length > 255 || i + length > text.size()) break;
    if (lead < 0x20) {
      property.push_back(' ');
    } else {
      property.append(text.substr(i, length));
    }
    i += length;
  }
  return property;
}

// The folder that holds `path`.
std::string FolderOf(const std::string& path) {
  const std::filesystem::path folder = FileSystemPath(path).parent_path();
  return folder.empty() ? std::string(".") : PathText(folder);
}

// The folder for the sheets' temporary files, removed as soon as they are
// made: beside the workbook, on the disk chosen for it, rather than in a
// temporary folder that may be small or held in memory; but empty (the
// system's temporary folder) where a removed open file would leave a hidden
// file behind, or where the library's narrow calls cannot name the folder.
std::string ScratchFolder(const std::string& path) {
  const std::string folder = FolderOf(path);
  return HoldsUnnamedFiles(folder) ? FolderForNarrowCalls(folder) : std::string();
}

std::string OptionsText(const std::array<std::uint8_t, 4>& options) {
  std::string text;
  for (const std::uint8_t option : options) {
    if (!text.empty()) text.push_back(' ');
    text += std::to_string(option);
  }
  return text;
}

}  // namespace

void XlsxSink::WorkbookDeleter::operator()(lxw_workbook* workbook) const noexcept {
  // A workbook that was never closed: its sheets' temporary files are closed
  // here, as closing would have done.
  lxw_worksheet* sheet = nullptr;
  LXW_FOREACH_WORKSHEET(sheet, workbook) {
    if (sheet->optimize_tmpfile != nullptr) {
      std::fclose(sheet->optimize_tmpfile);
      sheet->optimize_tmpfile = nullptr;
      sheet->file = nullptr;
    }
  }
  lxw_workbook_free(workbook);
}

XlsxSink::XlsxSink(std::string path, std::string display_path, bool picture_column,
                   std::uint32_t movies_per_sheet, std::vector<FormatSettings::Column> columns)
    : path_(std::move(path)),
      display_path_(std::move(display_path)),
      tmpdir_(ScratchFolder(display_path_)),
      picture_column_(picture_column),
      movies_per_sheet_(std::max<std::uint32_t>(movies_per_sheet, 1)),
      chosen_(std::move(columns)) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = tmpdir_.empty() ? nullptr : tmpdir_.data();
  // A sheet of a million text-heavy rows can pass the 4 GiB of a plain zip entry.
  options.use_zip64 = LXW_TRUE;
  workbook_.reset(workbook_new_opt(path_.c_str(), &options));
  if (!workbook_) Fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
  heading_ = workbook_add_format(workbook_.get());
  date_ = workbook_add_format(workbook_.get());
  rating_ = workbook_add_format(workbook_.get());
  wrap_ = workbook_add_format(workbook_.get());
  if (heading_ == nullptr || date_ == nullptr || rating_ == nullptr || wrap_ == nullptr) {
    Fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
  }
  format_set_bold(heading_);
  format_set_num_format(date_, "yyyy-mm-dd");
  format_set_num_format(rating_, "0.0");
  format_set_text_wrap(wrap_);
}

XlsxSink::~XlsxSink() = default;

void XlsxSink::Fail(int error) const {
  throw Error("Cannot write the workbook \"" + display_path_ +
              "\": " + lxw_strerror(static_cast<lxw_error>(error)));
}

void XlsxSink::FailForTheSystem(int error_number) const {
  throw Error("Cannot write the workbook \"" + display_path_ + "\": " +
              (error_number != 0 ? TrimmedDescription(std::strerror(error_number))
                                 : std::string("a temporary file could not be written")));
}

void XlsxSink::CheckSheetFile() const {
  // The library writes the rows into a temporary file without looking at
  // the outcome: a disk that cannot take them would give a cut sheet, and a
  // workbook that no program opens.
  if (movies_ != nullptr && movies_->file != nullptr && std::ferror(movies_->file)) {
    FailForTheSystem(errno);
  }
}

lxw_worksheet* XlsxSink::AddSheet(const std::string& name) {
  lxw_worksheet* sheet = workbook_add_worksheet(workbook_.get(), name.c_str());
  // The sheet names are valid and distinct: what fails is its temporary file.
  if (sheet == nullptr) Fail(LXW_ERROR_CREATING_TMPFILE);
  return sheet;
}

void XlsxSink::Text(lxw_worksheet* sheet, std::uint32_t row, std::uint16_t column,
                    std::string_view text, std::size_t* width) {
  if (text.empty()) return;  // the library writes no cell for an empty text
  const CellText cell = PrepareText(text);
  if (cell.cut) ++cut_texts_;
  const bool lines = text.find('\n') != std::string_view::npos;
  Check(worksheet_write_string(sheet, row, column, cell.text.c_str(), lines ? wrap_ : nullptr));
  if (width != nullptr) *width = std::max(*width, LongestLine(text));
}

void XlsxSink::Begin(const ExportCatalog& catalog) {
  catalog_ = catalog;
  for (TableColumn& chosen : ChosenColumns(catalog, chosen_)) {
    columns_.push_back({chosen.heading, 0, std::move(chosen)});
  }
  // Counted before the columns are made: a catalog may define a million fields.
  const std::size_t column_count =
      !chosen_.empty()
          ? columns_.size()
          : catalog.fields.size() + catalog.definitions.size() + (picture_column_ ? 1 : 0);
  if (column_count > LXW_COL_MAX) {
    throw Error("Cannot write the workbook \"" + display_path_ +
                "\": " + std::to_string(column_count) + " columns are more than a sheet holds (" +
                std::to_string(LXW_COL_MAX) + ")");
  }
  if (chosen_.empty()) {
    columns_.reserve(column_count);
    for (const ExportField& field : catalog.fields) columns_.push_back({std::string(field.tag)});
    for (const ExportDefinition& definition : catalog.definitions) {
      columns_.push_back({std::string(definition.column)});
    }
    if (picture_column_) columns_.push_back({std::string(kPictureColumn)});
  }

  const std::string title = PropertyText(catalog.texts[3]);
  const std::string author = PropertyText(catalog.texts[0]);
  lxw_doc_properties properties{};
  properties.title = const_cast<char*>(title.c_str());
  properties.author = const_cast<char*>(author.c_str());
  Check(workbook_set_properties(workbook_.get(), &properties));
  StartMoviesSheet();
}

void XlsxSink::StartMoviesSheet() {
  const std::string name = movie_sheets_.empty()
                               ? "Movies"
                               : "Movies (" + std::to_string(movie_sheets_.size() + 1) + ")";
  movies_ = AddSheet(name);
  movie_sheets_.push_back(movies_);
  row_ = 0;
  links_ = 0;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    Column& column = columns_[c];
    const CellText heading = PrepareText(column.heading);
    if (!heading.text.empty()) {
      Check(worksheet_write_string(movies_, 0, static_cast<lxw_col_t>(c), heading.text.c_str(),
                                   heading_));
    }
    column.width = std::max(column.width, LongestLine(column.heading));
  }
  worksheet_freeze_panes(movies_, 1, 0);
}

void XlsxSink::FinishMoviesSheet() {
  const auto last = static_cast<lxw_col_t>(columns_.size() - 1);
  Check(worksheet_autofilter(movies_, 0, 0, row_, last));
}

void XlsxSink::Value(std::uint16_t column, const ExportValue& value) {
  Column& info = columns_[column];
  const bool measure = movies_written_ <= kWidthRows;
  std::size_t shown = 0;
  switch (value.kind) {
    case ExportValue::Kind::Null:
      return;
    case ExportValue::Kind::Boolean:
      Check(worksheet_write_boolean(movies_, row_, column, value.boolean ? 1 : 0, nullptr));
      shown = 5;
      break;
    case ExportValue::Kind::Integer: {
      const bool exact = value.integer <= kExactIntegers && value.integer >= -kExactIntegers;
      if (exact) {
        Check(worksheet_write_number(movies_, row_, column, static_cast<double>(value.integer),
                                     nullptr));
      }
      if (!exact || measure) {
        const std::string_view digits = ValueText(value, scratch_);
        if (!exact) Text(movies_, row_, column, digits);
        shown = digits.size();
      }
      break;
    }
    case ExportValue::Kind::Tenths:
      Check(worksheet_write_number(movies_, row_, column, static_cast<double>(value.integer) / 10,
                                   rating_));
      if (measure) shown = ValueText(value, scratch_).size();
      break;
    case ExportValue::Kind::Decimal:
      if (std::isfinite(value.real())) {
        Check(worksheet_write_number(movies_, row_, column, value.real(), nullptr));
      } else {
        Text(movies_, row_, column, value.text);  // out of a double's range
      }
      shown = value.text.size();
      break;
    case ExportValue::Kind::Date:
      // The day number is the spreadsheet's serial from 1 March 1900 on;
      // before it, its calendar counts a day that never was.
      if (value.integer >= kFirstSerialDay) {
        Check(worksheet_write_number(movies_, row_, column, static_cast<double>(value.integer),
                                     date_));
        shown = kIsoDateSize;
      } else {
        Text(movies_, row_, column, ValueText(value, scratch_), measure ? &shown : nullptr);
      }
      break;
    case ExportValue::Kind::Text:
      Text(movies_, row_, column, value.text, measure ? &shown : nullptr);
      break;
  }
  if (measure) info.width = std::max(info.width, shown);
}

void XlsxSink::Picture(std::uint16_t column, const ExportPicture& picture) {
  if (!picture.file || picture.file->empty()) return;
  const std::string file(*picture.file);
  const CellText shown = PrepareText(file);
  // A sheet holds a limited number of links, each of a limited length: past
  // those the file's name is written as a text.
  if (links_ < LXW_MAX_NUMBER_URLS && !shown.cut) {
    const std::string target = xlsx::LinkTarget(file);
    const lxw_error linked =
        worksheet_write_url_opt(movies_, row_, column, target.c_str(), nullptr, nullptr, nullptr);
    if (linked == LXW_NO_ERROR) {
      // The cell shows the name as given: the library would show it with
      // backslashes, the form of its link targets.
      ++links_;
      Check(worksheet_write_string(movies_, row_, column, shown.text.c_str(),
                                   workbook_get_default_url_format(workbook_.get())));
    } else if (linked == LXW_ERROR_WORKSHEET_MAX_URL_LENGTH_EXCEEDED) {
      Text(movies_, row_, column, file);
    } else {
      Fail(linked);
    }
  } else {
    Text(movies_, row_, column, file);
  }
  if (movies_written_ <= kWidthRows) {
    columns_[column].width = std::max(columns_[column].width, LongestLine(file));
  }
}

void XlsxSink::Movie(const ExportMovie& movie) {
  if (row_ == movies_per_sheet_) {
    FinishMoviesSheet();
    StartMoviesSheet();
  }
  ++row_;
  ++movies_written_;
  std::uint16_t column = 0;
  if (!chosen_.empty()) {
    for (; column < columns_.size(); ++column) {
      if (columns_[column].value.source != TableColumn::Source::Picture) {
        Value(column, ColumnValue(movie, columns_[column].value));
      } else if (movie.picture) {
        Picture(column, *movie.picture);
      }
    }
    return;
  }
  for (const auto* values : {&movie.fields, &movie.custom}) {
    for (const NamedValue& value : *values) Value(column++, value.value);
  }
  if (picture_column_ && movie.picture) Picture(column, *movie.picture);
  CheckSheetFile();
}

void XlsxSink::CustomFieldsSheet() {
  lxw_worksheet* sheet = AddSheet("Custom fields");
  static constexpr std::string_view kHeadings[] = {
      "Tag",     "Name",         "Type",         "Default",      "List values", "Separator",
      "Options", "List options", "Extra text A", "Extra text B", "Extra text C"};
  std::vector<std::size_t> widths;
  for (std::size_t c = 0; c < std::size(kHeadings); ++c) {
    Check(
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), kHeadings[c].data(), heading_));
    widths.push_back(kHeadings[c].size());
  }
  std::uint32_t row = 0;
  for (const ExportDefinition& d : catalog_.definitions) {
    ++row;
    std::string list_values;
    for (const std::string& value : d.list_values) {
      if (!list_values.empty()) list_values.push_back('\n');
      list_values += value;
    }
    const std::string options = OptionsText(d.options);
    const std::string list_options = OptionsText(d.list_options);
    const std::string_view texts[] = {
        d.tag,           d.name,  FieldTypeWord(d.type), d.default_value,  list_values,
        d.separator,     options, list_options,          d.extra_texts[0], d.extra_texts[1],
        d.extra_texts[2]};
    for (std::size_t c = 0; c < std::size(texts); ++c) {
      Text(sheet, row, static_cast<lxw_col_t>(c), texts[c],
           row <= kWidthRows ? &widths[c] : nullptr);
    }
  }
  for (std::size_t c = 0; c < widths.size(); ++c) {
    const double width = static_cast<double>(std::clamp(widths[c] + 2, kMinWidth, kMaxWidth));
    Check(worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width,
                               nullptr));
  }
  worksheet_freeze_panes(sheet, 1, 0);
}

void XlsxSink::CatalogSheet(const std::optional<DamagedTail>& damaged_tail) {
  lxw_worksheet* sheet = AddSheet("Catalog");
  Check(worksheet_write_string(sheet, 0, 0, "Property", heading_));
  Check(worksheet_write_string(sheet, 0, 1, "Value", heading_));
  const std::pair<std::string_view, std::string_view> texts[] = {
      {"Format version", catalog_.format_version},
      {"Text A", catalog_.texts[0]},
      {"Text B", catalog_.texts[1]},
      {"Text C", catalog_.texts[2]},
      {"Text D", catalog_.texts[3]},
      {"Definitions text A", catalog_.definitions_texts[0]},
      {"Definitions text B", catalog_.definitions_texts[1]},
  };
  std::uint32_t row = 0;
  std::size_t width = 0;
  for (const auto& [property, text] : texts) {
    Text(sheet, ++row, 0, property);
    Text(sheet, row, 1, text, &width);
  }
  if (damaged_tail) {
    const std::pair<std::string_view, std::uint64_t> numbers[] = {
        {"Damaged tail offset", damaged_tail->offset},
        {"Damaged tail bytes skipped", damaged_tail->size},
    };
    for (const auto& [property, number] : numbers) {
      Text(sheet, ++row, 0, property);
      Check(worksheet_write_number(sheet, row, 1, static_cast<double>(number), nullptr));
    }
  }
  Check(worksheet_set_column(sheet, 0, 0, 28, nullptr));
  Check(worksheet_set_column(
      sheet, 1, 1, static_cast<double>(std::clamp(width + 2, kMinWidth, kMaxWidth)), nullptr));
}

void XlsxSink::End(const std::optional<DamagedTail>& damaged_tail) {
  FinishMoviesSheet();
  for (lxw_worksheet* sheet : movie_sheets_) {
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const auto column = static_cast<lxw_col_t>(c);
      const std::size_t width = std::clamp(columns_[c].width + 2, kMinWidth, kMaxWidth);
      Check(worksheet_set_column(sheet, column, column, static_cast<double>(width), nullptr));
    }
  }
  CustomFieldsSheet();
  CatalogSheet(damaged_tail);
  for (lxw_worksheet* sheet : movie_sheets_) {
    if (sheet->file != nullptr && std::fflush(sheet->file) != 0) FailForTheSystem(errno);
  }
  // Closing frees the workbook whether or not it succeeds. The library
  // prints its own lines about a failure, naming the temporary file; the
  // failure is told once, in the workbook's name, with the system's cause.
  errno = 0;
  lxw_error closed = LXW_NO_ERROR;
  {
    const SilencedStandardError quiet;
    closed = workbook_close(workbook_.release());
  }
  const int error_number = errno;
  if (closed == LXW_NO_ERROR) return;
  if (error_number != 0 && closed != LXW_ERROR_MEMORY_MALLOC_FAILED) {
    FailForTheSystem(error_number);
  }
  Fail(closed);
}

std::unique_ptr<FormatSink> MakeXlsxSink(const FormatSettings& settings, const SinkTarget& target) {
  return std::make_unique<XlsxSink>(std::string(target.file), std::string(target.display_path),
                                    settings.picture_column, xlsx::kMoviesPerSheet,
                                    settings.columns);
}

std::vector<std::string> XlsxSink::Warnings() const {
  if (cut_texts_ == 0) return {};
  return {std::to_string(cut_texts_) + (cut_texts_ == 1 ? " text was" : " texts were") +
          " longer than a spreadsheet cell holds and cut to " +
          std::to_string(xlsx::kCellCharacters) + " characters"};
}

}  // namespace krx
