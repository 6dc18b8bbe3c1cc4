// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// Text of a given number of words drawn from a small vocabulary, the same for the same seed, so
// two benchmarks (and two runs) lay out the same lines.
inline QString textOf(int seed, int words)
{
    static const char *const kWords[] = {"memory",  "reading", "excerpt",  "outline",
                                         "chapter", "argument", "evidence", "notebook",
                                         "review",  "concept", "theorem",  "example",
                                         "history", "method",  "result",   "question"};
    QStringList out;
    quint32 x = quint32(seed) * 2654435761u + 12345u;
    for (int i = 0; i < words; ++i) {
        x = x * 1664525u + 1013904223u;
        out << QString::fromLatin1(kWords[(x >> 16) % 16]);
    }
    return out.join(' ');
}
