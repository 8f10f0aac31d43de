// Moves a file to a name that must not exist yet, by what the file system in
// question offers: one rename that refuses an existing name where it has one,
// else a hard link, else an empty file claiming the name that a rename then
// replaces. FAT, exFAT, network shares and many FUSE file systems have no
// hard links; the emscripten file systems have neither.
#pragma once

namespace krx {

// Moves `from` in the folder `from_fd` to `to` in the folder `to_fd` (either
// may be AT_FDCWD) unless `to` exists. Returns 0, or the system's error
// number with `from` left in place: EEXIST when `to` exists, or appeared
// during the move.
int MoveNew(int from_fd, const char* from, int to_fd, const char* to);

}  // namespace krx
