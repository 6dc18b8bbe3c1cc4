# SPDX-License-Identifier: AGPL-3.0-or-later
# Common settings for every target of the project.

# Warnings and the precompiled Qt headers most of our sources include.
function(corvanelle_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    get_target_property(_type ${target} TYPE)
    get_target_property(_libs ${target} LINK_LIBRARIES)
    if(_libs AND "${_libs}" MATCHES "Qt6::")
        target_precompile_headers(${target} PRIVATE
            <QString> <QByteArray> <QVariant> <QVariantMap> <QVariantList> <QHash>
            <QList> <QObject> <QDateTime> <vector> <memory> <string>)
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
    corvanelle_target_defaults(${ARG_NAME})
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} --gtest_brief=1)
    set_tests_properties(${ARG_NAME} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 900)
endfunction()

# corvanelle_add_bench(NAME name SOURCES ... [LIBS ...])
function(corvanelle_add_bench)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE bench_support ${ARG_LIBS} benchmark::benchmark)
    target_compile_definitions(${ARG_NAME} PRIVATE
        CORVANELLE_CORPUS_DIR="${CORVANELLE_CORPUS_DIR}")
    corvanelle_target_defaults(${ARG_NAME})
endfunction()
