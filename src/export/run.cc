#include "export/run.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "catalog/catalog_reader.h"
#include "catalog/movie_list.h"
#include "export/export_handler.h"
#include "export/format.h"
#include "export/info.h"
#include "export/options.h"
#include "export/output_parts.h"
#include "export/picture_archive.h"
#include "export/picture_names.h"
#include "export/picture_store.h"
#include "export/progress.h"
#include "platform/byte_source.h"
#include "platform/error.h"
#include "platform/interruption.h"
#include "platform/paths.h"
#include "platform/picture_folder.h"
#include "platform/staged_output_file.h"

namespace krx {

namespace {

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

// The catalog's bytes: standard input for "-", else the file, opened once.
std::unique_ptr<FileSource> OpenCatalog(const std::string& catalog) {
  try {
    return catalog == "-" ? FileSource::StandardInput() : FileSource::Open(catalog);
  } catch (const Error& failure) {
    throw Error("Unable to load file \"" + catalog + "\": " + failure.what());
  }
}

// Moves the pictures, then the output, into place. An interruption meanwhile
// waits until both are there, and a failure of the output takes the pictures
// back, so that a run leaves either all of its files or none.
void CommitFiles(std::optional<StagedOutputFile>& staged, std::optional<OutputParts>& parts,
                 std::optional<PictureStore>& pictures, bool overwrite) {
  DeferInterruptions defer;
  if (pictures) pictures->Commit(overwrite);
  try {
    if (staged) staged->Commit();
    if (parts) parts->Commit();
  } catch (...) {
    if (pictures) pictures->Revoke();
    throw;
  }
}

// The output file's folder when the run created it, removed again (while it
// is empty, so nothing put there since goes) unless the run keeps it.
class CreatedFolder {
 public:
  CreatedFolder() = default;
  explicit CreatedFolder(std::filesystem::path path) : path_(std::move(path)) {}
  CreatedFolder(CreatedFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  CreatedFolder& operator=(CreatedFolder&& other) noexcept {
    std::swap(path_, other.path_);
    return *this;
  }
  ~CreatedFolder() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove(path_, error);
  }
  void Keep() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// Creates the output file's folder when it is missing, as the pictures folder
// is created (its parent must exist). A failure shows when the file is made.
CreatedFolder CreateOutputFolder(const std::string& output) {
  // std::filesystem takes the name in UTF-8 (on Windows not in the ANSI code page).
  const std::string absolute = PathAsUtf8(AbsolutePath(output));
  const std::filesystem::path file(std::u8string(absolute.begin(), absolute.end()));
  std::error_code error;
  if (!std::filesystem::create_directory(file.parent_path(), error)) return {};
  return CreatedFolder(file.parent_path());
}

struct Outcome {
  std::uint64_t replaced = 0;
  std::string code_page;
  std::optional<DamagedTail> damaged_tail;
  std::vector<std::string> format_warnings;
};

Outcome Run(const ExportOptions& options, Writer& standard_output, std::ostream& err,
            const Locale& locale, const ExportEnvironment& environment) {
  CodePage code_page =
      CodePage::Open(options.code_page.empty() ? locale.collator.code_page() : options.code_page);
  const bool to_file = options.output != "-";
  // Writing the output over the catalog would lose the catalog.
  if (to_file && options.catalog != "-" && SameFile(options.catalog, options.output)) {
    throw Error("The output file is the input file");
  }
  CreatedFolder folder;  // removed after the staged file, when the run fails
  std::optional<StagedOutputFile> staged;
  // A format whose importer limits a file's size writes a file in parts; a
  // stream, or a device, gets it whole or not at all.
  const Format* chosen = options.info ? nullptr : FindFormat(options.format);
  const std::uint64_t file_limit = chosen != nullptr ? chosen->file_limit : 0;
  std::optional<OutputParts> file_parts;
  if (to_file && file_limit > 0 && OutputParts::TakesParts(options.output)) {
    folder = CreateOutputFolder(options.output);
    file_parts.emplace(options.output, options.overwrite, file_limit);
  } else if (to_file) {
    folder = CreateOutputFolder(options.output);
    // A format that builds a file of its own opens the temporary file by name.
    const Format* format = FindFormat(options.format);
    staged.emplace(StagedOutputFile::Create(options.output, options.overwrite,
                                            format != nullptr && format->writes_file()));
  }
  if (file_limit > 0 && !file_parts) {
    file_parts.emplace(to_file ? staged->writer() : standard_output, file_limit, chosen->name);
  }
  Writer& out = file_parts ? *file_parts : to_file ? staged->writer() : standard_output;

  // The catalog only owns the texts and the definitions; the movies pass through.
  TMovieList catalog(locale);
  const CatalogParts parts{catalog.Properties(), catalog.CustomFieldsProperties()};
  Outcome outcome;
  const std::unique_ptr<FileSource> source = OpenCatalog(options.catalog);
  std::optional<PictureStore> pictures;
  if (options.info) {
    SummaryHandler summary(code_page);
    ReadCatalogSource(*source, options.catalog, parts, summary);
    if (options.list_columns) {
      WriteColumnNames(out, summary.summary(), options.format_given);
    } else if (options.format_given) {
      WriteSummaryJson(out, summary.summary());
    } else {
      WriteSummaryText(out, summary.summary());
    }
  } else {
    const Format* format = FindFormat(options.format);
    if (format == nullptr || !format->available) {
      throw Error("Unknown format \"" + options.format + "\"");
    }
    ExportOutput output{*format, options.settings, out};
    if (format->writes_file()) {
      if (!staged || staged->temporary_path().empty()) {
        throw Error("The " + std::string(format->name) + " format needs a regular output file");
      }
      output.target = {staged->temporary_path(), options.output};
    }
    if (options.pictures) {
      pictures.emplace(PictureFolder::OpenOrCreate(*options.pictures),
                       PictureReferencePrefix(*options.pictures, options.output));
    } else if (format->picture_archive) {
      pictures.emplace(PictureArchive::Create(staged->temporary_path(), options.output));
    }
    const bool progress_wanted = !options.quiet && to_file;
    const HostProgress host = progress_wanted ? environment.host_progress : nullptr;
    ProgressLine progress(err, host);
    const bool show_progress =
        progress_wanted && (host != nullptr || environment.standard_error_is_terminal);
    ExportHandler handler(output, code_page, locale, pictures ? &*pictures : nullptr,
                          show_progress ? &progress : nullptr);
    ReadCatalogSource(*source, options.catalog, parts, handler);
    outcome.damaged_tail = handler.damaged_tail();
    outcome.replaced = handler.replaced();
    outcome.format_warnings = handler.format_warnings();
  }
  if (file_parts) file_parts->Finish();
  if (!staged) standard_output.Flush();
  CommitFiles(staged, file_parts, pictures, options.overwrite);
  if (file_parts) {
    const auto& warnings = file_parts->Warnings();
    outcome.format_warnings.insert(outcome.format_warnings.end(), warnings.begin(), warnings.end());
  }
  folder.Keep();
  outcome.replaced = std::max(outcome.replaced, code_page.replaced());
  outcome.code_page = code_page.name();
  return outcome;
}

}  // namespace

int RunExport(std::span<const std::string> arguments, Writer& standard_output, std::ostream& err,
              const Locale& locale, const ExportEnvironment& environment) {
  ParsedCommandLine parsed;
  try {
    parsed = ParseCommandLine(arguments);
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
  } catch (const std::bad_alloc&) {
    err << "krxexport: Out of memory\n";
    return 1;
  }
  // A usage error, found on the command line or once the catalog is read.
  const auto usage_error = [&err](std::string_view message) {
    err << "krxexport: " << message << "\n"
        << "Try 'krxexport --help' for the options.\n";
    return 2;
  };
  if (const auto* usage = std::get_if<UsageError>(&parsed)) return usage_error(usage->message);
  const auto& options = std::get<ExportOptions>(parsed);

  Outcome outcome;
  try {
    outcome = Run(options, standard_output, err, locale, environment);
  } catch (const Error& failure) {
    if (failure.usage()) return usage_error(failure.what());
    // The detail names the file and gives the system's description.
    err << "krxexport: " << (failure.detail().empty() ? failure.what() : failure.detail()) << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    err << "krxexport: Out of memory exporting \"" << options.catalog << "\"\n";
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
    for (const std::string& warning : outcome.format_warnings) {
      err << "krxexport: warning: " << warning << "\n";
    }
  }
  return 0;
}

}  // namespace krx
