# Builds the HTML format's page from its sources and writes it as a C++ header
# of byte arrays: the page before the catalog's data, in two parts around the
# image sources its Content-Security-Policy allows, and the page after it:
#
#   cmake -DPAGE=page.html -DSTYLE=page.css -DSCRIPT=page.js -DOUTPUT=html_page.h -P embed_html_page.cmake
#
# page.html holds @KRX_STYLE@ and @KRX_SCRIPT@ where the style sheet and the
# script go, @KRX_STYLE_HASH@ and @KRX_SCRIPT_HASH@ for their SHA-256 hashes in
# the Content-Security-Policy (the only inline code the page may run), and
# @KRX_IMAGE_SOURCES@ for the policy's image sources, and @KRX_DATA@ where the
# data goes.

include(${CMAKE_CURRENT_LIST_DIR}/sha256_base64.cmake)

# A C++ array of the bytes of `text`.
function(krx_byte_array name text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
  set(${out} "inline constexpr unsigned char ${name}[] = {\n${bytes}};\n" PARENT_SCOPE)
endfunction()

file(READ "${PAGE}" page)
file(READ "${STYLE}" style)
file(READ "${SCRIPT}" script)
# Inside <style> and <script> these would end the element or change how the
# browser finds its end.
foreach(marker "</" "<!--")
  string(FIND "${style}" "${marker}" style_at)
  string(FIND "${script}" "${marker}" script_at)
  if(style_at GREATER_EQUAL 0 OR script_at GREATER_EQUAL 0)
    message(FATAL_ERROR "The page's inline style and script must not hold \"${marker}\"")
  endif()
endforeach()
krx_sha256_base64("${style}" style_hash)
krx_sha256_base64("${script}" script_hash)
# Placeholders are replaced one by one, so that a "@" in the code stays as it is.
string(REPLACE "@KRX_STYLE_HASH@" "sha256-${style_hash}" page "${page}")
string(REPLACE "@KRX_SCRIPT_HASH@" "sha256-${script_hash}" page "${page}")
string(REPLACE "@KRX_STYLE@" "${style}" page "${page}")
string(REPLACE "@KRX_SCRIPT@" "${script}" page "${page}")
# `text` cut at its placeholder `marker`: the parts before and after it.
function(krx_split_at text marker before after)
  string(FIND "${text}" "${marker}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${PAGE} has no ${marker}")
  endif()
  string(SUBSTRING "${text}" 0 ${at} first)
  string(LENGTH "${marker}" length)
  math(EXPR rest_at "${at} + ${length}")
  string(SUBSTRING "${text}" ${rest_at} -1 rest)
  set(${before} "${first}" PARENT_SCOPE)
  set(${after} "${rest}" PARENT_SCOPE)
endfunction()

krx_split_at("${page}" "@KRX_DATA@" head tail)
# The head in two parts around the image sources of its Content-Security-Policy.
krx_split_at("${head}" "@KRX_IMAGE_SOURCES@" head_start head_end)
krx_byte_array(kHtmlPageHeadStart "${head_start}" head_start_array)
krx_byte_array(kHtmlPageHeadEnd "${head_end}" head_end_array)
krx_byte_array(kHtmlPageTail "${tail}" tail_array)
file(WRITE "${OUTPUT}.new" "// Generated from src/export/html/ by cmake/embed_html_page.cmake.\n#pragma once\n\n"
  "${head_start_array}\n${head_end_array}\n${tail_array}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
