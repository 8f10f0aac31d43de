# libxlsxwriter for the cross build and the web build. Debian builds no
# libxlsxwriter for the target system, so its Debian source package is fetched (debian-source.cmake,
# pinned by the .dsc's SHA-256) and built here as a static library with the
# xlsxwriter::xlsxwriter target that Findxlsxwriter.cmake gives natively,
# against the target's zlib: Debian's libz-mingw-w64-dev, or for the web build
# Debian's zlib source. The zip writer
# and MD5 are the copies the source package carries (Debian's own build
# links the system's minizip and OpenSSL, which the target lacks).
#
# Sets xlsxwriter_FOUND, KRX_XLSXWRITER_VERSION and KRX_XLSXWRITER_SOURCE.
include(debian-source)
set(KRX_XLSXWRITER_DEBIAN_VERSION 1.1.4-2)
krx_debian_source(
  NAME libxlsxwriter
  VERSION ${KRX_XLSXWRITER_DEBIAN_VERSION}
  DSC_SHA256 8e53fa5625ec415e16f62411036de83eed6ec93a3499c4e159d5b119dbbc81ba
  OUT KRX_XLSXWRITER_SOURCE)

# The static zlib, so that the program needs no zlib1.dll beside it; the web
# build's is built from Debian's source (web-dependencies.cmake).
if(EMSCRIPTEN)
  set(KRX_ZLIB krx_zlib)
else()
  find_path(KRX_MINGW_ZLIB_INCLUDE_DIR zlib.h)
  find_library(KRX_MINGW_ZLIB_LIBRARY NAMES libz.a)
  mark_as_advanced(KRX_MINGW_ZLIB_INCLUDE_DIR KRX_MINGW_ZLIB_LIBRARY)
  if(NOT KRX_MINGW_ZLIB_INCLUDE_DIR OR NOT KRX_MINGW_ZLIB_LIBRARY)
    message(FATAL_ERROR " Not found: zlib for ${CMAKE_SYSTEM_NAME}; install with: "
                        "sudo apt-get install libz-mingw-w64-dev (or run tools/install-deps cross)")
  endif()
  set(KRX_ZLIB ${KRX_MINGW_ZLIB_LIBRARY})
endif()

file(STRINGS ${KRX_XLSXWRITER_SOURCE}/include/xlsxwriter.h version_line
     REGEX "^#define LXW_VERSION +\"[0-9.]+\"")
string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" KRX_XLSXWRITER_VERSION "${version_line}")

enable_language(C)
file(GLOB KRX_XLSXWRITER_SOURCES ${KRX_XLSXWRITER_SOURCE}/src/*.c)
set(third_party ${KRX_XLSXWRITER_SOURCE}/third_party)
add_library(krx_xlsxwriter STATIC
  ${KRX_XLSXWRITER_SOURCES} ${third_party}/minizip/ioapi.c ${third_party}/minizip/zip.c
  ${third_party}/tmpfileplus/tmpfileplus.c ${third_party}/md5/md5.c)
target_include_directories(krx_xlsxwriter SYSTEM PUBLIC ${KRX_XLSXWRITER_SOURCE}/include)
if(KRX_MINGW_ZLIB_INCLUDE_DIR)
  target_include_directories(krx_xlsxwriter SYSTEM PRIVATE ${KRX_MINGW_ZLIB_INCLUDE_DIR})
endif()
# As libxlsxwriter's own build sets them: no zip encryption. Its UTF-8
# wide-character paths are for MSVC only: under mingw-w64 its zip writer opens
# files with fopen64, which the program's own replaces (the name in UTF-8, as
# the program holds paths, opened with _wfopen). Its warnings are its
# authors', not this project's (-w after the project's -Werror).
target_compile_definitions(krx_xlsxwriter PRIVATE NOCRYPT NOUNCRYPT)
if(WIN32)
  target_sources(krx_xlsxwriter PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/windows/utf8_fopen.c)
  set_source_files_properties(${third_party}/minizip/ioapi.c PROPERTIES
    COMPILE_DEFINITIONS fopen64=krx_utf8_fopen64)
endif()
target_compile_options(krx_xlsxwriter PRIVATE -w)
target_link_libraries(krx_xlsxwriter PUBLIC ${KRX_ZLIB})
add_library(xlsxwriter::xlsxwriter ALIAS krx_xlsxwriter)
set(xlsxwriter_FOUND TRUE)
message(STATUS "libxlsxwriter ${KRX_XLSXWRITER_VERSION} from Debian's source package "
               "${KRX_XLSXWRITER_DEBIAN_VERSION}")
