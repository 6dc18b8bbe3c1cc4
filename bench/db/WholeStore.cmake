# SPDX-License-Identifier: AGPL-3.0-or-later
corvanelle_add_bench(NAME bench_db_wholestore
    SOURCES WholeStoreBench.cpp
    LIBS bench_db_support db model platform_store SQLite::SQLite3 Qt6::Core)

corvanelle_add_bench(NAME bench_db_notebook_import
    SOURCES NotebookImportBench.cpp
    LIBS bench_db_support db model platform_store Qt6::Core)
