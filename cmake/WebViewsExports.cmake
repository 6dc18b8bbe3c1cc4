# SPDX-License-Identifier: AGPL-3.0-or-later
# Writes the dynamic list of the program: the symbols its modules take from it (the modules'
# undefined dynamic symbols), so the program exports those and no others; and beside it (.ld) a
# linker script naming them as wanted, so the program also holds the parts of its own libraries
# that only a module calls (a part the program left out would make the module fail to load).
# Usage: cmake -DNM=nm "-DMODULES=path|path" -DOUT=path -P WebViewsExports.cmake
set(_all)
set(_strong)
string(REPLACE "|" ";" _modules "${MODULES}")
foreach(_module ${_modules})
    execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${_module}
                    OUTPUT_VARIABLE _symbols RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "cannot read the symbols of ${_module}")
    endif()
    string(REGEX REPLACE "@[^ \n]*" "" _symbols "${_symbols}")
    string(REGEX REPLACE "\n+$" "" _symbols "${_symbols}")
    string(REPLACE "\n" ";" _symbols "${_symbols}")
    foreach(_line ${_symbols})
        if(_line MATCHES "^([^ ]+) ([A-Za-z])")
            list(APPEND _all ${CMAKE_MATCH_1})
            # A weak reference the module can do without is not wanted from the program.
            if(CMAKE_MATCH_2 STREQUAL "U")
                list(APPEND _strong ${CMAKE_MATCH_1})
            endif()
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES _all)
list(SORT _all)
list(JOIN _all ";\n  " _text)
file(WRITE ${OUT}.new "{\n  ${_text};\n};\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
list(REMOVE_DUPLICATES _strong)
list(SORT _strong)
list(JOIN _strong "\n  " _wanted)
file(WRITE ${OUT}.ld.new "EXTERN(\n  ${_wanted}\n)\n")
file(COPY_FILE ${OUT}.ld.new ${OUT}.ld ONLY_IF_DIFFERENT)
