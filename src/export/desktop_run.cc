#include "export/desktop_run.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "export/format.h"
#include "platform/command_line.h"
#include "platform/interruption.h"
#include "platform/paths.h"

namespace krx {

namespace {

constexpr std::string_view kCloseLine = "Press Enter to close this window.\n";

constexpr std::string_view kGuide =
    "krxexport exports .krx movie catalogs.\n"
    "\n"
    "Drop a catalog file (or several) on krxexport.exe: beside each catalog it\n"
    "writes NAME.xlsx, a workbook, and NAME\\index.html, a page to open in a web\n"
    "browser, with the covers in NAME\\covers, and NAME\\library, a folder per\n"
    "movie for Kodi, Jellyfin, Emby or Plex. Files already there are kept.\n"
    "\n"
    "Or drop a catalog on this window, then press Enter.\n"
    "\n"
    "From a command prompt, \"krxexport --help\" says all it can do.\n"
    "\n";

// Whether every argument is a file name: what Explorer passes for dropped files.
bool OnlyFileNames(std::span<const std::string> arguments) {
  // One argument that is empty or opens with "-" makes the whole list a command line: a.krx with
  // -q goes to RunExport as given.
  for (const std::string& argument : arguments) {
    if (argument.empty() || argument.front() == '-') return false;
  }
  return !arguments.empty();
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Exports one catalog as a workbook, a page and a media server's library;
// false after a failure, which RunExport has reported.
bool ExportDropped(const std::string& catalog, Writer& standard_output, std::ostream& out,
                   const Locale& locale, const ExportEnvironment& environment,
                   const DesktopFiles& files) {
  const std::string absolute = AbsolutePath(catalog);
  const std::size_t slash = absolute.find_last_of(kPathSeparator);
  std::string folder = slash == std::string::npos ? "." : absolute.substr(0, slash);
  if (folder.empty()) folder = std::string(1, kPathSeparator);  // the root of a POSIX system
  const std::string name = slash == std::string::npos ? absolute : absolute.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);

  out << "Exporting " << Quoted(absolute) << "\n";
  if (!files.folder_takes_new_files(folder)) {
    const std::string documents = files.documents_folder();
    if (documents.empty() || !files.folder_takes_new_files(documents)) {
      out << "krxexport: Cannot write into " << Quoted(folder)
          << " beside the catalog, nor into a Documents folder.\n";
      return false;
    }
    out << "Cannot write into " << Quoted(folder) << " beside the catalog; writing into "
        << "the Documents folder " << Quoted(documents) << " instead.\n";
    folder = documents;
  }
  const std::string base_name = FreeOutputName(folder, stem, kPathSeparator, files.exists);
  if (base_name.empty()) {
    out << "krxexport: Cannot find a free name for " << Quoted(stem) << " in " << Quoted(folder)
        << ".\n";
    return false;
  }
  const std::string base = folder + kPathSeparator + base_name;

  // The workbook first, with the catalog's warnings; the page after it quietly,
  // as it reads the same catalog again.
  // Ctrl+C or the window closed before the page is written takes the
  // workbook and the page's folder too: a drop leaves all of its files or none.
  bool quiet = false;
  std::optional<RemovedIfInterrupted> workbook;
  const Format* xlsx = FindFormat("xlsx");
  if (xlsx != nullptr && xlsx->available) {
    const std::vector<std::string> arguments = {"-o", base + ".xlsx", catalog};
    if (RunExport(arguments, standard_output, out, locale, environment) != 0) return false;
    workbook.emplace(base + ".xlsx", /*folder=*/false);
    out << "Wrote the workbook " << Quoted(base + ".xlsx") << "\n";
    quiet = true;
  }
  const RemovedIfInterrupted page_folder(base, /*folder=*/true);
  const std::string page = base + kPathSeparator + "index.html";
  const std::string covers = base + kPathSeparator + "covers";
  std::vector<std::string> arguments = {"-o", page, "--pictures", covers, catalog};
  if (quiet) arguments.insert(arguments.begin(), "-q");
  if (RunExport(arguments, standard_output, out, locale, environment) != 0) return false;
  out << "Wrote the page " << Quoted(page) << " (open it in a web browser)";
  if (files.exists(covers)) out << ", its covers in " << Quoted(covers);
  out << "\n";
  // The media server's library last: a folder to add to Kodi, Jellyfin, Emby or Plex.
  const std::string library = base + kPathSeparator + "library";
  const std::vector<std::string> library_arguments = {"-q", "-f",    "library",
                                                      "-o", library, catalog};
  if (RunExport(library_arguments, standard_output, out, locale, environment) != 0) return false;
  out << "Wrote the library " << Quoted(library) << " (add it to a media server)\n";
  return true;
}

}  // namespace

// The order has to match the members of DesktopFiles: the existence test, the folder test, the
// Documents lookup.
DesktopFiles SystemDesktopFiles() { return {PathExists, FolderTakesNewFiles, DocumentsFolder}; }

// A name is free only if neither the workbook nor the page's folder exists, so both outputs share
// one name. If films.xlsx exists, "films" is refused even without a folder of that name, and
// "films (2)" is tried next. After 1000 taken names the result is empty, which the caller reports
// as a failure.
std::string FreeOutputName(const std::string& folder, const std::string& stem, char separator,
                           const std::function<bool(const std::string&)>& exists) {
  for (int number = 1; number <= 1000; ++number) {
    const std::string name = number == 1 ? stem : stem + " (" + std::to_string(number) + ")";
    const std::string base = folder + separator + name;
    if (!exists(base + ".xlsx") && !exists(base)) return name;
  }
  return {};
}

int RunFromDesktop(std::span<const std::string> arguments, Writer& standard_output,
                   std::ostream& out, std::istream& in, const Locale& locale,
                   const ExportEnvironment& environment, const DesktopFiles& files) {
  int status = 0;
  const auto export_all = [&](std::span<const std::string> catalogs) {
    for (const std::string& catalog : catalogs) {
      if (!ExportDropped(catalog, standard_output, out, locale, environment, files)) status = 1;
      out << "\n";
    }
  };
  if (arguments.empty()) {
    out << kGuide;
  } else if (OnlyFileNames(arguments)) {
    export_all(arguments);
  } else {
    status = RunExport(arguments, standard_output, out, locale, environment);
    out << "\n";
  }
  for (;;) {
    out << kCloseLine << std::flush;
    std::string line;
    if (!std::getline(in, line) || !arguments.empty()) return status;
    // A file dropped on the guide's window is typed there as its path, in
    // double quotes when it has spaces: split as a command line is.
    std::vector<std::string> dropped = SplitCommandLine("krxexport " + line);
    dropped.erase(dropped.begin());
    if (dropped.empty()) return status;
    const auto missing = std::find_if(dropped.begin(), dropped.end(),
                                      [&](const std::string& path) { return !files.exists(path); });
    if (missing != dropped.end()) {
      out << "krxexport: There is no file " << Quoted(*missing) << ".\n\n";
      continue;
    }
    out << "\n";
    export_all(dropped);
  }
}

}  // namespace krx
