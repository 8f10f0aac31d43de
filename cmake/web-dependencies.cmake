# The libraries of the WebAssembly build, built from Debian's source packages
# (cmake/debian-source.cmake) with emscripten, never from its "ports":
#   ICU, for the code pages and the collation that give the Linux build's
#   answers (tools/web/build-icu, with the data trimmed to what they need).
# Each build is slow (ICU takes minutes) and made once into KRX_DEPS_CACHE,
# under a name made of the package's version and the hash of its recipe, so
# that a changed recipe builds anew and every build folder reuses the last.
#
#   zlib, for libxlsxwriter (xlsxwriter-debian-source.cmake): a few C files,
#   built here.
# Defines the imported targets ICU::uc, ICU::i18n and ICU::data, and krx_zlib.
include(${CMAKE_CURRENT_LIST_DIR}/debian-source.cmake)

set(KRX_WEB_ICU_VERSION 72.1-3+deb12u1)
krx_debian_source(NAME icu VERSION ${KRX_WEB_ICU_VERSION}
  DSC_SHA256 8fd50a21664422b2dd5df4e20175dce3396c89a3a85363db26dd4529bba62a92 OUT icu_source)

# Runs `recipe` (with the source folder and the prefix as arguments) into a
# cache folder keyed by `name`, `version` and the recipe's files, unless that
# folder is built already; sets `out` to it.
function(krx_web_library name version source out)
  set(recipe_hash "")
  foreach(file IN LISTS ARGN)
    file(SHA256 ${file} file_hash)
    string(APPEND recipe_hash ${file_hash})
  endforeach()
  string(SHA256 recipe_hash "${recipe_hash}")
  string(SUBSTRING ${recipe_hash} 0 16 recipe_hash)
  set(prefix "${KRX_DEPS_CACHE}/web/${name}_${version}_${recipe_hash}")
  if(NOT EXISTS "${prefix}/built")
    file(MAKE_DIRECTORY "${KRX_DEPS_CACHE}/web")
    file(LOCK "${KRX_DEPS_CACHE}/web/${name}.lock" GUARD FUNCTION TIMEOUT 3600)
  endif()
  if(NOT EXISTS "${prefix}/built")
    message(STATUS "Building ${name} ${version} for WebAssembly into ${prefix} (minutes)")
    file(REMOVE_RECURSE "${prefix}.partial")
    list(GET ARGN 0 recipe)
    execute_process(COMMAND ${recipe} "${source}" "${prefix}.partial"
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "Building ${name} for WebAssembly failed (${status}); its logs are in "
                          "${prefix}.partial")
    endif()
    file(REMOVE_RECURSE "${prefix}")
    file(RENAME "${prefix}.partial" "${prefix}")
    file(TOUCH "${prefix}/built")
  endif()
  set(${out} "${prefix}" PARENT_SCOPE)
endfunction()

krx_web_library(icu ${KRX_WEB_ICU_VERSION} ${icu_source} icu_prefix
  ${PROJECT_SOURCE_DIR}/tools/web/build-icu ${PROJECT_SOURCE_DIR}/tools/web/trim-icu-data)
foreach(part uc i18n data)
  add_library(ICU::${part} STATIC IMPORTED)
  set_target_properties(ICU::${part} PROPERTIES
    IMPORTED_LOCATION ${icu_prefix}/lib/libicu${part}.a
    INTERFACE_INCLUDE_DIRECTORIES ${icu_prefix}/include)
endforeach()
# The common library needs the data, i18n the common library.
set_target_properties(ICU::i18n PROPERTIES INTERFACE_LINK_LIBRARIES ICU::uc)
set_target_properties(ICU::uc PROPERTIES INTERFACE_LINK_LIBRARIES ICU::data)

krx_debian_source(NAME zlib VERSION 1:1.2.13.dfsg-1
  DSC_SHA256 3fa1e6b2fc525062aa88207dda52fed8e045373c809d362fe8a2bfbf7cf515a8 OUT zlib_source)
enable_language(C)
set(zlib_files adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast
  inflate inftrees trees uncompr zutil)
list(TRANSFORM zlib_files PREPEND ${zlib_source}/)
list(TRANSFORM zlib_files APPEND .c)
add_library(krx_zlib STATIC ${zlib_files})
target_include_directories(krx_zlib SYSTEM PUBLIC ${zlib_source})
target_compile_options(krx_zlib PRIVATE -w)  # its authors' warnings, not this project's
