# Finds libxlsxwriter (Debian package libxlsxwriter-dev): by pkg-config where
# it describes the library for this build, else by its header and library.
# Defines xlsxwriter_FOUND and the imported target xlsxwriter::xlsxwriter.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND AND NOT CMAKE_CROSSCOMPILING)  # the host's .pc files describe host libraries
  pkg_check_modules(PC_XLSXWRITER QUIET xlsxwriter)
endif()
find_path(xlsxwriter_INCLUDE_DIR xlsxwriter.h HINTS ${PC_XLSXWRITER_INCLUDE_DIRS})
find_library(xlsxwriter_LIBRARY xlsxwriter HINTS ${PC_XLSXWRITER_LIBRARY_DIRS})
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(xlsxwriter REQUIRED_VARS xlsxwriter_LIBRARY xlsxwriter_INCLUDE_DIR)
if(xlsxwriter_FOUND AND NOT TARGET xlsxwriter::xlsxwriter)
  add_library(xlsxwriter::xlsxwriter UNKNOWN IMPORTED)
  set_target_properties(xlsxwriter::xlsxwriter PROPERTIES
    IMPORTED_LOCATION ${xlsxwriter_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${xlsxwriter_INCLUDE_DIR})
endif()
mark_as_advanced(xlsxwriter_INCLUDE_DIR xlsxwriter_LIBRARY)
