# SPDX-License-Identifier: AGPL-3.0-or-later
# The forms records take elsewhere: sync fingerprints and archives, the clips of video and
# audio excerpts (FFmpeg libraries cut and decode, LAME encodes MP3, in a module loaded on the
# first clip so that the program does not map the codec libraries at every start), and the export forms of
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
    ${CMAKE_CURRENT_LIST_DIR}/QlNoteSyncValues.cpp ${CMAKE_CURRENT_LIST_DIR}/QlNoteSyncValues.h
    ${CMAKE_CURRENT_LIST_DIR}/QlTopic+sync.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlBookConfig+sync.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlBookTag+sync.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlCloudObject.cpp ${CMAKE_CURRENT_LIST_DIR}/QlCloudObject.h
    ${CMAKE_CURRENT_LIST_DIR}/QlVideoExcerpt.cpp ${CMAKE_CURRENT_LIST_DIR}/QlVideoExcerpt.h
    ${CMAKE_CURRENT_LIST_DIR}/QlVideoCodecs.h
    ${CMAKE_CURRENT_LIST_DIR}/QlBookNote+video.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlNoteExport.cpp ${CMAKE_CURRENT_LIST_DIR}/QlNoteExport.h
    ${CMAKE_CURRENT_LIST_DIR}/QlBookNote+export.cpp
    ${CMAKE_CURRENT_BINARY_DIR}/QlEnmlDtd.cpp)
target_link_libraries(model PRIVATE LibXml2::LibXml2)

# The codec module: built with the model (so every program and test that links the model finds
# it), into one folder of the build tree; installed into the program's library folder.
add_library(corvanelle_media_codecs MODULE
    ${CMAKE_CURRENT_LIST_DIR}/QlVideoCodecs.cpp ${CMAKE_CURRENT_LIST_DIR}/QlVideoCodecs.h)
set_target_properties(corvanelle_media_codecs PROPERTIES
    PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
target_include_directories(corvanelle_media_codecs PRIVATE ${PROJECT_SOURCE_DIR}/src
                           ${LAME_INCLUDE_DIR})
target_link_libraries(corvanelle_media_codecs PRIVATE PkgConfig::AV ${LAME_LIBRARY} Qt6::Gui)
target_compile_options(corvanelle_media_codecs PRIVATE ${CORVANELLE_WARNINGS})
add_dependencies(model corvanelle_media_codecs)
install(TARGETS corvanelle_media_codecs LIBRARY DESTINATION lib/corvanelle)
