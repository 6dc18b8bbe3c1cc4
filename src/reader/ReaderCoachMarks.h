// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The reader's tip sheets on making excerpts: one for PDFs, one for EPUBs and one for the note
// service. Each is a modal sheet 500 wide with a title, a Close button and one or two tips, a
// caption above an animated picture of our own. Showing one records it with the coach-mark
// counters.

#include <QList>
#include <QRect>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace ReaderCoachMarks {

enum class Sheet { Pdf, Epub, NoteService };

struct Tip
{
    QRect picture;
    QRect caption;
    QString text;
    int lines = 1; // 0: as many as needed
    QString movie; // resource path of the GIF
};

struct SheetLayout
{
    QString key;   // coach-mark key
    QString title;
    QList<Tip> tips;
};

SheetLayout layoutOf(Sheet sheet);
// Records the showing and presents the sheet over `parent` (window modal); answers the dialog,
// which deletes itself when closed.
QDialog *show(Sheet sheet, QWidget *parent);
// Seconds since the user's last input; the application's clock unless a test sets another.
double idleSeconds();
void setIdleSource(std::function<double()> source);

} // namespace ReaderCoachMarks
