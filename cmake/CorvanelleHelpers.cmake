# SPDX-License-Identifier: AGPL-3.0-or-later
# Common settings for every target of the project.

set(CORVANELLE_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# One precompiled header for the libraries and the programs built on them, and one for the test
# programs: each is compiled once and reused by every target instead of once per target.
# GCC takes a precompiled header only where the macros its headers test are defined alike, so a
# donor defines no more than every user does: QT_CORE_LIB (Qt's headers below QtTest test no
# other QT_*_LIB) and, for tests, gtest's own. QtTest stays out: it tests per-program macros.
set(CORVANELLE_PCH_LIBRARY_HEADERS
    <algorithm> <atomic> <cmath> <cstring> <functional> <memory> <mutex> <optional> <string>
    <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDebug> <QDir> <QFile> <QFileInfo> <QHash>
    <QList> <QLoggingCategory> <QMutex> <QObject> <QPointer> <QRegularExpression> <QSet>
    <QString> <QStringList> <QThread> <QTimer> <QUrl> <QVariant> <QVariantList> <QVariantMap>
    <QColor> <QFont> <QImage> <QPainter> <QPainterPath>
    <QLabel> <QWidget>)
set(CORVANELLE_PCH_TEST_HEADERS ${CORVANELLE_PCH_LIBRARY_HEADERS} <gtest/gtest.h>)

# corvanelle_add_pch_donor(NAME name HEADERS ... [LIBS ...])
# A near-empty target that only builds the shared precompiled header.
function(corvanelle_add_pch_donor)
    cmake_parse_arguments(ARG "" "NAME" "HEADERS;LIBS" ${ARGN})
    set(_src ${CMAKE_BINARY_DIR}/pch/${ARG_NAME}.cpp)
    file(CONFIGURE OUTPUT ${_src} CONTENT "// Builds the shared precompiled header.\n")
    add_library(${ARG_NAME} OBJECT ${_src})
    # Every user links Qt Core; the Gui and Widgets headers need only their folders.
    target_link_libraries(${ARG_NAME} PRIVATE Qt6::Core ${ARG_LIBS})
    target_include_directories(${ARG_NAME} SYSTEM PRIVATE
        $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
        $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_options(${ARG_NAME} PRIVATE ${CORVANELLE_WARNINGS})
    target_precompile_headers(${ARG_NAME} PRIVATE ${ARG_HEADERS})
endfunction()

# corvanelle_target_defaults(target [TEST])
# Warnings, and the shared precompiled header for targets that use Qt (every test program does).
function(corvanelle_target_defaults target)
    target_compile_options(${target} PRIVATE ${CORVANELLE_WARNINGS})
    get_target_property(_libs ${target} LINK_LIBRARIES)
    if("TEST" IN_LIST ARGN AND TARGET corvanelle_pch_tests)
        target_precompile_headers(${target} REUSE_FROM corvanelle_pch_tests)
    elseif(_libs AND "${_libs}" MATCHES "Qt6::" AND TARGET corvanelle_pch_libraries)
        target_precompile_headers(${target} REUSE_FROM corvanelle_pch_libraries)
    endif()
endfunction()

# Unity builds: a target's sources compiled in batches, each batch one file, so the headers they
# share are read once per batch. Helpers private to a source file (anonymous namespace, static)
# therefore need names no other file of the same target uses.
set(CORVANELLE_UNITY_BATCH 8 CACHE STRING "Sources per unity batch (0: one compile per source)")

function(corvanelle_unity_build target)
    if(CORVANELLE_UNITY_BATCH GREATER 0)
        set_target_properties(${target} PROPERTIES
            UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CORVANELLE_UNITY_BATCH})
        # A batch includes its sources, so GCC takes them for headers and warns of every
        # file-local type used by a class member, which is fine within one source file.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# corvanelle_add_library(NAME name SOURCES ... [LIBS ...])
# One static library per source folder; headers are included with their path from src/.
function(corvanelle_add_library)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
    target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LIBS})
    corvanelle_target_defaults(${ARG_NAME})
    corvanelle_unity_build(${ARG_NAME})
endfunction()

# corvanelle_add_module(NAME name SOURCES ... [ARCHIVES lib ...] [LIBS ...] [TAKES_FROM_PROGRAM])
# A module the program loads on its first need, so a start does not map what it links: built
# into the build tree's module folder (where Modules.h looks) and installed beside the program.
# ARCHIVES are static libraries linked whole into it; TAKES_FROM_PROGRAM: it takes the rest of
# what it calls from the program, whose export list (src/app) then names it.
function(corvanelle_add_module)
    cmake_parse_arguments(ARG "TAKES_FROM_PROGRAM" "NAME" "SOURCES;ARCHIVES;LIBS" ${ARGN})
    add_library(${ARG_NAME} MODULE ${ARG_SOURCES})
    set_target_properties(${ARG_NAME} PROPERTIES
        PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${ARG_NAME} PRIVATE ${CORVANELLE_WARNINGS})
    if(ARG_ARCHIVES)
        set(_whole)
        foreach(_archive ${ARG_ARCHIVES})
            list(APPEND _whole $<TARGET_FILE:${_archive}>)
        endforeach()
        target_link_libraries(${ARG_NAME} PRIVATE -Wl,--whole-archive ${_whole} -Wl,--no-whole-archive)
        add_dependencies(${ARG_NAME} ${ARG_ARCHIVES})
    endif()
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
    install(TARGETS ${ARG_NAME} LIBRARY DESTINATION lib/corvanelle)
    if(ARG_TAKES_FROM_PROGRAM)
        set_property(GLOBAL APPEND PROPERTY CORVANELLE_PROGRAM_MODULES ${ARG_NAME})
    endif()
