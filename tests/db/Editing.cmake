# SPDX-License-Identifier: AGPL-3.0-or-later
corvanelle_add_test(NAME db_editing_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/NotebookFixture.cpp ${CMAKE_CURRENT_LIST_DIR}/NotebookFixture.h
        ${CMAKE_CURRENT_LIST_DIR}/tst_review.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tst_counts.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tst_refs.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tst_tagqueries.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tst_trash.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tst_clone.cpp
    LIBS db model platform_store platform_foundation Qt6::Core Qt6::Gui SQLite::SQLite3)
