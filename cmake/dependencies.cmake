# What the build needs from the system. A missing requirement stops the
# configure with one line that names the Debian packages to install; a missing
# optional library leaves a feature out, and krx_optional() records that for
# the configure summary (krxexport's --help names the formats it lacks from
# its format registry). tools/install-deps holds the same packages.

set(KRX_MISSING_PACKAGES "")
set(KRX_MISSING_PARTS "")

# Without make, project() stops with a message of its own: name the packages
# before it. CMake cannot try a compiler without make, so one on the PATH counts.
macro(krx_require_build_tools)
  if(CMAKE_GENERATOR STREQUAL "Unix Makefiles" AND NOT CMAKE_MAKE_PROGRAM)
    find_program(KRX_MAKE NAMES gmake make)
    if(NOT KRX_MAKE)
      krx_require(KRX_MAKE make make)
      if(NOT DEFINED ENV{CXX})
        find_program(KRX_CXX NAMES c++ g++ clang++)
        krx_require(KRX_CXX "a C++ compiler" g++)
      endif()
      krx_stop_if_missing()
    endif()
  endif()
endmacro()

# Records that the requirement `what` is missing; `package` installs it.
macro(krx_require found what package)
  if(NOT ${found})
    list(APPEND KRX_MISSING_PARTS "${what}")
    list(APPEND KRX_MISSING_PACKAGES "${package}")
  endif()
endmacro()

# Stops the configure if a requirement was missing, naming every package.
function(krx_stop_if_missing)
  if(KRX_MISSING_PACKAGES)
    list(JOIN KRX_MISSING_PARTS ", " parts)
    list(JOIN KRX_MISSING_PACKAGES " " packages)
    # Indented, so that CMake prints the line as it is instead of wrapping it.
    message(FATAL_ERROR " Not found: ${parts}; install with: sudo apt-get install ${packages}")
  endif()
endfunction()

# Reports the optional library `what` (Debian package `package`), found or not.
# `feature` is what a build without it lacks.
function(krx_optional found what package feature)
  if(${found})
    set_property(GLOBAL APPEND PROPERTY KRX_SUMMARY "${what}: found, ${feature}")
    return()
  endif()
  if(CMAKE_CROSSCOMPILING)
    set(install "not found for ${CMAKE_SYSTEM_NAME}")
  else()
    set(install "not found (sudo apt-get install ${package})")
    set_property(GLOBAL APPEND PROPERTY KRX_MISSING_OPTIONAL "${package}")
  endif()
  set_property(GLOBAL APPEND PROPERTY KRX_SUMMARY "${what}: ${install}, so no ${feature}")
endfunction()

# Prints the summary and writes build_info.h with the version.
function(krx_finish_configure)
  get_property(summary GLOBAL PROPERTY KRX_SUMMARY)
  get_property(missing GLOBAL PROPERTY KRX_MISSING_OPTIONAL)
  message(STATUS "${PROJECT_NAME} ${PROJECT_VERSION}, ${CMAKE_BUILD_TYPE}, "
                 "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}:")
  foreach(line IN LISTS summary)
    message(STATUS "  ${line}")
  endforeach()
  if(missing)
    list(JOIN missing " " packages)
    message(STATUS "  everything optional: sudo apt-get install ${packages}")
  endif()
  if(CMAKE_CROSSCOMPILING)
    set(KRX_NATIVE_BUILD OFF)
  else()
    set(KRX_NATIVE_BUILD ON)
  endif()
  set(KRX_WINDOWS_PROGRAM ${WIN32})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/build_info.h.in
                 ${PROJECT_BINARY_DIR}/generated/build_info.h @ONLY)
endfunction()
