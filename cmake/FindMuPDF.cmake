# SPDX-License-Identifier: AGPL-3.0-or-later
# Finds Debian's static MuPDF. Defines MuPDF::Core and MuPDF::Third (the two archives),
# MuPDF::Dependencies (what they call: -lmujs -lgumbo -lopenjp2 -ljbig2dec -ljpeg -lz -lharfbuzz
# -lfreetype -lm) and MuPDF::MuPDF, the full static link line:
# libmupdf.a libmupdf-third.a -lmujs -lgumbo -lopenjp2 -ljbig2dec -ljpeg -lz -lharfbuzz -lfreetype -lm
# The engine links them once, into its own shared library (src/engine/fitz).
find_path(MuPDF_INCLUDE_DIR mupdf/fitz.h)
find_library(MuPDF_LIBRARY NAMES libmupdf.a mupdf PATHS /usr/lib /usr/lib/x86_64-linux-gnu)
find_library(MuPDF_THIRD_LIBRARY NAMES libmupdf-third.a mupdf-third PATHS /usr/lib /usr/lib/x86_64-linux-gnu)
foreach(dep mujs gumbo openjp2 jbig2dec jpeg harfbuzz freetype)
    find_library(MuPDF_DEP_${dep} NAMES ${dep})
    list(APPEND MuPDF_DEP_VARS MuPDF_DEP_${dep})
endforeach()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(MuPDF REQUIRED_VARS
    MuPDF_LIBRARY MuPDF_THIRD_LIBRARY MuPDF_INCLUDE_DIR ${MuPDF_DEP_VARS})

if(MuPDF_FOUND AND NOT TARGET MuPDF::MuPDF)
    find_package(ZLIB REQUIRED)
    add_library(MuPDF::Dependencies INTERFACE IMPORTED)
    set_target_properties(MuPDF::Dependencies PROPERTIES
        INTERFACE_LINK_LIBRARIES
            "${MuPDF_DEP_mujs};${MuPDF_DEP_gumbo};${MuPDF_DEP_openjp2};${MuPDF_DEP_jbig2dec};${MuPDF_DEP_jpeg};ZLIB::ZLIB;${MuPDF_DEP_harfbuzz};${MuPDF_DEP_freetype};m")
    add_library(MuPDF::Core STATIC IMPORTED)
    set_target_properties(MuPDF::Core PROPERTIES
        IMPORTED_LOCATION "${MuPDF_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${MuPDF_INCLUDE_DIR}")
    add_library(MuPDF::Third STATIC IMPORTED)
    set_target_properties(MuPDF::Third PROPERTIES IMPORTED_LOCATION "${MuPDF_THIRD_LIBRARY}")
    add_library(MuPDF::MuPDF INTERFACE IMPORTED)
    set_target_properties(MuPDF::MuPDF PROPERTIES
        INTERFACE_LINK_LIBRARIES "MuPDF::Core;MuPDF::Third;MuPDF::Dependencies")
endif()
mark_as_advanced(MuPDF_INCLUDE_DIR MuPDF_LIBRARY MuPDF_THIRD_LIBRARY)
