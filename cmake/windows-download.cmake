# The Windows programs' resources and the download: cpack in the build folder
# writes krx-tools-<version>-windows-x64.zip, one folder holding both programs,
# README.txt for Windows users, LICENSE.txt, THIRD-PARTY-NOTICES.txt (the
# licences of what the programs have built in), the manuals as HTML and
# krxexport's JSON schema, and krx.html where KRX_WEB_PAGE names it
# (packaging.cmake).
# Included by packaging.cmake.
set(KRX_WINDOWS_FILES ${PROJECT_SOURCE_DIR}/packaging/windows)
set(KRX_DOWNLOAD_DIR ${PROJECT_BINARY_DIR}/download)

# Each program's icon (tools/draw-icon draws it) and version information.
enable_language(RC)
set(KRX_ICON ${KRX_WINDOWS_FILES}/krx-tools.ico)
set(krx_descriptions
    "krx2csv: converts .krx movie catalogs to delimited text"
    "krxexport: exports .krx movie catalogs as workbooks, pages, JSON, CSV and SQLite")
set(krx_programs krx2csv krxexport)
foreach(KRX_PROGRAM KRX_PROGRAM_DESCRIPTION IN ZIP_LISTS krx_programs krx_descriptions)
  if(TARGET ${KRX_PROGRAM})
    set(resources ${PROJECT_BINARY_DIR}/generated/${KRX_PROGRAM}.rc)
    configure_file(${KRX_WINDOWS_FILES}/program.rc.in ${resources} @ONLY)
    target_sources(${KRX_PROGRAM} PRIVATE ${resources})
    set_property(SOURCE ${resources} APPEND PROPERTY OBJECT_DEPENDS ${KRX_ICON})
    install(TARGETS ${KRX_PROGRAM} RUNTIME DESTINATION .)
  endif()
endforeach()

# README.txt tells of krx.html where the download has it.
if(KRX_WEB_PAGE)
  file(READ ${KRX_WINDOWS_FILES}/README-web-page.txt KRX_WEB_PAGE_README)
  # configure_file ends its own lines in CRLF, not those inside a value.
  string(REPLACE "\n" "\r\n" KRX_WEB_PAGE_README "${KRX_WEB_PAGE_README}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${KRX_WINDOWS_FILES}/README-web-page.txt)
  install(FILES ${KRX_WEB_PAGE} DESTINATION . RENAME krx.html)
  set(KRX_WEB_PAGE_LISTING "  krx.html                  the catalog in a web browser, without the programs")
else()
  set(KRX_WEB_PAGE_README "")
  set(KRX_WEB_PAGE_LISTING "")
endif()
configure_file(${KRX_WINDOWS_FILES}/README.txt ${KRX_DOWNLOAD_DIR}/README.txt @ONLY
               NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${KRX_DOWNLOAD_DIR}/LICENSE.txt @ONLY
               NEWLINE_STYLE CRLF)

# The third-party notices: for each library inside the programs, its licence
# as its Debian package (or the source it was built from) states it.
string(REPEAT "=" 78 krx_rule)
set(notices "The Windows programs of krx-tools ${PROJECT_VERSION} contain the following ")
string(APPEND notices "libraries, under these terms.")
if(KRX_WEB_PAGE)
  string(APPEND notices " The page krx.html, after them, contains others.")
endif()
string(APPEND notices "\n")
function(krx_notice title file)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} missing: it holds the licence of ${title}")
  endif()
  file(READ ${file} text)
  string(APPEND notices "\n${krx_rule}\n${title}\n${krx_rule}\n\n${text}\n")
  set(notices "${notices}" PARENT_SCOPE)
endfunction()
if(TARGET krx_sqlite3)
  string(APPEND notices "\n${krx_rule}\nSQLite ${SQLite3_VERSION}\n${krx_rule}\n\n"
         "SQLite is in the public domain. Its authors' blessing, from its sources:\n\n"
         "    May you do good and not evil.\n"
         "    May you find forgiveness for yourself and forgive others.\n"
         "    May you share freely, never taking more than you give.\n")
endif()
if(TARGET krx_xlsxwriter)
  krx_notice("libxlsxwriter ${KRX_XLSXWRITER_VERSION} (with minizip, tmpfileplus and md5)"
             ${KRX_XLSXWRITER_SOURCE}/License.txt)
  krx_notice("zlib (Debian package libz-mingw-w64-dev)"
             /usr/share/doc/libz-mingw-w64-dev/copyright)
endif()
if(TARGET krxexport)
  krx_notice("RapidJSON (Debian package rapidjson-dev)" /usr/share/doc/rapidjson-dev/copyright)
  krx_notice("CLI11 (Debian package libcli11-dev)" /usr/share/doc/libcli11-dev/copyright)
endif()
krx_notice("The mingw-w64 runtime and winpthreads (Debian package mingw-w64-x86-64-dev)"
           /usr/share/doc/mingw-w64-x86-64-dev/copyright)
string(APPEND notices "\n${krx_rule}\nThe GCC runtime libraries\n${krx_rule}\n\n"
       "libstdc++ and libgcc are under the GNU GPL version 3 with the GCC Runtime Library\n"
       "Exception, which sets no conditions on programs compiled with GCC.\n")
