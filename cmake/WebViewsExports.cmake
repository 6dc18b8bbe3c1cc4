# SPDX-License-Identifier: AGPL-3.0-or-later
# Writes the dynamic list of the program: the symbols its modules take from it (the modules'
# undefined dynamic symbols), so the program exports those and no others.
# Usage: cmake -DNM=nm "-DMODULES=path|path" -DOUT=path -P WebViewsExports.cmake
set(_all)
string(REPLACE "|" ";" _modules "${MODULES}")
foreach(_module ${_modules})
    execute_process(COMMAND ${NM} -D --undefined-only --format=just-symbols ${_module}
                    OUTPUT_VARIABLE _symbols RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "cannot read the symbols of ${_module}")
    endif()
    string(REGEX REPLACE "@[^\n]*" "" _symbols "${_symbols}")
    string(REGEX REPLACE "\n+$" "" _symbols "${_symbols}")
    string(REPLACE "\n" ";" _symbols "${_symbols}")
    list(APPEND _all ${_symbols})
endforeach()
list(REMOVE_DUPLICATES _all)
list(SORT _all)
list(JOIN _all ";\n  " _text)
file(WRITE ${OUT}.new "{\n  ${_text};\n};\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
