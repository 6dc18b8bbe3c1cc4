// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// PDF objects read out as a plain tree, for the facade's annotation import: an annotation's
// whole dictionary and the bytes of a stream object. Each object is visited at most once per
// read: a later reference to an object already seen is left out, which also breaks cycles;
// the key "Parent" is never followed. Strings are decoded as PDF text strings (UTF-16 with a
// byte order mark, UTF-8, else PDFDocEncoding) into UTF-8.
//
// Threads: any thread; the engine's document lock is taken. Free of MuPDF and Qt.

#include <engine/core/QlGeometry.h>

#include <string>
#include <utility>
#include <vector>

class BaseEngine;

struct PdfValue
{
    enum class Kind { Null, Bool, Int, Real, String, Name, Array, Dict, Ref };
    Kind kind = Kind::Null;
    bool boolean = false;
    long long integer = 0;
    double real = 0;
    std::string text;            // String and Name, UTF-8
    std::vector<PdfValue> items; // Array; Ref: the one resolved target
    std::vector<std::pair<std::string, PdfValue>> dict;
    int num = 0, gen = 0; // Ref
    // Made once the type is whole: left implicit, clang (with libstdc++ 12) instantiates the
    // pair of `dict` while PdfValue is still incomplete and refuses to compile the engine.
    PdfValue();
};

inline PdfValue::PdfValue() = default;

struct PdfAnnotInfo
{
    PdfValue info;         // the whole dictionary; Null when it cannot be read
    QlRect<double> rect{}; // /Rect with its corners in order
};

// `annot` comes from BaseEngine::GetAnnots of the same engine.
PdfAnnotInfo readAnnotation(BaseEngine *engine, void *annot);
// The decoded contents of stream object num gen; false when there is none.
bool loadStreamFromNumGen(BaseEngine *engine, int num, int gen, std::string *out);
