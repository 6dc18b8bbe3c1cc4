# SPDX-License-Identifier: AGPL-3.0-or-later
# The forms records take elsewhere, over the shared notebook fixture of the database tests
# (built when the database library is configured too).
if(TARGET db)
    corvanelle_add_test(NAME model_forms_tests
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/../db/NotebookFixture.cpp
            ${CMAKE_CURRENT_LIST_DIR}/../db/NotebookFixture.h
            SyncFormsTest.cpp
            CloudObjectTest.cpp
            VideoExcerptTest.cpp
            NoteExportTest.cpp
        LIBS db model platform_store platform_foundation Qt6::Core Qt6::Gui Qt6::Test ZLIB::ZLIB)
endif()
