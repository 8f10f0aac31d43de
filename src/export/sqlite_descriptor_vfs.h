// SQLite's own file system, but for the path of an open descriptor
// ("/proc/self/fd/N", an unnamed temporary file's, see
// platform/staged_output_file.h), which SQLite would take for a link and
// refuse: such a database is read and written through the descriptor.
#pragma once

namespace krx {

// The name of that file system for sqlite3_open_v2, registered on first use;
// every other path goes to SQLite's default file system.
const char* DescriptorVfs();

}  // namespace krx
