# SPDX-License-Identifier: AGPL-3.0-or-later
# Writes the stand-ins through which programs call the shared MuPDF library without naming it,
# so that it is mapped only at its first call (MupdfLibrary.cpp loads it):
# - for every function it exports, a function of the same name that jumps to the library's
#   through a slot, filled at that function's first call;
# - for every constant it exports (matrices, rectangles, encoding tables, default options), a copy
#   of its bytes read from the library's file: a program reads those without calling anything.
# What else the library exports (its writable data) is left out: a program using it fails to link.
# x86-64 only.
# Usage: cmake -DNM=nm -DREADELF=readelf -DLIBRARY=path -DOUTPUT=path -P MupdfStubs.cmake
foreach(_var NM READELF LIBRARY OUTPUT)
    if(NOT DEFINED ${_var})
        message(FATAL_ERROR "MupdfStubs.cmake needs -D${_var}=")
    endif()
endforeach()

execute_process(COMMAND ${NM} -DS --defined-only ${LIBRARY} OUTPUT_VARIABLE _symbols RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot read the symbols of ${LIBRARY}")
endif()
execute_process(COMMAND ${READELF} -SW ${LIBRARY} OUTPUT_VARIABLE _sections RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot read the sections of ${LIBRARY}")
endif()

# The library's read-only data sections, as "address;size;offset" triples (hexadecimal).
set(_readonly)
string(REPLACE "\n" ";" _section_lines "${_sections}")
foreach(_line IN LISTS _section_lines)
    # [14] .rodata PROGBITS 00000000001e4000 1e4000 136d90 00 A 0 0 32
    if(_line MATCHES "\\] +[^ ]+ +PROGBITS +([0-9a-f]+) +([0-9a-f]+) +([0-9a-f]+) +[0-9a-f]+ +([A-Z]*) ")
        set(_section "${CMAKE_MATCH_1}" "${CMAKE_MATCH_3}" "${CMAKE_MATCH_2}")
        set(_flags "${CMAKE_MATCH_4}")
        if(_flags MATCHES "A" AND NOT _flags MATCHES "[WX]")
            list(APPEND _readonly ${_section})
        endif()
    endif()
endforeach()

set(_functions)
set(_constants) # name;address;size, flattened
string(REPLACE "\n" ";" _symbol_lines "${_symbols}")
foreach(_line IN LISTS _symbol_lines)
    if(_line MATCHES "^([0-9a-f]+) +([0-9a-f]+) +([TR]) +([A-Za-z_][A-Za-z0-9_]*)$")
        if(CMAKE_MATCH_3 STREQUAL "T")
            list(APPEND _functions "${CMAKE_MATCH_4}")
        else()
            list(APPEND _constants "${CMAKE_MATCH_4}" "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
        endif()
    endif()
endforeach()
list(LENGTH _functions _count)
if(_count EQUAL 0)
    message(FATAL_ERROR "${LIBRARY} exports no functions")
endif()

set(_out "/* Written by MupdfStubs.cmake from the shared MuPDF library; do not edit. */\n")
string(APPEND _out "__asm__(\n")
string(APPEND _out "\".bss\\n.balign 8\\n.globl corvanelle_mupdf_slots\\n.hidden corvanelle_mupdf_slots\\n\"\n")
math(EXPR _slot_bytes "${_count} * 8")
string(APPEND _out "\"corvanelle_mupdf_slots: .zero ${_slot_bytes}\\n\"\n")
string(APPEND _out "\".text\\n\"\n")
set(_index 0)
set(_names "")
set(_offsets "")
set(_at 0)
foreach(_name IN LISTS _functions)
    math(EXPR _slot "${_index} * 8")
    string(APPEND _out
        "\".globl ${_name}\\n.type ${_name},@function\\n.balign 16\\n${_name}:\\n\"\n"
        "\" endbr64\\n movq corvanelle_mupdf_slots+${_slot}(%rip),%r11\\n testq %r11,%r11\\n jz 1f\\n jmp *%r11\\n\"\n"
        "\"1: movl $${_index},%r11d\\n jmp corvanelle_mupdf_bind\\n.size ${_name},.-${_name}\\n\"\n")
    string(APPEND _names "${_name}\\0")
    string(APPEND _offsets "${_at},")
    string(LENGTH "${_name}" _length)
    math(EXPR _at "${_at} + ${_length} + 1")
    math(EXPR _index "${_index} + 1")
endforeach()

# The constants, byte for byte as the library holds them.
string(APPEND _out "\".section .rodata\\n\"\n")
while(_constants)
    list(POP_FRONT _constants _name _address _size)
    math(EXPR _addr "0x${_address}")
    math(EXPR _bytes "0x${_size}")
    set(_offset -1)
    set(_ranges ${_readonly})
    while(_ranges)
        list(POP_FRONT _ranges _start _length _file)
        math(EXPR _from "0x${_start}")
        math(EXPR _to "0x${_start} + 0x${_length}")
        if(_addr GREATER_EQUAL _from AND _addr LESS _to)
            math(EXPR _end "${_addr} + ${_bytes}")
            if(_end GREATER _to)
                message(FATAL_ERROR "${_name} runs past its section in ${LIBRARY}")
            endif()
            math(EXPR _offset "${_addr} - ${_from} + 0x${_file}")
            break()
        endif()
    endwhile()
    if(_offset LESS 0)
        message(FATAL_ERROR "${_name} is not in a read-only section of ${LIBRARY}")
    endif()
    file(READ ${LIBRARY} _hex OFFSET ${_offset} LIMIT ${_bytes} HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _hex "${_hex}")
    string(REGEX REPLACE ",$" "" _hex "${_hex}")
    string(APPEND _out
        "\".globl ${_name}\\n.type ${_name},@object\\n.balign 32\\n${_name}:\\n.byte ${_hex}\\n.size ${_name},${_bytes}\\n\"\n")
endwhile()
string(APPEND _out ");\n\n")
string(APPEND _out "const char corvanelle_mupdf_names[] __attribute__((visibility(\"hidden\"))) = \"${_names}\";\n")
string(APPEND _out "const unsigned corvanelle_mupdf_name_offsets[] __attribute__((visibility(\"hidden\"))) = {${_offsets}};\n")
string(APPEND _out "const unsigned corvanelle_mupdf_function_count __attribute__((visibility(\"hidden\"))) = ${_count};\n")

# Only a changed text touches the file, so a relinked library that exports the same rebuilds nothing.
set(_old "")
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} _old)
endif()
if(NOT _old STREQUAL _out)
    file(WRITE ${OUTPUT} "${_out}")
endif()
