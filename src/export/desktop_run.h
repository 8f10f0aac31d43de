// krxexport started from the desktop: by a double click, or with catalogs
// dropped on it. Windows then gives it a console window of its own, which
// closes as soon as it ends, and people who start it so never type a command.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <span>
#include <string>

#include "export/run.h"
#include "platform/locale.h"
#include "platform/writer.h"

namespace krx {

// The file system as a desktop run sees it; the real one by default.
struct DesktopFiles {
  std::function<bool(const std::string&)> exists;
  std::function<bool(const std::string&)> folder_takes_new_files;
  std::function<std::string()> documents_folder;
};
DesktopFiles SystemDesktopFiles();

// The first of "STEM", "STEM (2)", "STEM (3)"... in `folder` for which
// neither the workbook "NAME.xlsx" nor the folder "NAME" exists (`separator`
// joins folder and name), so that nothing is ever replaced; "" when all the
// names up to a thousand are taken.
std::string FreeOutputName(const std::string& folder, const std::string& stem, char separator,
                           const std::function<bool(const std::string&)>& exists);

// Runs krxexport as the desktop starts it. With only catalog paths, it writes
// beside each catalog, or in the Documents folder where its own cannot take
// new files, the workbook NAME.xlsx (where the build has the xlsx format) and
// the page NAME/index.html with the covers in NAME/covers, and says what it
// wrote; with no argument it says how to use it; with options it runs them as
// from a command prompt. Then it asks for Enter before the window closes and
// waits for a line (or the end) of `in`. Returns the exit status.
int RunFromDesktop(std::span<const std::string> arguments, Writer& standard_output,
                   std::ostream& out, std::istream& in, const Locale& locale,
                   const ExportEnvironment& environment, const DesktopFiles& files);

}  // namespace krx
