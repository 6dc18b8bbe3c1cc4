# SPDX-License-Identifier: AGPL-3.0-or-later
# Scripting commands and the bus interface over the shared fixture notebook; drag and drop and
# window activities.
corvanelle_add_test(NAME app_scripting_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/../../db/NotebookFixture.cpp
        ${CMAKE_CURRENT_LIST_DIR}/../../db/NotebookFixture.h
        ${CMAKE_CURRENT_LIST_DIR}/ActivityTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/DragDropTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ScriptingBusTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ScriptObjectsTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/WindowWiringTest.cpp
    LIBS mindmap ink app db model platform_store platform_foundation Qt6::Widgets Qt6::Test
         Qt6::DBus SQLite::SQLite3)
target_include_directories(app_scripting_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../db)
target_compile_definitions(app_scripting_tests PRIVATE
    CORVANELLE_SCRIPTING_XML="${PROJECT_SOURCE_DIR}/share/dbus/com.ambrex.Corvanelle.Scripting.xml")

# Every command through gdbus on a bus of its own, where the test may also own the
# application's name.
find_program(DBUS_RUN_SESSION dbus-run-session)
if(DBUS_RUN_SESSION)
    add_test(NAME app_scripting_tests_session_bus
             COMMAND ${DBUS_RUN_SESSION} -- $<TARGET_FILE:app_scripting_tests> --gtest_brief=1
                     --gtest_filter=*ScriptingBus*)
    set_tests_properties(app_scripting_tests_session_bus PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CORVANELLE_PRIVATE_BUS=1" TIMEOUT 300)
endif()
