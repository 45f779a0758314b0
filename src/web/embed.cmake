# Turns the page files into a C++ source with one byte array per file.
# Run at build time:  cmake -DOUT=<file.cpp> -DSRC=<src/web> -P embed.cmake
# Each page's line "<!--INLINE:x.js-->" (main.html: main.js, setup.html: setup.js) becomes
# <script>…x.js…</script> here, so the program holds finished templates and never splices
# script text itself.

function(hex_array var path out)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" n)
  math(EXPR bytes "${n} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
  # Break the lines every 32 bytes to keep the generated file readable for compilers.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" body "${body}")
  set(${out} "extern const unsigned char ${var}[] = {\n${body}0x00};\nextern const std::size_t ${var}Size = ${bytes};\n\n" PARENT_SCOPE)
endfunction()

# Writes <page>.inlined.html beside OUT: the page's "<!--INLINE:<script>-->" line replaced
# by page_base.js and the page's own script in one <script> element. A page without its
# marker stops the build.
function(inline_page page script out)
  file(READ "${SRC}/${page}" html)
  file(READ "${SRC}/page_base.js" base)
  file(READ "${SRC}/${script}" own)
  set(js "${base}\n${own}")
  set(marker "<!--INLINE:${script}-->")
  string(FIND "${html}" "${marker}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${page}: ${marker} fehlt")
  endif()
  string(LENGTH "${marker}" mlen)
  string(SUBSTRING "${html}" 0 ${at} before)
  math(EXPR rest "${at} + ${mlen}")
  string(SUBSTRING "${html}" ${rest} -1 after)
  get_filename_component(outdir "${OUT}" DIRECTORY)
  get_filename_component(stem "${page}" NAME_WE)
  set(inlined "${outdir}/${stem}.inlined.html")
  file(WRITE "${inlined}" "${before}<script>\n${js}</script>${after}")
  set(${out} "${inlined}" PARENT_SCOPE)
endfunction()

inline_page(main.html main.js main_inlined)
inline_page(setup.html setup.js setup_inlined)

set(code "// Generated from src/web by embed.cmake. Do not edit.\n#include <cstddef>\n\nnamespace pultwacht::web {\n\n")
foreach(pair
    "kMainHtml=${main_inlined}"
    "kSetupHtml=${setup_inlined}"
    "kStyleCss=${SRC}/style.css"
    "kBridgeJs=${SRC}/bridge.js"
    "kMark3Png=${SRC}/mark3.png"
    "kMarkPPng=${SRC}/markp.png"
    "kLogoPng=${SRC}/logo.png"
    "kIcon16Png=${SRC}/icons/pultwacht-16.png"
    "kIcon24Png=${SRC}/icons/pultwacht-24.png"
    "kIcon32Png=${SRC}/icons/pultwacht-32.png"
    "kIcon48Png=${SRC}/icons/pultwacht-48.png"
    "kIcon64Png=${SRC}/icons/pultwacht-64.png"
    "kIcon128Png=${SRC}/icons/pultwacht-128.png"
    "kIcon256Png=${SRC}/icons/pultwacht-256.png")
  string(FIND "${pair}" "=" eq)
  string(SUBSTRING "${pair}" 0 ${eq} name)
  math(EXPR eq1 "${eq} + 1")
  string(SUBSTRING "${pair}" ${eq1} -1 path)
  hex_array(${name} "${path}" chunk)
  string(APPEND code "${chunk}")
endforeach()
string(APPEND code "}  // namespace pultwacht::web\n")

# Only touch the output when it changed, so an unrelated rebuild does not recompile it.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL code)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${code}")