endfunction()

# corvanelle_add_test(NAME name SOURCES ... [LIBS ...])
# A GoogleTest program sharing the common main (offscreen Qt, temporary HOME and XDG folders).
# One ctest entry per program: starting Qt once per program rather than once per case keeps
# the suite fast on a 2-core machine; GoogleTest still names every failing case in the log.
function(corvanelle_add_test)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE test_support ${ARG_LIBS} GTest::gtest GTest::gmock)
    target_compile_definitions(${ARG_NAME} PRIVATE
        CORVANELLE_CORPUS_DIR="${CORVANELLE_CORPUS_DIR}"
        CORVANELLE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    corvanelle_target_defaults(${ARG_NAME} TEST)
    corvanelle_unity_build(${ARG_NAME})
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} --gtest_brief=1)
    set_tests_properties(${ARG_NAME} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 900)
endfunction()

# corvanelle_add_bench(NAME name SOURCES ... [LIBS ...])
# Figures mean something only in Release. A Debug build still compiles every benchmark, so they
# stay buildable, but links one only when it is asked for by name: each program carries the
# whole application, and linking them all would double the size of a Debug tree.
function(corvanelle_add_bench)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
    set(_exclude)
    if(CMAKE_BUILD_TYPE STREQUAL "Debug")
        set(_exclude EXCLUDE_FROM_ALL)
        add_library(${ARG_NAME}_compiled OBJECT ${ARG_SOURCES})
        target_link_libraries(${ARG_NAME}_compiled PRIVATE bench_support ${ARG_LIBS} benchmark::benchmark)
        # What the program's own lines add after this call (include folders, definitions).
        target_include_directories(${ARG_NAME}_compiled PRIVATE
            $<TARGET_PROPERTY:${ARG_NAME},INCLUDE_DIRECTORIES>)
        target_compile_definitions(${ARG_NAME}_compiled PRIVATE
            $<TARGET_PROPERTY:${ARG_NAME},COMPILE_DEFINITIONS>)
        corvanelle_target_defaults(${ARG_NAME}_compiled)
    endif()
    add_executable(${ARG_NAME} ${_exclude} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE bench_support ${ARG_LIBS} benchmark::benchmark)
    target_compile_definitions(${ARG_NAME} PRIVATE
        CORVANELLE_CORPUS_DIR="${CORVANELLE_CORPUS_DIR}")
    corvanelle_target_defaults(${ARG_NAME})
endfunction()

# corvanelle_give_private_homes(dir)
# Every program of a tests folder below `dir` without the shared test main (the screenshot
# programs), and every benchmark of a bench folder, gets the private home that the test main
# makes (tests/support/ProgramHome.cpp). Programs a benchmark starts and times are left alone.
function(corvanelle_give_private_homes dir)
    get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(_sub IN LISTS _subdirs)
        corvanelle_give_private_homes(${_sub})
    endforeach()
    string(FIND "${dir}/" "${PROJECT_SOURCE_DIR}/tests/" _inTests)
    string(FIND "${dir}/" "${PROJECT_SOURCE_DIR}/bench/" _inBench)
    if(NOT _inTests EQUAL 0 AND NOT _inBench EQUAL 0)
        return()
    endif()
    get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_target IN LISTS _targets)
        get_target_property(_type ${_target} TYPE)
        get_target_property(_libs ${_target} LINK_LIBRARIES)
        if(NOT _type STREQUAL "EXECUTABLE")
            continue()
        endif()
        if(_inTests EQUAL 0)
            if("test_support" IN_LIST _libs OR "web_test_main" IN_LIST _libs)
                continue()
            endif()
        elseif(NOT "bench_support" IN_LIST _libs)
            continue()
        endif()
        target_sources(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/ProgramHome.cpp)
        target_include_directories(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
        target_link_libraries(${_target} PRIVATE Qt6::Core)
    endforeach()
endfunction()

# corvanelle_web_views_part(target)
# A library whose code needs the web engine. The program does not link it: it goes whole into
# the web views' module (src/app), loaded the first time a web view is asked for, so its code is
# position-independent. Test programs link it as any other library.
function(corvanelle_web_views_part target)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    set_property(GLOBAL APPEND PROPERTY CORVANELLE_WEB_VIEWS_PARTS ${target})
endfunction()
