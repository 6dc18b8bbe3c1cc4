# SPDX-License-Identifier: AGPL-3.0-or-later
# The shell's own widgets and panes: the popup command menu and its rows, preferences, the
# document search-results panel, the reader's toolbar and navigation bar, small widgets.
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CloudPreferenceController.cpp ${CMAKE_CURRENT_LIST_DIR}/CloudPreferenceController.h
    ${CMAKE_CURRENT_LIST_DIR}/GeneralPreferenceController.cpp ${CMAKE_CURRENT_LIST_DIR}/GeneralPreferenceController.h
    ${CMAKE_CURRENT_LIST_DIR}/QlMenuCommands.cpp ${CMAKE_CURRENT_LIST_DIR}/QlMenuCommands.h
    ${CMAKE_CURRENT_LIST_DIR}/QlMenuTableView.cpp ${CMAKE_CURRENT_LIST_DIR}/QlMenuTableView.h
    ${CMAKE_CURRENT_LIST_DIR}/QlPaneSwichButton.cpp ${CMAKE_CURRENT_LIST_DIR}/QlPaneSwichButton.h
    ${CMAKE_CURRENT_LIST_DIR}/QlPreferenceHost.cpp ${CMAKE_CURRENT_LIST_DIR}/QlPreferenceHost.h
    ${CMAKE_CURRENT_LIST_DIR}/QlPreferencePane.cpp ${CMAKE_CURRENT_LIST_DIR}/QlPreferencePane.h
    ${CMAKE_CURRENT_LIST_DIR}/QlPreferencesWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/QlPreferencesWindow.h
    ${CMAKE_CURRENT_LIST_DIR}/QlReaderBarHost.cpp ${CMAKE_CURRENT_LIST_DIR}/QlReaderBarHost.h
    ${CMAKE_CURRENT_LIST_DIR}/QlSearchGridView.cpp ${CMAKE_CURRENT_LIST_DIR}/QlSearchGridView.h
    ${CMAKE_CURRENT_LIST_DIR}/QlSearchPanelHost.cpp ${CMAKE_CURRENT_LIST_DIR}/QlSearchPanelHost.h
    ${CMAKE_CURRENT_LIST_DIR}/QlSearchTableViewCell.cpp ${CMAKE_CURRENT_LIST_DIR}/QlSearchTableViewCell.h
    ${CMAKE_CURRENT_LIST_DIR}/QlSearchThumbnailRenderer.cpp ${CMAKE_CURRENT_LIST_DIR}/QlSearchThumbnailRenderer.h
    ${CMAKE_CURRENT_LIST_DIR}/QlSwitchControl.cpp ${CMAKE_CURRENT_LIST_DIR}/QlSwitchControl.h
    ${CMAKE_CURRENT_LIST_DIR}/QlUILabel.cpp ${CMAKE_CURRENT_LIST_DIR}/QlUILabel.h
    ${CMAKE_CURRENT_LIST_DIR}/QlUIMenuCell.cpp ${CMAKE_CURRENT_LIST_DIR}/QlUIMenuCell.h
    ${CMAKE_CURRENT_LIST_DIR}/QlUIMenuController.cpp ${CMAKE_CURRENT_LIST_DIR}/QlUIMenuController.h
    ${CMAKE_CURRENT_LIST_DIR}/QlUINavigationBar.cpp ${CMAKE_CURRENT_LIST_DIR}/QlUINavigationBar.h
    ${CMAKE_CURRENT_LIST_DIR}/QlUIToolBar.cpp ${CMAKE_CURRENT_LIST_DIR}/QlUIToolBar.h
    ${CMAKE_CURRENT_LIST_DIR}/QlUIView.cpp ${CMAKE_CURRENT_LIST_DIR}/QlUIView.h
    ${CMAKE_CURRENT_LIST_DIR}/ResearchPreferenceController.cpp ${CMAKE_CURRENT_LIST_DIR}/ResearchPreferenceController.h
    ${CMAKE_CURRENT_LIST_DIR}/ShellUiLook.cpp ${CMAKE_CURRENT_LIST_DIR}/ShellUiLook.h
    ${CMAKE_CURRENT_LIST_DIR}/QlUIGradientView.h
)
