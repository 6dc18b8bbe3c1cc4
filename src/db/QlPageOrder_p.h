// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Reading positions of notes and the sort key that orders them. Internal to the database
// library (ordering, tree upkeep, focus filter and sorted trees share it).
//
// A PDF position is "x,y" in page space (y grows upward, so a larger y is higher on the page);
// a reflowed position (EPUB, web) is "element/path|offset|fraction", where a path step may hold
// "[index]|offset".
//
// The pairwise reading-order rule (QlModelTool::comparePageOrder) is not transitive: a note
// without a position ties with every note of its page by note id, differences under one unit
// count as equal, and a short identity matches every longer one that begins with it. A sort
// needs a strict weak ordering, so sorts compare these keys instead: the same order wherever
// the rule is consistent, with the remaining cases settled by kind of position, whole units and
// finally the note id.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

class QlBookNote;
class QlModelTool;
class QlTopic;

namespace pageorder {

// The leading number of a text, as a lenient reader takes it ("5/p[3]" -> 5, "x" -> 0).
double leadingDouble(QStringView text);
// Reads "%f,%f": each value that parses replaces the given default.
void readPoint(const QString &text, double &x, double &y);
// Compares two path steps: the byte difference at the first differing byte (signed, a step
// that ends counts as 0), or at a common "[" the "[index]|offset" values; 0 when they tie.
int compareSteps(const QByteArray &a, const QByteArray &b);

struct Key
{
    QString doc;          // first 32 characters of the document identity
    int page = 0;
    int kind = 0;         // 0: page 0 or no position (ordered by note id, highest first)
                          // 1: reflowed position, 2: PDF position
    bool hasFraction = false;
    double fraction = 0;
    QList<QByteArray> steps;
    double yUnit = 0;     // whole units: differences below one unit do not order notes
    double xUnit = 0;
    QDateTime date;       // highlight date of the note itself
    QString noteid;       // of the note itself
};

// The key of `note`, placed at `anchor` (the note it takes its place from).
Key keyOf(QlBookNote *note, QlBookNote *anchor);
bool less(const Key &a, const Key &b);
// The same key in two steps, for sorts over many notes that mostly differ in document or
// page: the head holds `doc` and `page` only; completeKey() fills in the rest.
Key headOf(QlBookNote *note, QlBookNote *anchor);
void completeKey(Key &key, QlBookNote *note, QlBookNote *anchor);
// True when two heads already order their keys (`*aFirst` then says whether a comes first,
// as less() would); false when the rest of the keys decides.
bool headsDiffer(const Key &a, const Key &b, bool *aFirst);

// The note a note without a page takes its place from: itself when it has a page, else the
// first note named by its merged-note comments that has one, else itself.
QlBookNote *anchorOf(QlModelTool &tool, QlBookNote *note);

// Where a note sorts among its notebook's notes: its document's index in the notebook, then
// the key of its first bookmark note (itself when it has none).
struct Place
{
    int bookIndex = 0;
    Key key;
};

Place placeOf(QlModelTool &tool, QlBookNote *note, QlTopic *topic);
// Negative, zero or positive as a sorts before, with or after b; ties are left to the caller.
int compare(const Place &a, const Place &b);

} // namespace pageorder
