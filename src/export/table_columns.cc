#include "export/table_columns.h"

#include <algorithm>
#include <unordered_set>

#include "platform/error.h"

namespace krx {

namespace {

// How many names an unknown field's message gives before it says how many more.
constexpr std::size_t kNamesInMessage = 60;

}  // namespace

std::vector<std::string_view> ColumnNames(const ExportCatalog& catalog) {
  std::vector<std::string_view> names;
  names.reserve(catalog.fields.size() + catalog.definitions.size() + 1);
  for (const ExportField& field : catalog.fields) names.push_back(field.tag);
  for (const ExportDefinition& definition : catalog.definitions) {
    names.push_back(definition.column);
  }
  names.push_back(kPictureColumn);
  return names;
}

TableColumn FindColumn(const ExportCatalog& catalog, std::string_view option, std::string_view name,
                       std::string_view heading) {
  TableColumn column{std::string(heading)};
  for (std::size_t i = 0; i < catalog.fields.size(); ++i) {
    if (catalog.fields[i].tag == name) {
      column.source = TableColumn::Source::Field;
      column.index = i;
      return column;
    }
  }
  for (std::size_t i = 0; i < catalog.definitions.size(); ++i) {
    if (catalog.definitions[i].column == name) {
      column.source = TableColumn::Source::Custom;
      column.index = i;
      return column;
    }
  }
  if (name == kPictureColumn) {
    column.source = TableColumn::Source::Picture;
    return column;
  }
  const std::vector<std::string_view> names = ColumnNames(catalog);
  std::string message = std::string(option) + ": the catalog has no field \"" + std::string(name) +
                        "\"; its fields are ";
  for (std::size_t i = 0; i < names.size() && i < kNamesInMessage; ++i) {
    message += (i > 0 ? ", " : "") + std::string(names[i]);
  }
  if (names.size() > kNamesInMessage) {
    message += " and " + std::to_string(names.size() - kNamesInMessage) +
               " more (krxexport --info --columns lists them all)";
  }
  throw Error::Usage(message);
}

std::vector<TableColumn> ChosenColumns(const ExportCatalog& catalog,
                                       std::span<const FormatSettings::Column> chosen_columns) {
  std::vector<TableColumn> columns;
  columns.reserve(chosen_columns.size());
  for (const FormatSettings::Column& chosen : chosen_columns) {
    columns.push_back(FindColumn(catalog, kColumnsOption.name, chosen.field, chosen.heading));
  }
  return columns;
}

ExportValue ColumnValue(const ExportMovie& movie, const TableColumn& column) {
  switch (column.source) {
    case TableColumn::Source::Field:
      return movie.fields[column.index].value;
    case TableColumn::Source::Custom:
      return movie.custom[column.index].value;
    case TableColumn::Source::Picture:
      break;
  }
  if (movie.picture && movie.picture->file) return ExportValue::Text(*movie.picture->file);
  return ExportValue::Null();
}

std::string TakeColumns(std::string_view value, FormatSettings& settings) {
  std::vector<FormatSettings::Column> columns;
  std::unordered_set<std::string> headings;
  // Each item's heading and field, a backslash taking the next character as it is.
  std::string part;
  std::string heading;
  bool renamed = false;
  const auto finish = [&]() -> std::string {
    FormatSettings::Column column;
    column.field = part;
    column.heading = renamed ? heading : part;
    if (column.field.empty() || column.heading.empty()) {
      return "--columns needs FIELD or NAME=FIELD for each column, separated by commas";
    }
    if (!headings.insert(column.heading).second) {
      return "--columns names the column \"" + column.heading + "\" twice";
    }
    columns.push_back(std::move(column));
    part.clear();
    heading.clear();
    renamed = false;
    return "";
  };
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      part.push_back(value[++i]);
    } else if (c == '=' && !renamed) {
      heading = std::move(part);
      part.clear();
      renamed = true;
    } else if (c == ',') {
      if (std::string wrong = finish(); !wrong.empty()) return wrong;
    } else {
      part.push_back(c);
    }
  }
  if (std::string wrong = finish(); !wrong.empty()) return wrong;
  settings.columns = std::move(columns);
  return "";
}

}  // namespace krx
