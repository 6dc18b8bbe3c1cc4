// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// Four-character codes of the scripting interface. A code is four ASCII characters packed
// big-endian into an unsigned 32-bit number ('TxCt' = 0x54784374); that number is what crosses
// the bus, so scripts may write either form.
namespace scriptcode {

constexpr quint32 fourCC(const char (&s)[5])
{
    return (quint32(quint8(s[0])) << 24) | (quint32(quint8(s[1])) << 16)
           | (quint32(quint8(s[2])) << 8) | quint32(quint8(s[3]));
}

// Comment kinds.
inline constexpr quint32 TextComment = fourCC("TxCt");
inline constexpr quint32 LinkComment = fourCC("LkCt");
inline constexpr quint32 ImageComment = fourCC("IgCt");
inline constexpr quint32 AudioComment = fourCC("AdCt");
inline constexpr quint32 ChildMapComment = fourCC("CmCt");
inline constexpr quint32 ExcerptComment = fourCC("EcCt");

// Notebook kinds (QlTopic::type()).
inline constexpr quint32 NotebookDeck = fourCC("NtCd");
inline constexpr quint32 NotebookVisibleNotes = fourCC("NtMn");
inline constexpr quint32 NotebookHiddenNotes = fourCC("NtDn");
inline constexpr quint32 NotebookNoNotes = fourCC("NtNn");

// Drag kinds of DragNotesToNote.
inline constexpr quint32 DragCopy = fourCC("DgCn");
inline constexpr quint32 DragCut = fourCC("DgCt");
inline constexpr quint32 DragOneWayLink = fourCC("DgOl");
inline constexpr quint32 DragReference = fourCC("DgR0");
inline constexpr quint32 DragTwoWayLink = fourCC("DgTl");

// The four characters of a code ("TxCt"); codes keep trailing spaces ("ID  ").
QString codeText(quint32 code);

} // namespace scriptcode
