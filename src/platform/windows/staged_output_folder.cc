// Windows: the lock is the lock file opened without sharing, which the system
// closes with the process.
#include <windows.h>

#include "platform/staged_output_folder.h"

namespace krx {

std::intptr_t StagedOutputFolder::TryLock(const std::filesystem::path& file) {
  const HANDLE lock = ::CreateFileW(file.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (lock == INVALID_HANDLE_VALUE) return -1;
  return reinterpret_cast<std::intptr_t>(lock);
}

void StagedOutputFolder::Unlock(std::intptr_t lock) noexcept {
  if (lock != -1) ::CloseHandle(reinterpret_cast<HANDLE>(lock));
}

std::error_code StagedOutputFolder::MoveToNewName(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing name.
  if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
  return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

}  // namespace krx
