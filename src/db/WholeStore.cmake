# SPDX-License-Identifier: AGPL-3.0-or-later
# Whole-store operations: store copy, backup and restore, notebook files, archives, clones,
# page remapping, sync differences, data upgrades and hashtag gathering.
target_sources(db PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/WholeStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WholeStore_p.h
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+storecopy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+backup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BackupRestoreOperation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BackupRestoreOperation.h
    ${CMAKE_CURRENT_LIST_DIR}/NotebookFileExport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NotebookFileImport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NotebookFileImport.h
    ${CMAKE_CURRENT_LIST_DIR}/NotebookImportJob.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NotebookImportJob.h
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+archives.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NotebookFileCloneExport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+remap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+syncdiff.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NoteSyncState.h
    ${CMAKE_CURRENT_LIST_DIR}/QlModelTool+upgrades.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Fts5Query.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Fts5Query.h
    ${CMAKE_CURRENT_LIST_DIR}/HashtagIndex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HashtagIndex.h
    ${CMAKE_CURRENT_LIST_DIR}/NoteIdIndex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NoteIdIndex.h
    ${CMAKE_CURRENT_LIST_DIR}/NoteTextIndex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NoteTextIndex.h
)
target_link_libraries(db PRIVATE SQLite::SQLite3)
