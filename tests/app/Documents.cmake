# SPDX-License-Identifier: AGPL-3.0-or-later
# Window start-up, document import, packages, scenes, restore and review reminders.
corvanelle_add_test(NAME app_docs_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/ShellFixture.cpp ${CMAKE_CURRENT_LIST_DIR}/ShellFixture.h
        ${CMAKE_CURRENT_LIST_DIR}/DocsFixture.cpp ${CMAKE_CURRENT_LIST_DIR}/DocsFixture.h
        ${CMAKE_CURRENT_LIST_DIR}/ImportTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PackageTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SceneReminderTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/StartupRestoreTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/StudySetsTest.cpp
    LIBS app db model platform_store platform_foundation Qt6::Widgets Qt6::Test Qt6::DBus
        SQLite::SQLite3)
