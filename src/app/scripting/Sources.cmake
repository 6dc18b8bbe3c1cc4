# SPDX-License-Identifier: AGPL-3.0-or-later
# Scripting over D-Bus, drag and drop between windows and applications, window activities.
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ScriptCodes.cpp ${CMAKE_CURRENT_LIST_DIR}/ScriptCodes.h
    ${CMAKE_CURRENT_LIST_DIR}/ScriptCommands.cpp ${CMAKE_CURRENT_LIST_DIR}/ScriptCommands.h
    ${CMAKE_CURRENT_LIST_DIR}/ScriptModelBridge.cpp ${CMAKE_CURRENT_LIST_DIR}/ScriptModelBridge.h
    ${CMAKE_CURRENT_LIST_DIR}/ScriptObjects.cpp ${CMAKE_CURRENT_LIST_DIR}/ScriptObjects.h
    ${CMAKE_CURRENT_LIST_DIR}/ScriptingService.cpp ${CMAKE_CURRENT_LIST_DIR}/ScriptingService.h
    ${CMAKE_CURRENT_LIST_DIR}/../ActivityContinuation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../ActivityContinuation.h
    ${CMAKE_CURRENT_LIST_DIR}/../HostDragDrop.cpp ${CMAKE_CURRENT_LIST_DIR}/../HostDragDrop.h)
# The window side of drag and drop and of activities.
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../WindowActivity.cpp ${CMAKE_CURRENT_LIST_DIR}/../WindowActivity.h
    ${CMAKE_CURRENT_LIST_DIR}/../WindowDragDrop.cpp ${CMAKE_CURRENT_LIST_DIR}/../WindowDragDrop.h)
