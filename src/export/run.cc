#include "export/run.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>

#include "catalog/catalog_reader.h"
#include "catalog/movie_list.h"
#include "export/export_handler.h"
#include "export/formats.h"
#include "export/info.h"
#include "export/options.h"
#include "export/picture_names.h"
#include "export/picture_store.h"
#include "export/pipelined_writer.h"
#include "export/progress.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/picture_folder.h"
#include "platform/staged_output_file.h"

namespace krx {

namespace {

class MovieCounter final : public CatalogHandler {
 public:
  bool WantsPictureData() const override { return false; }
  bool WantsCustomValues() const override { return false; }
  void HandleCatalog(const CatalogInfo&) override {}
  void HandleMovie(std::unique_ptr<TMovie>&, const MovieRecordPlace&) override { ++count; }
  void HandleEnd(const std::optional<DamagedTail>&) override {}
  std::uint64_t count = 0;
};

// The number of digits the picture files' places need. Counting takes a pass
// over the records (picture bytes are skipped), which a pipe cannot give:
// there the places are not padded.
int PlaceWidth(const std::string& catalog, const Locale& locale) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(catalog, error)) return 1;
  TMovieList parts(locale);
  MovieCounter counter;
  ReadCatalogFile(catalog, {parts.Properties(), parts.CustomFieldsProperties()}, counter);
  return DecimalWidth(counter.count);
}

// How the output names the pictures folder: relative to the output's own
// folder when the output is a file, else as given.
std::string PictureReferencePrefix(const std::string& folder, const std::string& output) {
  std::string prefix = folder;
  if (output != "-") {
    const std::filesystem::path output_folder =
        std::filesystem::path(AbsolutePath(output)).parent_path();
    const std::filesystem::path relative =
        std::filesystem::path(AbsolutePath(folder)).lexically_relative(output_folder);
    prefix = relative.empty() ? AbsolutePath(folder) : relative.generic_string();
    if (prefix == ".") return "";
  }
  if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
  return prefix;
}

// Creates the output file's folder when it is missing, as the pictures folder
// is created (its parent must exist). A failure shows when the file is made.
void CreateOutputFolder(const std::string& output) {
  const std::string absolute = AbsolutePath(output);
  const std::filesystem::path file(std::u8string(absolute.begin(), absolute.end()));
  std::error_code error;
  std::filesystem::create_directory(file.parent_path(), error);
}

struct Outcome {
  std::uint64_t replaced = 0;
  std::string code_page;
  std::optional<DamagedTail> damaged_tail;
};

Outcome Run(const ExportOptions& options, Writer& standard_output, std::ostream& err,
            const Locale& locale, const ExportEnvironment& environment) {
  CodePage code_page = CodePage::Open(options.code_page);
  const bool to_file = options.output != "-";
  // Writing the output over the catalog would lose the catalog.
  if (to_file && SameFile(options.catalog, options.output)) {
    throw Error("The output file is the input file");
  }
  std::optional<StagedOutputFile> staged;
  if (to_file) CreateOutputFolder(options.output);
  if (to_file) staged.emplace(StagedOutputFile::Create(options.output, options.overwrite));
  Writer& out = to_file ? staged->writer() : standard_output;

  // The catalog only owns the texts and the definitions; the movies pass through.
  TMovieList catalog(locale);
  const CatalogParts parts{catalog.Properties(), catalog.CustomFieldsProperties()};
  Outcome outcome;
  if (options.info) {
    SummaryHandler summary(code_page);
    ReadCatalogFile(options.catalog, parts, summary);
    if (options.format_given) {
      WriteSummaryJson(out, summary.summary());
    } else {
      WriteSummaryText(out, summary.summary());
    }
  } else {
    FormatSettings settings;
    settings.delimiter = options.delimiter;
    settings.byte_order_mark = options.byte_order_mark;
    settings.picture_column = options.pictures.has_value();
    settings.picture_data = options.picture_data;
    const std::unique_ptr<FormatWriter> format = MakeFormatWriter(
        options.format, out, settings, staged ? staged->temporary_path() : "", options.output);
    if (!format) throw Error("Unknown format \"" + options.format + "\"");
    // The output is formatted on other threads while the catalog is read.
    PipelinedWriter pipelined(*format);
    std::optional<PictureStore> pictures;
    if (options.pictures) {
      const int width = PlaceWidth(options.catalog, locale);
      pictures.emplace(PictureFolder::OpenOrCreate(*options.pictures),
                       PictureReferencePrefix(*options.pictures, options.output), width);
    }
    ProgressLine progress(err);
    const bool show_progress = !options.quiet && to_file && environment.standard_error_is_terminal;
    // With pictures, or for a format that writes its movies in one place (a
    // database), the movies are typed on the reading thread and written on one
    // more; else both happen on the pipeline's workers.
    const bool one_writer = pictures || !format->MakeMovieFormatter();
    FormatWriter& writer = one_writer ? static_cast<FormatWriter&>(pipelined) : *format;
    ExportHandler handler(writer, code_page, locale, pictures ? &*pictures : nullptr,
                          show_progress ? &progress : nullptr);
    handler.RenderInParallel(out, MoviePipeline::DefaultWorkerCount());
    ReadCatalogFile(options.catalog, parts, handler);
    outcome.damaged_tail = handler.damaged_tail();
    outcome.replaced = handler.replaced();
  }
  if (staged) {
    staged->Commit();
  } else {
    standard_output.Flush();
  }
  outcome.replaced = std::max(outcome.replaced, code_page.replaced());
  outcome.code_page = code_page.name();
  return outcome;
}

}  // namespace

int RunExport(std::span<const std::string> arguments, Writer& standard_output, std::ostream& err,
              const Locale& locale, const ExportEnvironment& environment) {
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  try {
    if (std::holds_alternative<ShowHelp>(parsed)) {
      standard_output.Write(HelpText());
      standard_output.Flush();
      return 0;
    }
    if (std::holds_alternative<ShowVersion>(parsed)) {
      standard_output.Write(VersionText());
      standard_output.Flush();
      return 0;
    }
  } catch (const Error& failure) {
    err << "krxexport: " << failure.what() << "\n";
    return 1;
  }
  if (const auto* usage = std::get_if<UsageError>(&parsed)) {
    err << "krxexport: " << usage->message << "\n"
        << "Try 'krxexport --help' for the options.\n";
    return 2;
  }
  const auto& options = std::get<ExportOptions>(parsed);

  Outcome outcome;
  try {
    outcome = Run(options, standard_output, err, locale, environment);
  } catch (const Error& failure) {
    err << "krxexport: " << failure.what() << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    err << "krxexport: Out of memory\n";
    return 1;
  } catch (const std::exception& failure) {
    err << "krxexport: " << failure.what() << "\n";
    return 1;
  }
  if (!options.quiet) {
    if (outcome.replaced > 0) {
      err << "krxexport: warning: " << outcome.replaced << " byte sequence"
          << (outcome.replaced == 1 ? "" : "s") << " that " << outcome.code_page
          << " does not define became U+FFFD\n";
    }
    if (outcome.damaged_tail && !options.info) {
      err << "krxexport: warning: the movie records end in unreadable data at byte offset "
          << outcome.damaged_tail->offset << "; " << outcome.damaged_tail->size
          << " bytes were skipped\n";
    }
  }
  return 0;
}

}  // namespace krx
