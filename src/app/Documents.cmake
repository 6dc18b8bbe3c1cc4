# SPDX-License-Identifier: AGPL-3.0-or-later
# Window start-up, document import, opening notebooks and packages, scene documents, restore
# from backup and review reminders.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
target_sources(app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AddonLoader.cpp ${CMAKE_CURRENT_LIST_DIR}/AddonLoader.h
    ${CMAKE_CURRENT_LIST_DIR}/AppDocuments.cpp ${CMAKE_CURRENT_LIST_DIR}/AppDocuments.h
    ${CMAKE_CURRENT_LIST_DIR}/DocumentCheck.cpp ${CMAKE_CURRENT_LIST_DIR}/DocumentCheck.h
    ${CMAKE_CURRENT_LIST_DIR}/DocumentHooks.h
    ${CMAKE_CURRENT_LIST_DIR}/DocumentImport.cpp ${CMAKE_CURRENT_LIST_DIR}/DocumentImport.h
    ${CMAKE_CURRENT_LIST_DIR}/PackageOpener.cpp ${CMAKE_CURRENT_LIST_DIR}/PackageOpener.h
    ${CMAKE_CURRENT_LIST_DIR}/RestoreFromBackup.cpp ${CMAKE_CURRENT_LIST_DIR}/RestoreFromBackup.h
    ${CMAKE_CURRENT_LIST_DIR}/ReviewReminders.cpp ${CMAKE_CURRENT_LIST_DIR}/ReviewReminders.h
    ${CMAKE_CURRENT_LIST_DIR}/SceneDocument.cpp ${CMAKE_CURRENT_LIST_DIR}/SceneDocument.h
    ${CMAKE_CURRENT_LIST_DIR}/WindowStartup.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowStartup.h
    ${CMAKE_CURRENT_LIST_DIR}/SampleContent.h
)
target_link_libraries(app PUBLIC PkgConfig::MINIZIP engine_epub)
