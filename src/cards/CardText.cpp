// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CardText_p.h"

#include <app/AppDelegate.h>
#include <app/QlCoachTaskManager.h>
#include <app/ShellServices.h>
#include <model/QlBookNote.h>
#include <platform/text/RichText.h>
#include <platform/text/TextAttributes.h>

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextOption>

namespace cardtext {

// Lays out, measures and scales card text, reads comment text and raises the guidance counters.
// Measuring goes through makeDocument(), the builder open to painting as well, so wrapping and
// margins agree in both. The margin is zeroed and the width set last, so the height is that of the
// wrapped text alone. An invalid colour adds no style rule.
std::unique_ptr<QTextDocument> makeDocument(const AttributedString &text, const QFont &base,
                                            double width, const QColor &color)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDocumentMargin(0);
    doc->setDefaultFont(base);
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    if (color.isValid())
        doc->setDefaultStyleSheet(QStringLiteral("body { color: %1; }").arg(color.name()));
    toTextDocument(text, doc.get());
    doc->setTextWidth(width);
    return doc;
}

double layoutHeight(const AttributedString &text, const QFont &base, double width)
{
    // Answers before a document is built, since even an empty QTextDocument has the height of one
    // line.
    if (text.isEmpty())
        return 0;
    return makeDocument(text, base, width)->size().height();
}

AttributedString scaled(const AttributedString &text, double factor)
{
    if (factor == 1.0)
        return text;
    AttributedString out = text;
    // Walks the runs of the untouched input while writing to the copy, so a size is multiplied
    // once: 12 at a factor of 1.5 becomes 18.
    for (const AttributeRun &run : text.runs()) {
        const QVariant size = run.attributes.value(TextAttribute::FontSize);
        if (size.isValid())
            out.addAttribute(TextAttribute::FontSize, size.toDouble() * factor, run.range);
    }
    return out;
}

QString commentText(const QVariantMap &comment)
{
    const QVariant text = comment.value(QStringLiteral("text"));
    QString s = text.typeId() == QMetaType::QString ? text.toString() : QString();
    s.replace(QStringLiteral("<br/>"), QStringLiteral("\n"));
    return s;
}

bool isVideoExcerpt(QlBookNote *note)
{
    // A null note gives an empty start, which fails the prefix test and so answers false.
    const QString start = note ? note->startpos() : QString();
    return start.startsWith(QLatin1String("DA3DAVIV")) && start != note->endpos();
}

void countFirstTitle()
{
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    const int count = coach->taskNoteTitleCount() + 1;
    coach->setTaskNoteTitleCount(count);
    // Counts 1 to 15 send nothing; 16 sends 1 and 32 sends 2. The counter is stored before this
    // test, so it moves even without an app to report to.
    if (count % 16 != 0)
        return;
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("AddNoteTitle0x10"), {{QStringLiteral("count"), count / 16}});
}

void countNewComment()
{
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    coach->setTaskNoteCommentCount(coach->taskNoteCommentCount() + 1);
}

void countCommentWrite()
{
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    coach->setTaskOutlineWriteCount(coach->taskOutlineWriteCount() + 1);
}

} // namespace cardtext
