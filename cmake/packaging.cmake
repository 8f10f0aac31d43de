# Installing and the Debian package, or for Windows the zip download
# (windows-download.cmake). Included at the end of the top-level
# CMakeLists.txt, after every program target is defined, so that the
# if(TARGET ...) guards see them. Only the programs, their man pages and the
# copyright file (and krxexport's JSON schema) are installed; tests, benchmarks, fuzzers and the sample
# generator are not.
set(KRX_PACKAGE_NAME krx-tools)
# krx.html, the page that opens a catalog in a browser, comes from the web
# build (tools/build-web DIR leaves DIR/krx.html): the zip and the Debian
# package carry the one named here, and are made without it otherwise.
set(KRX_WEB_PAGE "" CACHE FILEPATH "krx.html as tools/build-web made it, for the zip or the package")
if(KRX_WEB_PAGE)
  if(NOT EXISTS ${KRX_WEB_PAGE})
    message(FATAL_ERROR "KRX_WEB_PAGE: ${KRX_WEB_PAGE} not found (tools/build-web DIR makes DIR/krx.html)")
  endif()
  message(STATUS "The download and the package carry krx.html: ${KRX_WEB_PAGE}")
elseif(NOT EMSCRIPTEN)
  message(STATUS "KRX_WEB_PAGE not set: the download and the package are made without krx.html")
endif()
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows-download.cmake)
  return()
endif()
include(GNUInstallDirs)

install(TARGETS krx2csv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET krxexport)
  install(TARGETS krxexport RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Man pages are installed gzip-compressed, as Debian ships them.
file(GLOB KRX_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
if(KRX_MAN_PAGES)
  find_program(KRX_GZIP gzip REQUIRED)
  set(KRX_COMPRESSED_MAN_PAGES)
  foreach(page IN LISTS KRX_MAN_PAGES)
    get_filename_component(name ${page} NAME)
    set(compressed ${PROJECT_BINARY_DIR}/man/${name}.gz)
    # -n leaves the name and time out of the archive, so it depends on the page alone.
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${PROJECT_BINARY_DIR}/man/${name}
      COMMAND ${KRX_GZIP} -9 -n -f ${PROJECT_BINARY_DIR}/man/${name}
      DEPENDS ${page}
      VERBATIM)
    list(APPEND KRX_COMPRESSED_MAN_PAGES ${compressed})
  endforeach()
  add_custom_target(krx_man_pages ALL DEPENDS ${KRX_COMPRESSED_MAN_PAGES})
  install(FILES ${KRX_COMPRESSED_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KRX_PACKAGE_NAME}
        RENAME copyright)
# The schema of krxexport's JSON outputs, which its man page names.
if(TARGET krxexport)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/krxexport.schema.json
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KRX_PACKAGE_NAME})
endif()

# The page beside the package's other files that are not documentation:
# /usr/share/doc may be left out of an installation (Debian's policy lets
# nothing depend on it), and the page is a program of its own.
if(KRX_WEB_PAGE)
  install(FILES ${KRX_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/${KRX_PACKAGE_NAME}
          RENAME krx.html)
endif()

# cpack in the build folder writes krx-tools_<version>_<arch>.deb.
if(NOT WIN32)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME ${KRX_PACKAGE_NAME})
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "the krx2csv developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converters of .krx movie catalog files")
  # CPack puts the summary first, as the description's synopsis line.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "krx2csv converts a .krx movie catalog (format versions 3.1 to 4.1) into a\n"
      "delimited text file, one row per movie, copying the catalog's text byte for\n"
      "byte.")
  if(TARGET krxexport)
    list(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION
         "\nkrxexport exports the same catalogs to UTF-8 formats.")
  endif()
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the krx2csv developers"
      CACHE STRING "Maintainer field of the Debian package")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_STRIP_FILES ON)
  # The runtime dependencies come from the libraries the installed programs
  # link (ICU, SQLite, the C++ runtime) when dpkg-shlibdeps is there to read
  # them; without it they are listed by hand.
  find_program(KRX_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(KRX_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    string(REGEX MATCH "^[0-9]+" icu_major "${ICU_VERSION}")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libicu${icu_major}")
    if(SQLite3_FOUND)  # krxexport links SQLite only where it was found
      string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libsqlite3-0")
    endif()
    if(KRX_MINIZIP_FOUND)  # and minizip, for the zip format
      string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libminizip1")
    endif()
  endif()
  include(CPack)
endif()
