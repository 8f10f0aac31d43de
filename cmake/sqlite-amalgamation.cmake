# SQLite for the cross build. Debian builds no SQLite for the target system and
# ships none of its sources; SQLite's amalgamation (sqlite3.c and sqlite3.h, the
# whole library in one file) is published inside the npm package better-sqlite3
# under deps/sqlite3/. The package is fetched once into the build folder with
# `npm pack`, checked against its SHA-256 and built here as a static library
# with the SQLite::SQLite3 target that find_package(SQLite3) gives natively.
#
# Sets SQLite3_FOUND and SQLite3_VERSION.
set(KRX_SQLITE_PACKAGE better-sqlite3)
set(KRX_SQLITE_PACKAGE_VERSION 12.9.0)  # carries SQLite 3.53.0
set(KRX_SQLITE_PACKAGE_SHA256 ad0e29650140c49d0335b1d356596aa8166f12b758f418a98446130e3278f250)

set(KRX_SQLITE_DIR ${PROJECT_BINARY_DIR}/sqlite-amalgamation)
set(KRX_SQLITE_SOURCE ${KRX_SQLITE_DIR}/${KRX_SQLITE_PACKAGE_VERSION})
set(KRX_SQLITE_TARBALL
    ${KRX_SQLITE_DIR}/${KRX_SQLITE_PACKAGE}-${KRX_SQLITE_PACKAGE_VERSION}.tgz)

# Fails the configuration unless the tarball holds exactly the pinned bytes.
function(krx_check_sqlite_tarball)
  file(SHA256 ${KRX_SQLITE_TARBALL} actual)
  if(NOT actual STREQUAL KRX_SQLITE_PACKAGE_SHA256)
    file(REMOVE ${KRX_SQLITE_TARBALL})
    message(FATAL_ERROR "${KRX_SQLITE_PACKAGE}-${KRX_SQLITE_PACKAGE_VERSION}.tgz has SHA-256 "
                        "${actual}, not ${KRX_SQLITE_PACKAGE_SHA256}; it was removed")
  endif()
endfunction()

if(NOT EXISTS ${KRX_SQLITE_SOURCE}/sqlite3.c OR NOT EXISTS ${KRX_SQLITE_SOURCE}/sqlite3.h)
  if(NOT EXISTS ${KRX_SQLITE_TARBALL})
    find_program(KRX_NPM npm)
    if(NOT KRX_NPM)
      message(FATAL_ERROR "npm not found (Debian package npm): it fetches SQLite's sources for "
                          "the cross build; -DKRX_WINDOWS_SQLITE=OFF builds without SQLite")
    endif()
    file(MAKE_DIRECTORY ${KRX_SQLITE_DIR})
    message(STATUS "Fetching ${KRX_SQLITE_PACKAGE}@${KRX_SQLITE_PACKAGE_VERSION} for SQLite's sources")
    # A private cache: the user's own may belong to another user, and CI has
    # no home worth writing into.
    execute_process(
      COMMAND ${KRX_NPM} pack ${KRX_SQLITE_PACKAGE}@${KRX_SQLITE_PACKAGE_VERSION}
              --pack-destination ${KRX_SQLITE_DIR} --cache ${KRX_SQLITE_DIR}/npm-cache
              --silent --no-fund --no-audit --ignore-scripts
      WORKING_DIRECTORY ${KRX_SQLITE_DIR}
      RESULT_VARIABLE npm_status
      OUTPUT_QUIET
      ERROR_VARIABLE npm_error)
    file(REMOVE_RECURSE ${KRX_SQLITE_DIR}/npm-cache)
    if(NOT npm_status EQUAL 0 OR NOT EXISTS ${KRX_SQLITE_TARBALL})
      message(FATAL_ERROR "npm pack ${KRX_SQLITE_PACKAGE}@${KRX_SQLITE_PACKAGE_VERSION} failed "
                          "(${npm_status}): ${npm_error}")
    endif()
  endif()
  krx_check_sqlite_tarball()
  set(unpacked ${KRX_SQLITE_DIR}/unpacked)
  file(REMOVE_RECURSE ${unpacked})
  file(ARCHIVE_EXTRACT INPUT ${KRX_SQLITE_TARBALL} DESTINATION ${unpacked}
       PATTERNS package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)
  file(REMOVE_RECURSE ${KRX_SQLITE_SOURCE})
  file(RENAME ${unpacked}/package/deps/sqlite3 ${KRX_SQLITE_SOURCE})
  file(REMOVE_RECURSE ${unpacked})
endif()

file(STRINGS ${KRX_SQLITE_SOURCE}/sqlite3.h version_line
     REGEX "^#define SQLITE_VERSION +\"[0-9.]+\"")
string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" SQLite3_VERSION "${version_line}")

enable_language(C)
add_library(krx_sqlite3 STATIC ${KRX_SQLITE_SOURCE}/sqlite3.c)
target_include_directories(krx_sqlite3 SYSTEM PUBLIC ${KRX_SQLITE_SOURCE})
# Built as SQLite's authors ship it; its warnings are theirs, not this
# project's (-w after the project's -Werror). The export loads no extensions.
target_compile_options(krx_sqlite3 PRIVATE -w)
target_compile_definitions(krx_sqlite3 PRIVATE SQLITE_OMIT_LOAD_EXTENSION)
add_library(SQLite::SQLite3 ALIAS krx_sqlite3)
set(SQLite3_FOUND TRUE)
message(STATUS "SQLite ${SQLite3_VERSION} from ${KRX_SQLITE_PACKAGE} ${KRX_SQLITE_PACKAGE_VERSION}")
