// Writes the catalog of hostile titles that the library format is tested on
// (library_catalog.h), for the Windows build's comparison with the Linux one:
//
//   make_library_catalog FILE
#include <cstdio>

#include "library_catalog.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_library_catalog FILE\n");
    return 2;
  }
  krx::fixture::HostileLibraryCatalog().WriteTo(argv[1]);
  return 0;
}
