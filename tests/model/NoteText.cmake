# SPDX-License-Identifier: AGPL-3.0-or-later
corvanelle_add_test(NAME model_text_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/QlNoteMarkupTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/QlNoteTextTest.cpp
    LIBS model)

# Note semantics that look other notes up run over the database's shared fixture notebook.
if(TARGET db)
    corvanelle_add_test(NAME model_text_db_tests
        SOURCES
            ${PROJECT_SOURCE_DIR}/tests/db/NotebookFixture.cpp
            ${PROJECT_SOURCE_DIR}/tests/db/NotebookFixture.h
            ${CMAKE_CURRENT_LIST_DIR}/NoteDbFixture.h
            ${CMAKE_CURRENT_LIST_DIR}/NoteCardDbTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/NoteTextDbTest.cpp
        LIBS db model platform_store platform_foundation Qt6::Core Qt6::Gui)
    target_include_directories(model_text_db_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/db)
endif()
