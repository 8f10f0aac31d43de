#include "export/run.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "catalog/catalog_reader.h"
#include "catalog/movie_list.h"
#include "export/export_handler.h"
#include "export/file_tree.h"
#include "export/format.h"
#include "export/info.h"
#include "export/options.h"
#include "export/output_parts.h"
#include "export/picture_names.h"
#include "export/picture_store.h"
#include "export/progress.h"
#include "platform/byte_source.h"
#include "platform/error.h"
#include "platform/interruption.h"
#include "platform/paths.h"
#include "platform/picture_folder.h"
#include "platform/staged_output_file.h"
#include "platform/staged_output_folder.h"

namespace krx {

namespace {

// How the output names the pictures folder: relative to the output's own
// folder when the output is a file, else as given.
std::string PictureReferencePrefix(const std::string& folder, const std::string& output) {
  std::string prefix = folder;
  if (output != "-") {
    const std::filesystem::path output_folder = FileSystemPath(AbsolutePath(output)).parent_path();
    const std::filesystem::path relative =
        FileSystemPath(AbsolutePath(folder)).lexically_relative(output_folder);
    prefix = relative.empty() ? AbsolutePath(folder) : GenericPathText(relative);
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

// The output as its format's target wants it, staged so that the run
// publishes it whole or not at all: a stream to standard output as it is or
// into a staged file; a file that a sink builds, staged with a name to open
// it by; a folder format's tree staged as a folder, or for an output named
// *.zip as one archive in a staged file. A format whose importer limits a
// file's size writes a stream in parts (OutputParts): files of their own, or
// on standard output or a device whole or not at all.
class StagedOutput {
 public:
  // `format` is null for --info, whose summary is a stream.
  StagedOutput(const ExportOptions& options, const Format* format, Writer& standard_output)
      : display_path_(options.output), standard_output_(standard_output) {
    const OutputTarget target = format != nullptr ? format->target : OutputTarget::Stream;
    const std::uint64_t file_limit = format != nullptr ? format->file_limit : 0;
    if (options.output == "-") {
      if (file_limit > 0) parts_.emplace(standard_output, file_limit, format->name);
      return;
    }
    if (file_limit > 0 && OutputParts::TakesParts(options.output)) {
      parts_.emplace(options.output, options.overwrite, file_limit);
      return;
    }
    const bool archive = target == OutputTarget::Folder &&
                         FormatOfFileName(options.output) == FindFormat(kArchiveFormat);
    if (target == OutputTarget::Folder && !archive) {
      tree_.emplace<FolderTree>(StagedOutputFolder::Create(options.output, options.overwrite));
      return;
    }
    file_.emplace(StagedOutputFile::Create(options.output, options.overwrite,
                                           target != OutputTarget::Stream));
    if (target == OutputTarget::Stream) {
      if (file_limit > 0) parts_.emplace(file_->writer(), file_limit, format->name);
      return;
    }
    if (file_->temporary_path().empty()) {
      throw Error("The " + options.format + " format needs a regular output file");
    }
    if (archive) {
      tree_.emplace<ArchiveTree>(PictureArchive::Create(file_->temporary_path(), options.output));
    }
  }

  Writer& writer() {
    if (parts_) return *parts_;
    return file_ ? file_->writer() : standard_output_;
  }
  SinkTarget target() {
    FileTree* tree = std::visit(
        [](auto& held) -> FileTree* {
          if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::monostate>) {
            return nullptr;
          } else {
            return &held;
          }
        },
        tree_);
    return {file_ ? std::string_view(file_->temporary_path()) : std::string_view(), display_path_,
            tree};
  }

  // What the parts' writer says of them, once committed.
  std::vector<std::string> Warnings() const {
    return parts_ ? parts_->Warnings() : std::vector<std::string>();
  }

  // Moves the pictures, then the output, into place. An interruption
  // meanwhile waits until both are there, and a failure of the output takes
  // the pictures back, so that a run leaves either all of its files or none.
  void Commit(std::optional<PictureStore>& pictures, bool overwrite) {
    if (parts_) parts_->Finish();
    if (!file_ && std::holds_alternative<std::monostate>(tree_)) standard_output_.Flush();
    if (auto* archive = std::get_if<ArchiveTree>(&tree_)) archive->Finish();
    DeferInterruptions defer;
    if (pictures) pictures->Commit(overwrite);
    try {
      if (auto* folder = std::get_if<FolderTree>(&tree_)) folder->Commit();
      if (file_) file_->Commit();
      if (parts_) parts_->Commit();
    } catch (...) {
      if (pictures) pictures->Revoke();
      throw;
    }
  }

 private:
  // The format whose ending makes a folder format's output an archive.
  static constexpr std::string_view kArchiveFormat = "zip";

  std::string display_path_;
  Writer& standard_output_;
  std::optional<StagedOutputFile> file_;
  std::variant<std::monostate, FolderTree, ArchiveTree> tree_;
  std::optional<OutputParts> parts_;  // declared after file_, whose writer it may take
};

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
  const std::filesystem::path file = FileSystemPath(AbsolutePath(output));
  std::error_code error;
  if (!std::filesystem::create_directory(file.parent_path(), error)) return {};
  return CreatedFolder(file.parent_path());
}

struct Outcome {
  std::uint64_t movies = 0;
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
  // Nor is another catalog replaced, as the output's name was likely mistyped.
  if (to_file && IsCatalogFile(options.output)) {
    throw Error("The output file \"" + options.output + "\" is a catalog");
  }
  const Format* format = FindFormat(options.format);
  if (format == nullptr || (!format->available && !options.info)) {
    throw Error("Unknown format \"" + options.format + "\"");
  }
  CreatedFolder folder;  // removed after the staged output, when the run fails
  if (to_file) folder = CreateOutputFolder(options.output);
  StagedOutput staged(options, options.info ? nullptr : format, standard_output);
  Writer& out = staged.writer();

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
    ExportOutput output{*format, options.settings, out, staged.target()};
    output.settings.collation = locale.collator.language_tag();
    if (options.pictures) {
      pictures.emplace(PictureFolder::OpenOrCreate(*options.pictures),
                       PictureReferencePrefix(*options.pictures, options.output));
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
    outcome.movies = handler.movies();
    outcome.replaced = handler.replaced();
    outcome.format_warnings = handler.format_warnings();
  }
  staged.Commit(pictures, options.overwrite);
  const std::vector<std::string> part_warnings = staged.Warnings();
  outcome.format_warnings.insert(outcome.format_warnings.end(), part_warnings.begin(),
                                 part_warnings.end());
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
    if (std::holds_alternative<ShowFormats>(parsed)) {
      standard_output.Write(FormatsText());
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
      err << "krxexport: warning: the catalog is damaged: " << outcome.movies
          << (outcome.movies == 1 ? " movie was" : " movies were")
          << " saved, and the rest of the file could not be read (" << outcome.damaged_tail->size
          << " bytes from byte offset " << outcome.damaged_tail->offset << ")\n";
    }
    for (const std::string& warning : outcome.format_warnings) {
      err << "krxexport: warning: " << warning << "\n";
    }
  }
  return 0;
}

}  // namespace krx
