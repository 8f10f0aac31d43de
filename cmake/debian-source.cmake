# Debian's source packages, for the libraries that a build for another system
# (the Windows cross build, the browser build) compiles itself:
#
#   include(debian-source)
#   krx_debian_source(NAME libxlsxwriter VERSION 1.1.4-2 DSC_SHA256 <hex> OUT source_dir)
#
# fetches the source package with `apt-get source --download-only NAME=VERSION`
# (apt needs a deb-src entry: tools/install-deps cross adds one), checks its
# .dsc against the pinned SHA-256, unpacks it with dpkg-source, which checks
# the tarballs against the checksums the .dsc lists and applies Debian's
# patches, and sets OUT to the unpacked folder. Each package and version is
# fetched and unpacked once, into KRX_DEPS_CACHE, outside any build folder, so
# that every build folder and a fresh configure reuse it.
include_guard(GLOBAL)

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(krx_default_deps_cache "$ENV{XDG_CACHE_HOME}/krx-tools")
else()
  set(krx_default_deps_cache "$ENV{HOME}/.cache/krx-tools")
endif()
set(KRX_DEPS_CACHE "${krx_default_deps_cache}"
    CACHE PATH "Folder of the Debian source packages fetched and unpacked for the build")
unset(krx_default_deps_cache)

function(krx_debian_source)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;VERSION;DSC_SHA256;OUT" "")
  foreach(keyword NAME VERSION DSC_SHA256 OUT)
    if(NOT arg_${keyword})
      message(FATAL_ERROR "krx_debian_source: ${keyword} missing")
    endif()
  endforeach()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "krx_debian_source: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  string(TOLOWER "${arg_DSC_SHA256}" pinned)
  if(NOT pinned MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "krx_debian_source: DSC_SHA256 of ${arg_NAME} is not hexadecimal")
  endif()
  string(LENGTH "${pinned}" pinned_length)
  if(NOT pinned_length EQUAL 64)
    message(FATAL_ERROR "krx_debian_source: DSC_SHA256 of ${arg_NAME} is not 64 digits")
  endif()

  set(package "${arg_NAME}_${arg_VERSION}")
  # The .dsc's name carries the version without its epoch.
  string(REGEX REPLACE "^[0-9]+:" "" file_version "${arg_VERSION}")
  set(dir "${KRX_DEPS_CACHE}/debian/${arg_NAME}_${file_version}")
  set(source "${dir}/source")
  set(done "${dir}/unpacked")
  set(dsc "${dir}/download/${arg_NAME}_${file_version}.dsc")

  file(MAKE_DIRECTORY "${dir}")
  # Two configures at once (two build folders) fetch and unpack it once.
  file(LOCK "${dir}" DIRECTORY GUARD FUNCTION TIMEOUT 600 RESULT_VARIABLE lock_status)
  if(NOT lock_status EQUAL 0)
    message(FATAL_ERROR "krx_debian_source: ${dir} stays locked: ${lock_status}")
  endif()

  # The record of an unpacked folder names the .dsc it came from, so that a
  # new pin unpacks again.
  if(EXISTS "${done}")
    file(READ "${done}" unpacked_from)
    if(unpacked_from STREQUAL pinned AND IS_DIRECTORY "${source}")
      set(${arg_OUT} "${source}" PARENT_SCOPE)
      return()
    endif()
    file(REMOVE "${done}")
  endif()

  if(NOT EXISTS "${dsc}")
    find_program(KRX_APT_GET apt-get)
    if(NOT KRX_APT_GET)
      message(FATAL_ERROR "apt-get not found: it fetches Debian's source package ${package}")
    endif()
    file(REMOVE_RECURSE "${dir}/download")
    file(MAKE_DIRECTORY "${dir}/download")
    message(STATUS "Fetching Debian's source package ${package}")
    execute_process(
      COMMAND ${KRX_APT_GET} source --download-only -q "${arg_NAME}=${arg_VERSION}"
      WORKING_DIRECTORY "${dir}/download"
      RESULT_VARIABLE apt_status
      OUTPUT_VARIABLE apt_output
      ERROR_VARIABLE apt_output)
    if(NOT apt_status EQUAL 0 OR NOT EXISTS "${dsc}")
      file(REMOVE_RECURSE "${dir}/download")
      string(STRIP "${apt_output}" apt_output)
      if(apt_output MATCHES "deb-src|[Uu]nable to find a source package")
        set(hint "apt has no deb-src entry for it: run tools/install-deps cross "
                 "(it adds one) and configure again")
      else()
        set(hint "apt-get said: ${apt_output}")
      endif()
      string(JOIN "" hint ${hint})
      message(FATAL_ERROR "Debian's source package ${package} could not be fetched; ${hint}")
    endif()
  endif()

  file(SHA256 "${dsc}" actual)
  if(NOT actual STREQUAL pinned)
    file(REMOVE_RECURSE "${dir}/download")
    message(FATAL_ERROR "${arg_NAME}_${file_version}.dsc has SHA-256 ${actual}, not ${pinned}; "
                        "the download was removed")
  endif()

  find_program(KRX_DPKG_SOURCE dpkg-source)
  if(NOT KRX_DPKG_SOURCE)
    message(FATAL_ERROR "dpkg-source not found (Debian package dpkg-dev): it unpacks "
                        "Debian's source package ${package}; run tools/install-deps cross")
  endif()
  set(unpacking "${dir}/unpacking")
  file(REMOVE_RECURSE "${unpacking}" "${source}")
  # The signature is not checked here: the .dsc's bytes are pinned instead.
  execute_process(
    COMMAND ${KRX_DPKG_SOURCE} --no-copy -x "${dsc}" "${unpacking}"
    WORKING_DIRECTORY "${dir}"
    RESULT_VARIABLE unpack_status
    OUTPUT_QUIET
    ERROR_VARIABLE unpack_error)
  if(NOT unpack_status EQUAL 0)
    file(REMOVE_RECURSE "${unpacking}" "${dir}/download")
    message(FATAL_ERROR "dpkg-source could not unpack ${package} (the download was removed): "
                        "${unpack_error}")
  endif()
  file(RENAME "${unpacking}" "${source}")
  file(WRITE "${done}" "${pinned}")
  message(STATUS "Debian's source package ${package} unpacked in ${source}")
  set(${arg_OUT} "${source}" PARENT_SCOPE)
endfunction()
