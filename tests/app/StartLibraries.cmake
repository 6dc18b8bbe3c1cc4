# SPDX-License-Identifier: AGPL-3.0-or-later
# A start maps only the libraries the program names: none of the web engine's or Qt Quick's,
# which come with the web views' module, nor the QML engine, which comes with the add-on
# scripts' module, nor the media framework, the speech engine, the note service's protocol and
# sign-in, the keyring's client, the QR encoder, Avahi's client, OpenSSL's libcrypto, the
# polygon clipper, the language guesser's classifier, the HTML parser, the book reader's XML
# reader or the cards' JPEG encoder, which come with modules of their own, each loaded on first
# use, nor the engine's MuPDF, loaded at the engine's first call into it where
# MUPDF_AT_FIRST_CALL is on.
# Fails naming what crept back.
# Usage: cmake -DREADELF=readelf -DPROGRAM=path -DMODULE=path -DSCRIPTS_MODULE=path
#        -DPLAYBACK_MODULE=path -DCRYPTO_MODULE=path [-DMUPDF_AT_FIRST_CALL=ON]
#        -P StartLibraries.cmake
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE _program RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot read ${PROGRAM}")
endif()
string(REGEX MATCHALL "libQt6(WebEngine[A-Za-z]*|WebChannel|Quick[A-Za-z]*|Qml[A-Za-z]*|Multimedia[A-Za-z]*|TextToSpeech|NetworkAuth)\\.so|libqt6keychain\\.so|libqrencode\\.so|libavahi-[a-z]*\\.so|libcrypto\\.so|libthrift[-.a-z0-9]*\\.so|libpolyclipping\\.so|libexttextcat[-.0-9]*\\.so|libgumbo\\.so|libtinyxml[-.0-9]*\\.so|libjpeg\\.so" _engine "${_program}")
if(MUPDF_AT_FIRST_CALL AND _program MATCHES "libcorvanelle_mupdf\\.so")
    list(APPEND _engine libcorvanelle_mupdf.so)
endif()
if(_engine)
    message(FATAL_ERROR "the program names ${_engine}: a start would load them")
endif()
# Every folder of the run path is a real one: an empty entry is the folder the program is
# started from, where a library of the same name would be loaded before the system's.
string(REGEX MATCH "(RUNPATH|RPATH)\\)[^[]*\\[([^]]*)\\]" _runpath "${_program}")
set(_folders "${CMAKE_MATCH_2}")
if(_runpath AND (_folders MATCHES "(^|:)(:|$)" OR _folders MATCHES "(^|:)[^/$]"))
    message(FATAL_ERROR "the program's run path [${_folders}] looks in the current folder")
endif()
# The module is what brings the engine.
execute_process(COMMAND ${READELF} -d ${MODULE} OUTPUT_VARIABLE _module)
if(NOT _module MATCHES "libQt6WebEngineCore\\.so")
    message(FATAL_ERROR "the web views' module does not bring the web engine")
endif()
execute_process(COMMAND ${READELF} -d ${SCRIPTS_MODULE} OUTPUT_VARIABLE _scripts)
if(NOT _scripts MATCHES "libQt6Qml\\.so")
    message(FATAL_ERROR "the add-on scripts' module does not bring the QML engine")
endif()
execute_process(COMMAND ${READELF} -d ${PLAYBACK_MODULE} OUTPUT_VARIABLE _playback)
if(NOT _playback MATCHES "libQt6Multimedia\\.so")
    message(FATAL_ERROR "the playback module does not bring the media framework")
endif()
execute_process(COMMAND ${READELF} -d ${CRYPTO_MODULE} OUTPUT_VARIABLE _crypto)
if(NOT _crypto MATCHES "libcrypto\\.so")
    message(FATAL_ERROR "the public keys' module does not bring libcrypto")
endif()
