# SPDX-License-Identifier: AGPL-3.0-or-later
# Note lists and reading order, mind-map tree upkeep, focus filter, sorted trees, hashtag and
# deck upkeep, document binding, page notes and sketch notes.
target_sources(db PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/QlPageOrder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlPageOrder_p.h
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+ordering.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+linkupkeep.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+focus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NoteFilter.cpp ${CMAKE_CURRENT_LIST_DIR}/NoteFilter.h
    ${CMAKE_CURRENT_LIST_DIR}/QlNoteTreeSort.h
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+sortedtrees.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+hashtags.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CommentTagOperation.cpp ${CMAKE_CURRENT_LIST_DIR}/CommentTagOperation.h
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+binding.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+embedvideo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+annotations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+decks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+sketches.cpp)
target_link_libraries(db PUBLIC platform_text)
