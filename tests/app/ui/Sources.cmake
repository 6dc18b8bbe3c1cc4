# SPDX-License-Identifier: AGPL-3.0-or-later
corvanelle_add_test(NAME app_ui_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/../ShellFixture.cpp ${CMAKE_CURRENT_LIST_DIR}/../ShellFixture.h
        ${CMAKE_CURRENT_LIST_DIR}/MenuTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PreferencesTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ReaderBarsTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SearchPanelTest.cpp
    LIBS app db model platform_store platform_foundation Qt6::Widgets Qt6::Test)

# Offscreen pictures of a popup menu, the preferences window and the reader's bars, for a
# person to look at (not a test):  app_ui_screenshots <folder>
add_executable(app_ui_screenshots ${CMAKE_CURRENT_LIST_DIR}/AppUiScreenshots.cpp)
target_link_libraries(app_ui_screenshots PRIVATE app)
corvanelle_target_defaults(app_ui_screenshots)
