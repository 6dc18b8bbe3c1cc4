// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SelectionBarMenus.h"

#include <app/ui/QlMenuCommands.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <notebookpane/PaneImages.h>
#include <widgets/ButtonLooks.h>
#include <widgets/WidgetImages.h>

#include <QObject>
#include <QPainter>

#include <QCoreApplication>

#include <algorithm>

namespace selectionbar {

namespace {

// A row's picture: the edit bar's own where it has one, so a row looks like the button it
// stands for; the organising commands' pictures are drawn here.
QImage rowPicture(const QString &name)
{
    // A picture from PaneImages wins; the strokes below run only when it has none, and not for an
    // empty name. The drawing uses a 48-unit square, as the text rectangle shows.
    QImage image = PaneImages::named(name);
    if (image.isNull() && !name.isEmpty()) {
        image = WidgetImages::templateImage(QString(), 0, [&name](QPainter &p) {
            p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QFont f(QStringLiteral("DejaVu Sans"));
            f.setPixelSize(30);
            f.setBold(true);
            if (name == QLatin1String("mindmap")) {
                const QPointF centre(16, 24);
                for (const QPointF &leaf : {QPointF(38, 11), QPointF(38, 24), QPointF(38, 37)})
                    p.drawLine(centre, leaf);
                p.setBrush(Qt::black);
                p.drawEllipse(centre, 6, 6);
            } else if (name == QLatin1String("text") || name == QLatin1String("clearformat")) {
                p.setFont(f);
                p.drawText(QRectF(0, 0, 48, 48), Qt::AlignCenter, QStringLiteral("T"));
                if (name == QLatin1String("clearformat"))
                    p.drawLine(QPointF(10, 40), QPointF(38, 8));
            } else if (name == QLatin1String("image")) {
                p.drawRoundedRect(QRectF(7, 10, 34, 28), 3, 3);
                p.drawPolyline(QPolygonF({{10, 34}, {20, 22}, {27, 29}, {31, 25}, {38, 34}}));
                p.setBrush(Qt::black);
                p.drawEllipse(QPointF(32, 17), 2.5, 2.5);
            } else {
                // A name without a drawing here reports false, so it needs a branch above before
                // its row can show a drawn picture.
                return false;
            }
            return true;
        });
    }
    // A null image is handed back untinted, and row() then leaves out the "image" key.
    return image.isNull() ? image : ButtonLooks::tintImage(image);
}

// Builds one menu item. `title` is the source string looked up in the "StudyCommands" translation
// context, and it is shown as written when there is no translation. "image" and "disabled" are
// added only when they apply, so their absence means no picture and an enabled row.
QVariantMap row(const char *title, QObject *target, const char *selector, const char *image,
                bool disabled = false)
{
    QVariantMap r{{QStringLiteral("title"), QCoreApplication::translate("StudyCommands", title)},
                  {QStringLiteral("object"), QlMenuCommands::object(target)},
                  {QStringLiteral("selector"), QString::fromLatin1(selector)},
                  {QStringLiteral("imageName"), QString::fromLatin1(image)}};
    if (const QImage picture = rowPicture(QString::fromLatin1(image)); !picture.isNull())
        r.insert(QStringLiteral("image"), picture);
    if (disabled)
        r.insert(QStringLiteral("disabled"), 1);
    return r;
}

} // namespace

// The order of the checks is the order of the menu: first the bar buttons that are hidden, then
// the selection actions. With studyMode 2, an editable selection, documentEditable false and
// nothing hidden, the rows are "Remove from MindMap", "CopyToMindMap" (disabled), "Clear Format"
// and "CopyToDeck" (disabled).
QVariantList overflowRows(const BarState &s, QObject *t)
{
    QVariantList rows;
    // The delete and tag rows do not read `enabled`; the four rows between them carry the button's
    // state over.
    if (s.del.hidden)
        rows << row("DeleteHighlight", t, "multidel:", "trash");
    if (s.link.hidden)
        rows << row("LinkNote", t, "copylink:", "link", !s.link.enabled);
    if (s.summary.hidden)
        rows << row("Summary", t, "summary:", "mapsummary", !s.summary.enabled);
    if (s.merge.hidden)
        rows << row("Merge", t, "multimerge:", "merge", !s.merge.enabled);
    if (s.regroup.hidden)
        rows << row("ReGroup", t, "regroup:", "regroup", !s.regroup.enabled);
    if (s.tag.hidden)
        rows << row("Hashtag", t, "multitag:", "tag");
    const bool organize = s.studyMode == 2;
    if (organize && s.selectionEditable)
        rows << row("Remove from MindMap", t, "hide:", "stack");
    if (organize)
        rows << row("CopyToMindMap", t, "copytomap:", "mindmap", !s.documentEditable);
    // Both switches can appear together: a selection with one note showing its image first and
    // another showing its text first gets this row and the next.
    if (organize && s.someImageFirst)
        rows << row("TextHighlight", t, "multitext:", "text");
    if (organize && s.someTextFirst)
        rows << row("Image", t, "multiimage:", "image");
    if (organize)
        rows << row("Clear Format", t, "multiclearformat:", "clearformat");
    // Unlike the rows above that need studyMode to be exactly 2, this one is also offered in modes
    // 0 and 1.
    if (s.studyMode <= 2 && s.selectionEditable)
        rows << row("CopyToDeck", t, "copytodeck:", "review", !s.documentEditable);
    return rows;
}

void offerTextFirstSwitches(BarState &state, const QList<QlBookNote *> &notes,
                            const std::function<bool(const QString &noteid)> &editable)
{
    for (QlBookNote *note : notes) {
        // The null test must come first. `editable` comes last, so it is not asked about notes
        // that cannot show text first.
        if (!note || !note->canTextFirst() || !editable(note->noteid()))
            continue;
        (note->textFirst() ? state.someTextFirst : state.someImageFirst) = true;
    }
}

QVariantList cloneOrReferenceRows(QObject *target)
{
    return {row("Clone", target, "multicopy:", ""), row("Reference", target, "multiref:", "")};
}

QList<DeckCard> flashcardsOfNote(const QString &noteid, QlModelTool &tool)
{
    QList<DeckCard> out;
    if (noteid.isEmpty())
        return out;
    QList<QlBookNote *> cards = tool.getNotesByEvernoteIdOnlyFlashcard(noteid, true);
    // Cards with the same highlight_date keep the order the tool returned them in, so the list
    // does not shuffle between calls.
    std::stable_sort(cards.begin(), cards.end(), [](QlBookNote *a, QlBookNote *b) {
        return a->highlight_date() > b->highlight_date();
    });
    for (QlBookNote *card : cards) {
        // The deck title is looked up once per card; a card whose deck yields no title is left
        // out, as there would be nothing to name it by.
        const QVariantMap info = tool.getTopicInfoFromIdPropertiesToFetch(
            card->topicid(), {QStringLiteral("topicid"), QStringLiteral("title")});
        const QString title = info.value(QStringLiteral("title")).toString();
        if (!title.isEmpty())
            out.append({card->noteid(), title});
    }
    return out;
}

QString noteLink(const QString &noteid)
{
    // withoutNoteLinks() in SpeechManager.cpp recognises this form; a change of scheme or path
    // here needs the same change there.
    return QStringLiteral("corvanelle3app://note/%1").arg(noteid);
}

} // namespace selectionbar
