# Builds krx.html: the page (src/web/krx.html) with its style, its script and
# the module of krxexport for a Web Worker inlined, one file that works from
# file:. Its Content-Security-Policy names the hashes of its style and script,
# and of the collection page's (src/export/html/), which it shows in a frame
# from a blob: URL, where the browser holds that page to this one's policy too.
#
#   cmake -DPAGE=krx.html -DSTYLE=page.css -DSCRIPT=page.js -DMODULE=krxexport_worker.js \
#     -DSHOWN_STYLE=html/page.css -DSHOWN_SCRIPT=html/page.js -DOUTPUT=krx.html -P web_page.cmake
include(${CMAKE_CURRENT_LIST_DIR}/sha256_base64.cmake)

file(READ "${PAGE}" page)
file(READ "${STYLE}" style)
file(READ "${SCRIPT}" script)
file(READ "${MODULE}" module)
file(READ "${SHOWN_STYLE}" shown_style)
file(READ "${SHOWN_SCRIPT}" shown_script)
foreach(marker "</" "<!--")
  foreach(part style script module)
    string(FIND "${${part}}" "${marker}" at)
    if(at GREATER_EQUAL 0)
      message(FATAL_ERROR "The page's inline ${part} must not hold \"${marker}\"")
    endif()
  endforeach()
endforeach()
krx_sha256_base64("${style}" style_hash)
krx_sha256_base64("${script}" script_hash)
krx_sha256_base64("${shown_style}" shown_style_hash)
krx_sha256_base64("${shown_script}" shown_script_hash)
string(REPLACE "@KRX_STYLE_HASH@" "sha256-${style_hash}' 'sha256-${shown_style_hash}" page "${page}")
string(REPLACE "@KRX_SCRIPT_HASH@" "sha256-${script_hash}' 'sha256-${shown_script_hash}" page
  "${page}")
string(REPLACE "@KRX_STYLE@" "${style}" page "${page}")
string(REPLACE "@KRX_SCRIPT@" "${script}" page "${page}")
string(REPLACE "@KRX_MODULE@" "${module}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
