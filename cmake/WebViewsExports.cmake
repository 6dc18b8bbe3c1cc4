# SPDX-License-Identifier: AGPL-3.0-or-later
# Writes the dynamic list of the program: the symbols the web views' module takes from it (the
# module's undefined dynamic symbols), so the program exports those and no others.
# Usage: cmake -DNM=nm -DMODULE=path -DOUT=path -P WebViewsExports.cmake
execute_process(COMMAND ${NM} -D --undefined-only --format=just-symbols ${MODULE}
                OUTPUT_VARIABLE _symbols RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot read the symbols of ${MODULE}")
endif()
string(REGEX REPLACE "@[^\n]*" "" _symbols "${_symbols}")
string(REGEX REPLACE "\n+$" "" _symbols "${_symbols}")
string(REPLACE "\n" ";\n  " _symbols "${_symbols}")
file(WRITE ${OUT}.new "{\n  ${_symbols};\n};\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
