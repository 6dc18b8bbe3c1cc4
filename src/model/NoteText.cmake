# SPDX-License-Identifier: AGPL-3.0-or-later
# Note semantics: mind-map trees, excerpt markup, links and merging, titles, hashtags,
# question parts and flashcard copies.
target_sources(model PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/QlBookNote+flashcard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlBookNote+hashtags.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlBookNote+links.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlBookNote+markup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlBookNote+parts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlBookNote+titles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlBookNote+tree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelToolApi+notes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlNoteMarkup.cpp ${CMAKE_CURRENT_LIST_DIR}/QlNoteMarkup.h)
target_link_libraries(model PUBLIC platform_text)
