# SPDX-License-Identifier: AGPL-3.0-or-later
# The forms records take elsewhere: sync fingerprints and archives, the clips of video and
# audio excerpts (FFmpeg libraries cut and decode, LAME encodes MP3), and the export forms of
# notes (libxml2 writes the ENML card, checked against the ENML 2 document type kept here, and
# parses rich-text comments).
pkg_check_modules(AV REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libswscale
                  libavutil)
find_path(LAME_INCLUDE_DIR lame/lame.h REQUIRED)
find_library(LAME_LIBRARY mp3lame REQUIRED)
find_package(LibXml2 REQUIRED)

# The document type goes into the program as text, so cards need no file at run time.
file(READ ${CMAKE_CURRENT_LIST_DIR}/enml2.dtd QL_ENML2_DTD)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/enml2.dtd)
configure_file(${CMAKE_CURRENT_LIST_DIR}/QlEnmlDtd.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/QlEnmlDtd.cpp
               @ONLY)

target_sources(model PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/QlSyncForms.cpp ${CMAKE_CURRENT_LIST_DIR}/QlSyncForms.h
    ${CMAKE_CURRENT_LIST_DIR}/QlBookNote+sync.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlTopic+sync.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlBookConfig+sync.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlBookTag+sync.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlCloudObject.cpp ${CMAKE_CURRENT_LIST_DIR}/QlCloudObject.h
    ${CMAKE_CURRENT_LIST_DIR}/QlVideoExcerpt.cpp ${CMAKE_CURRENT_LIST_DIR}/QlVideoExcerpt.h
    ${CMAKE_CURRENT_LIST_DIR}/QlBookNote+video.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlNoteExport.cpp ${CMAKE_CURRENT_LIST_DIR}/QlNoteExport.h
    ${CMAKE_CURRENT_LIST_DIR}/QlBookNote+export.cpp
    ${CMAKE_CURRENT_BINARY_DIR}/QlEnmlDtd.cpp)
target_include_directories(model PRIVATE ${LAME_INCLUDE_DIR})
target_link_libraries(model PRIVATE PkgConfig::AV ${LAME_LIBRARY} LibXml2::LibXml2)
