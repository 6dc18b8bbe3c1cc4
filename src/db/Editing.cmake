# SPDX-License-Identifier: AGPL-3.0-or-later
# Editing operations of the model tool: review scheduling, counts and lookups, trash and
# recovery, notebook/tag/media deletion, reference notes, clones, tag and history queries.
target_sources(db PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/QlReviewSchedule.cpp ${CMAKE_CURRENT_LIST_DIR}/QlReviewSchedule.h
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+review.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+counts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+refs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+tagqueries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+history.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+trash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+topictrash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+clone.cpp
)
