# SPDX-License-Identifier: AGPL-3.0-or-later
corvanelle_add_test(NAME db_ordering_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/NotebookFixture.cpp ${CMAKE_CURRENT_LIST_DIR}/NotebookFixture.h
        ${CMAKE_CURRENT_LIST_DIR}/OrderingFixture.h
        ${CMAKE_CURRENT_LIST_DIR}/tst_ordering.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tst_ordertrees.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tst_notefilter.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tst_upkeep.cpp
    LIBS db model platform_text platform_store platform_foundation Qt6::Core Qt6::Gui SQLite::SQLite3)
