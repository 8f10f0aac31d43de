#include "converter/run.h"

#include <memory>
#include <new>

#include "catalog/catalog_reader.h"
#include "catalog/movie_list.h"
#include "platform/error.h"
#include "platform/output_file.h"
#include "platform/paths.h"
#include "platform/program.h"

namespace krx {

std::optional<RunSettings> SettingsFromArguments(std::span<const std::string> arguments) {
  if (arguments.size() < 2) return std::nullopt;
  RunSettings settings;
  settings.input_path = arguments[0];
  settings.output_path = arguments[1];
  // The settings go into the CSV among the catalog's own bytes.
  if (arguments.size() > 2) settings.csv.separator = ArgumentAsNarrowText(arguments[2]);
  if (arguments.size() > 3) settings.csv.separator_substitute = ArgumentAsNarrowText(arguments[3]);
  if (arguments.size() > 4) settings.csv.line_break_substitute = ArgumentAsNarrowText(arguments[4]);
  return settings;
}

std::string_view Banner() {
  return "KRX2CSV database converter.\r\n"
         "Free software by the krx2csv developers.\r\n"
         "This program was made to easily convert Krixel Reel Index files to CSV files,\r\n"
         "but it can be used to convert any Tabulorix file.\r\n"
         "it will work only with .krx file and not with .xml files.\r\n";
}

std::string_view UsageText() {
  return "Please specify input and output filename.\r\n"
         "You can also specify a separator character and which character to use\r\n"
         "to replace it (if none is specified, \";\" will be used and \",\" will\r\n"
         "replace it in fields that contain a \";\").\r\n"
         "Linebreaks will be replaced by the third character specified.\r\n"
         "If none is specified, they will be replaced by a space.\r\n"
         "Special characters such as | / should be enclosed between double quotes.\r\n"
         "\r\n"
         "e.g.:\r\n"
         "krx2csv.exe catalog.krx catalog.csv ; , \"|\"\r\n";
}

namespace {

// Steps of a run after the settings: create the output, then read the catalog
// and write each movie's row as it is read, free the catalog, close. Fails with
// a krx::Error; `damage` learns where unreadable movie records began, if they did.
void Convert(const RunSettings& settings, const Locale& locale,
             std::optional<DamagedTail>& damage) {
  // Creating the output would cut the catalog before it is read.
  if (SameFile(settings.input_path, settings.output_path)) {
    throw Error("The output file is the input file");
  }
  // Nor is another catalog replaced, as the CSV's name was likely forgotten.
  if (IsCatalogFile(settings.output_path)) {
    throw Error("The output file \"" + settings.output_path + "\" is a catalog");
  }
  OutputFile out = OutputFile::Create(settings.output_path);
  // The catalog holds the texts and definitions; the movies pass through the export.
  auto catalog = std::make_unique<TMovieList>(locale);
  try {
    CsvExport csv(out, settings.csv);
    ReadCatalogFile(settings.input_path, {catalog->Properties(), catalog->CustomFieldsProperties()},
                    csv);
    damage = csv.damaged_tail();
  } catch (...) {
    catalog.reset();  // the catalog is freed on every path
    throw;
  }
  FreeObject(catalog);
  out.Close();
}

}  // namespace

int RunConverter(std::span<const std::string> arguments, std::ostream& out, std::ostream& err,
                 const Locale& locale) {
  // Flushed before the run, so that the banner comes first even when the
  // output file is standard output itself.
  out << Banner() << std::flush;
  const std::optional<RunSettings> settings = SettingsFromArguments(arguments);
  if (!settings) {
    out << UsageText();
    out.flush();
    return out ? 0 : 2;
  }

  int status = 0;
  std::optional<DamagedTail> damage;
  try {
    Convert(*settings, locale, damage);
  } catch (const Error& failure) {
    out << "Database conversion error: " << failure.what() << "\r\n";
    if (!failure.detail().empty()) err << "krx2csv: " << failure.detail() << "\r\n";
    status = 1;
  } catch (const std::bad_alloc&) {
    out << "Database conversion error: Out of memory\r\n";
    status = 1;
  } catch (const std::exception& failure) {
    out << "Database conversion error: " << failure.what() << "\r\n";
    status = 1;
  }
  out.flush();
  if (damage) {
    err << "Warning: the movie records end in unreadable data at byte offset " << damage->offset
        << "; " << damage->size << " bytes were skipped.\r\n";
    err.flush();
  }
  return out ? status : 2;
}

}  // namespace krx
