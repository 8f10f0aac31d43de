// The programs' resources as Explorer reads them: the version information in
// a file's properties, and the icon.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "child_process.h"

namespace krx {
namespace {

// One text of a program's version information, or "(none)".
std::string VersionText(const std::string& program, const std::string& name) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(program.c_str(), &ignored);
  if (size == 0) return "(none)";
  std::vector<char> info(size);
  if (!::GetFileVersionInfoA(program.c_str(), 0, size, info.data())) return "(none)";
  char* value = nullptr;
  UINT length = 0;
  const std::string key = "\\StringFileInfo\\040904B0\\" + name;
  if (!::VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) ||
      length == 0) {
    return "(none)";
  }
  return std::string(value, length - 1);  // the length counts the terminating zero
}

TEST(ProgramResourcesTest, EachProgramHasItsVersionAndTheIcon) {
  // The version krxexport --version prints: "krxexport 1.2.3".
  const std::string printed = fixture::RunProcess(KRXEXPORT_PATH, {"--version"}).out;
  const std::string version =
      printed.substr(printed.find(' ') + 1, printed.find_first_of("\r\n") - printed.find(' ') - 1);
  ASSERT_FALSE(version.empty()) << printed;
  for (const auto& [program, name] : std::vector<std::pair<std::string, std::string>>{
           {KRX2CSV_PATH, "krx2csv"}, {KRXEXPORT_PATH, "krxexport"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(VersionText(program, "ProductName"), "krx-tools");
    EXPECT_EQ(VersionText(program, "FileVersion"), version);
    EXPECT_EQ(VersionText(program, "ProductVersion"), version);
    EXPECT_EQ(VersionText(program, "OriginalFilename"), name + ".exe");
    EXPECT_TRUE(VersionText(program, "FileDescription").starts_with(name + ": "));
    // The fixed part: the numbers of the version, which Explorer shows too.
    DWORD ignored = 0;
    std::vector<char> info(::GetFileVersionInfoSizeA(program.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(
        ::GetFileVersionInfoA(program.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, version);
    // The icon, at the sizes Explorer asks for.
    const HMODULE module = ::LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    for (const int size : {16, 32, 48, 256}) {
      const HANDLE icon = ::LoadImageA(module, MAKEINTRESOURCEA(1), IMAGE_ICON, size, size, 0);
      EXPECT_NE(icon, nullptr) << size;
      if (icon != nullptr) ::DestroyIcon(static_cast<HICON>(icon));
    }
    ::FreeLibrary(module);
  }
}

}  // namespace
}  // namespace krx
