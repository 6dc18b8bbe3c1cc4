# SPDX-License-Identifier: AGPL-3.0-or-later
corvanelle_add_test(NAME db_wholestore_tests
    SOURCES
        NotebookFixture.cpp NotebookFixture.h
        tst_notebookfiles.cpp
        tst_wholestore_rewrites.cpp
        tst_hashtagindex.cpp
        tst_noteidindex.cpp
        tst_notetextindex.cpp
        tst_notesyncstate.cpp
    LIBS db model platform_store platform_foundation Qt6::Core Qt6::Gui SQLite::SQLite3)
