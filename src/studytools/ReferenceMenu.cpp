// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ReferenceMenu.h"

#include <app/ui/QlMenuCommands.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>

#include <QCoreApplication>

namespace referencemenu {

namespace {

// These are free functions without a class context of their own, so the context is named
// explicitly.
QString tr(const char *key)
{
    return QCoreApplication::translate("StudyCommands", key);
}

// The row carries the note's id, not its pointer, so whoever handles the selector has to look the
// note up again. Without a note the parameter is an empty string.
QVariantMap row(const QString &title, QObject *target, const char *selector, QlBookNote *note)
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("object"), QlMenuCommands::object(target)},
            {QStringLiteral("selector"), QString::fromLatin1(selector)},
            {QStringLiteral("param"), note ? note->noteid() : QString()}};
}

// The group note a reference row opens instead of the note, when it has one that exists.
QlBookNote *groupOrSelf(QlBookNote *m, QlModelTool &tool)
{
    // A group id whose note can't be found falls back to the note itself, so the result is never
    // null for a valid `m`.
    const QString group = m->groupnoteid();
    if (!group.isEmpty())
        if (QlBookNote *g = tool.getNoteFromId(group))
            return g;
    return m;
}

} // namespace

// Collects the notes that build() lists, without changing any of them. Ids that no longer resolve
// are dropped, and a null note gives empty connections.
Connections gather(QlBookNote *note, QlModelTool &tool)
{
    Connections c;
    if (!note)
        return c;
    // A note that is itself referenced lists its referrers; otherwise one with an origin lists
    // that origin and its siblings. If A's id yields B and C, gathering for A gives both as
    // referencing, while gathering for B gives A as source and only C as referencing.
    if (note->hasReference()) {
        c.referencing = tool.getNotesByEvernoteIdExcludeFlashcard(note->noteid(), true);
    } else if (const QString origin = note->evernoteid(); !origin.isEmpty()) {
        c.source = tool.getNoteFromId(origin);
        // Compares ids as well as pointers, so a second object for the same note is also left out.
        for (QlBookNote *m : tool.getNotesByEvernoteIdExcludeFlashcard(origin, true))
            if (m && m != note && m->noteid() != note->noteid())
                c.referencing << m;
    }
    // Links marked as summary are skipped; a missing key reads as false, so unmarked links are
    // kept.
    for (const QVariant &v : note->linkNotes()) {
        const QVariantMap link = v.toMap();
        if (link.value(QStringLiteral("summary")).toBool())
            continue;
        if (QlBookNote *m = tool.getNoteFromId(link.value(QStringLiteral("noteid")).toString()))
            c.links << m;
    }
    const QVariant page = note->startpage();
    // Tests for presence, not for the number: a start page of 0 still counts as a location.
    c.ownLocation = page.isValid() && !page.isNull();
    for (const QVariant &v : note->notes()) {
        const QVariantMap comment = v.toMap();
        if (comment.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote"))
            continue;
        const QString id = comment.value(QStringLiteral("noteid")).toString();
        if (QlBookNote *m = id.isEmpty() ? nullptr : tool.getNoteFromId(id))
            c.linkComments << m;
    }
    return c;
}

// Adds the notebook title when the note lies in another notebook or has no text. "Cell" from a
// notebook "Biology" becomes "Cell", a line break and "<Biology>"; without text it is just
// "<Biology>". It can still return an empty string when there is no title either, so callers
// supply a fallback label.
QString noteText(QlBookNote *m, const QString &fromTopic, QlModelTool &tool)
{
    QString text = m->firstText();
    if (m->topicid() != fromTopic || text.isEmpty()) {
        QlTopic *topic = tool.getTopicFromId(m->topicid());
        const QString title = topic ? topic->title() : QString();
        if (!title.isEmpty()) {
            if (!text.isEmpty())
                text += QLatin1Char('\n');
            text += QLatin1Char('<') + title + QLatin1Char('>');
        }
    }
    return text;
}

// Rows form one flat list, and each section marks its range by offset and count. Sections appear
// in the order drafts, references, locations, links, and an empty one is left out entirely.
Menu build(QlBookNote *note, const Connections &c, QlModelTool &tool, QObject *target,
           const std::function<QString(QlBookNote *)> &pageLabel)
{
    Menu menu;
    if (!note)
        return menu;
    const QString from = note->topicid();
    // Call this after the section's rows are appended, because the count is taken from the current
    // size. With one draft row and then three references, offset 1 and size 4 give a count of 3.
    const auto section = [&menu](const char *title, int offset) {
        menu.sections << QVariantMap{{QStringLiteral("title"), tr(title)},
                                     {QStringLiteral("offset"), offset},
                                     {QStringLiteral("count"), int(menu.rows.size()) - offset}};
    };
    const auto orReference = [](const QString &text) {
        return text.isEmpty() ? tr("Reference") : text;
    };

    // When both the note and its reference are drafts, the row opens the reference.
    QlBookNote *ref = note->refNote();
    if (note->draft() || (ref && ref->draft())) {
        const int offset = int(menu.rows.size());
        menu.rows << row(tr("Enter the space of Idea Box"), target, "openDraft:",
                         ref && ref->draft() ? ref : note);
        section("Draft", offset);
    }
    if (c.source || !c.referencing.isEmpty()) {
        const int offset = int(menu.rows.size());
        // The source comes first and is marked as such. Its label shows the source's own text,
        // though the row may open its group note.
        if (QlBookNote *s = c.source) {
            s->switchReference();
            const QString title =
                tr("(Source)") + QLatin1Char(' ') + noteText(s, from, tool);
            menu.rows << row(orReference(title), target, "openReferenceNote:", groupOrSelf(s, tool));
        }
        for (QlBookNote *m : c.referencing) {
            m->switchReference();
            menu.rows << row(orReference(noteText(m, from, tool)), target, "openReferenceNote:",
                             groupOrSelf(m, tool));
        }
        section("References", offset);
    }
    if (c.ownLocation || !c.linkComments.isEmpty()) {
        // The note's own place comes before those of its link comments. These rows open the listed
        // note itself, never its group.
        const int offset = int(menu.rows.size());
        QList<QlBookNote *> located;
        if (c.ownLocation)
            located << note;
        located << c.linkComments;
        for (QlBookNote *m : located) {
            m->switchReference();
            // Without a pageLabel function, or when it returns nothing, the row reads "Reference".
            menu.rows << row(orReference(pageLabel ? pageLabel(m) : QString()), target,
                             "openDigestNote:", m);
        }
        section("Book Locations", offset);
    }
    if (!c.links.isEmpty()) {
        const int offset = int(menu.rows.size());
        for (QlBookNote *m : c.links) {
            m->switchReference();
            const QString text = noteText(m, from, tool);
            // Has its own fallback, "Link", instead of the one shared by the sections above.
            menu.rows << row(text.isEmpty() ? tr("Link") : text, target, "openLinkNote:", m);
        }
        section("Links", offset);
    }
    return menu;
}

} // namespace referencemenu