# krx.html is the same C++ built as WebAssembly with emscripten: besides
# SQLite, libxlsxwriter (with minizip, tmpfileplus and md5), zlib and
# RapidJSON, it holds ICU with its data and the emscripten runtime.
if(KRX_WEB_PAGE)
  string(APPEND notices "\n\n${krx_rule}\n${krx_rule}\n\n"
         "krx.html, the page for web browsers, contains the following, under these terms.\n")
  string(APPEND notices "\n${krx_rule}\nSQLite\n${krx_rule}\n\n"
         "SQLite is in the public domain, as above.\n")
  if(KRX_XLSXWRITER_SOURCE)
    krx_notice("libxlsxwriter ${KRX_XLSXWRITER_VERSION} (with minizip, tmpfileplus and md5)"
               ${KRX_XLSXWRITER_SOURCE}/License.txt)
  endif()
  krx_notice("zlib (Debian source package zlib)" /usr/share/doc/zlib1g/copyright)
  krx_notice("RapidJSON (Debian package rapidjson-dev)" /usr/share/doc/rapidjson-dev/copyright)
  # ICU's own licence file, with the terms of the Unicode data, from the
  # Debian source package the web build took (tools/build-web fetched it into
  # KRX_DEPS_CACHE); Debian's summary where that is not there.
  file(GLOB krx_icu_licence ${KRX_DEPS_CACHE}/debian/icu_*/source/LICENSE)
  if(krx_icu_licence)
    list(GET krx_icu_licence 0 krx_icu_licence)
  else()
    set(krx_icu_licence /usr/share/doc/libicu-dev/copyright)
  endif()
  krx_notice("ICU and its data (Debian source package icu)" ${krx_icu_licence})
  krx_notice("The emscripten runtime: musl, libc++, libc++abi, compiler-rt, its JavaScript (Debian package emscripten)"
             /usr/share/doc/emscripten/copyright)
endif()
string(REPLACE "\r\n" "\n" notices "${notices}")
string(REPLACE "\n" "\r\n" notices "${notices}")
file(WRITE ${KRX_DOWNLOAD_DIR}/THIRD-PARTY-NOTICES.txt.new "${notices}")
file(COPY_FILE ${KRX_DOWNLOAD_DIR}/THIRD-PARTY-NOTICES.txt.new
     ${KRX_DOWNLOAD_DIR}/THIRD-PARTY-NOTICES.txt ONLY_IF_DIFFERENT)
file(REMOVE ${KRX_DOWNLOAD_DIR}/THIRD-PARTY-NOTICES.txt.new)
install(FILES ${KRX_DOWNLOAD_DIR}/README.txt ${KRX_DOWNLOAD_DIR}/LICENSE.txt
              ${KRX_DOWNLOAD_DIR}/THIRD-PARTY-NOTICES.txt DESTINATION .)
# The schema of krxexport's JSON outputs, which its manual names.
if(TARGET krxexport AND EXISTS ${PROJECT_SOURCE_DIR}/docs/krxexport.schema.json)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/krxexport.schema.json DESTINATION .)
endif()

# The manuals as HTML pages (mandoc, Debian package mandoc).
find_program(KRX_MANDOC mandoc)
if(NOT KRX_MANDOC)
  message(FATAL_ERROR " Not found: mandoc, which writes the manuals of the download; install "
                      "with: sudo apt-get install mandoc")
endif()
file(GLOB KRX_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
set(KRX_HTML_MANUALS)
# For Windows (packaging/windows/manual.sed): cmd's double quotes in the
# examples, the regional settings, and in krxexport's the drop.
set(krx_manual_sed ${KRX_WINDOWS_FILES}/manual.sed)
set(krx_manual_drop ${KRX_WINDOWS_FILES}/manual-drop.mdoc)
foreach(page IN LISTS KRX_MAN_PAGES)
  get_filename_component(name ${page} NAME_WE)
  set(html ${KRX_DOWNLOAD_DIR}/manuals/${name}.html)
  set(drop "")
  if(name STREQUAL "krxexport")
    set(drop "/^\\.Sh EXAMPLES$/r ${krx_manual_drop}")
  endif()
  add_custom_command(
    OUTPUT ${html}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KRX_DOWNLOAD_DIR}/manuals
    COMMAND sh -c "sed -f \"$1\" -e \"$2\" \"$3\" | \"$0\" -T html > \"$4\""
      ${KRX_MANDOC} ${krx_manual_sed} "${drop}" ${page} ${html}
    DEPENDS ${page} ${krx_manual_sed} ${krx_manual_drop}
    VERBATIM)
  list(APPEND KRX_HTML_MANUALS ${html})
endforeach()
add_custom_target(krx_html_manuals ALL DEPENDS ${KRX_HTML_MANUALS})
install(FILES ${KRX_HTML_MANUALS} DESTINATION manuals)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${KRX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the krx2csv developers")
set(CPACK_PACKAGE_FILE_NAME ${KRX_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
