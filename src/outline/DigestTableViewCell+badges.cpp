// SPDX-License-Identifier: AGPL-3.0-or-later
// The page badge area of a row: where the note comes from (page, document number, EPUB or
// video time, its author's short name), a button to the notes related to it, the creation date
// or author initials in date-sorted lists, and the due date of a card in deck lists.
#include "DigestTableViewCell.h"

#include "DigestTableView.h"
#include "RowComments_p.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <widgets/BadgeView.h>

#include <QRegularExpression>

#include <cmath>
#include <ctime>
#include <utility>

namespace {

// Gives the date as five characters, in local time. 28 December becomes "12-28" and 5 March
// "03-05". An invalid date takes the Qt branch, where an invalid QDate reports month 0 and day 0,
// so the result is "00-00"; the due date code below therefore tests validity before it asks for a
// badge.
QString monthDay(const QDateTime &date)
{
    int month = 0;
    int day = 0;
    // The local day through the C library's zone as it was last set: a Qt conversion sets the
    // zone again from the system's files at every call, most of what a badge costs.
    const time_t secs = time_t(date.toSecsSinceEpoch());
    struct tm local {};
    if (date.isValid() && localtime_r(&secs, &local)) {
        // tm_mon counts months from 0, so December arrives as 11 and becomes 12; tm_mday already
        // counts from 1.
        month = local.tm_mon + 1;
        day = local.tm_mday;
    } else {
        const QDate d = date.toLocalTime().date();
        month = d.month();
        day = d.day();
    }
    // "MM-DD", written out: two number formats cost more than the rest of the badge.
    const char16_t text[5] = {char16_t(u'0' + month / 10), char16_t(u'0' + month % 10), u'-',
                              char16_t(u'0' + day / 10), char16_t(u'0' + day % 10)};
    // The array has no terminating zero, so the length 5 has to be passed. QChar has the same size
    // and layout as char16_t, which is what the cast relies on.
    return QString(reinterpret_cast<const QChar *>(text), 5);
}

// Shared by the page badge of a flashcard and by the due date, so both follow the theme in the
// same way.
QColor flashcardBadgeColor()
{
    return QlTheme::blend(rowtheme::color(QlTheme::Role::BookPage), rowtheme::color(QlTheme::Role::Text), 0.7);
}

} // namespace

// Whole seconds are cut down, not rounded, and negative input counts as 0. 3725.9 becomes 3725,
// which gives h 1, m 62 % 60 = 2 and s 5, shown as "1:02:05". Under an hour the minutes stand
// first without padding: 65 gives "1:05" and 0 gives "0:00".
QString DigestTableViewCell::durationText(double seconds)
{
    const qint64 total = qint64(std::floor(std::max(0.0, seconds)));
    const qint64 h = total / 3600;
    const qint64 m = (total / 60) % 60;
    const qint64 s = total % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

// Chooses between three forms of position: a plain page, a time, or a page with a fraction. A null
// source or a position with fewer than three fields gives an empty string, which buildBadges takes
// as nothing to show. When numbered, the document number goes in front after a leading space, as
// in " (3) 12".
QString DigestTableViewCell::positionText(QlBookNote *source, int bookIndex, int studyMode)
{
    if (!source)
        return {};
    const QString startpos = source->startpos();
    const QVariant page = source->startpage();
    const bool numbered = bookIndex >= 1 && studyMode >= 2;
    if (page.isValid() && !page.isNull() && QlBookNote::isPagePosition(startpos)) {
        const QString p = page.toString();
        return numbered ? QStringLiteral(" (%1) %2").arg(bookIndex).arg(p) : p;
    }
    const QStringList parts = startpos.split(QLatin1Char('|'));
    if (parts.size() < 3)
        return {};
    double t = parts.at(2).toDouble();
    if (parts.at(0) == QLatin1String("DA3DAVIV")) {
        // Here the third field is a fraction of the second one: with 200 and 0.25 the product is
        // 50 seconds, shown as "0:50".
        t *= parts.at(1).toDouble();
        const QString d = durationText(t);
        return numbered ? QStringLiteral(" (%1) %2").arg(bookIndex).arg(d) : d;
    }
    // The fraction is shown as two digits of a hundred, cut and not rounded: page 12 with 0.345
    // gives 34 and so "12:34". A one-digit result is padded with a zero, which keeps it apart from
    // a tenfold larger one.
    const QString at = QStringLiteral("%1:%2").arg(page.toString()).arg(int(t * 100), 2, 10, QLatin1Char('0'));
    return numbered ? QStringLiteral(" (%1) %2").arg(bookIndex).arg(at) : at;
}

// Takes the first character of each word in its own case, so "one two" gives "ot". Empty parts are
// skipped, which is what makes at(0) valid on every word; a blank name gives an empty string, and
// the caller then falls back to the date.
QString DigestTableViewCell::initialsOf(const QString &name)
{
    QString initials;
    for (const QString &word : name.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        initials += word.at(0);
    return initials;
}

// Texts of up to five characters keep 0.8, and longer ones shrink in proportion to their length.
// The two rules meet at five, since 4.0 / 5 is 0.8; eight characters give 0.5. An empty text takes
// the first branch, so there is no division by zero. The leading space of a numbered position
// counts as a character.
double DigestTableViewCell::badgeScale(const QString &text)
{
    return text.size() < 6 ? 0.8 : 4.0 / text.size();
}

namespace {

// Names a widget only when its name changes: every change tells the accessibility layer,
// which looks the widget's interface up each time.
void nameWidget(QWidget *widget, const QString &name)
{
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

} // namespace

// Works from the current note, the list's sort and deck settings and m_hasReferences, so it has to
// run again when one of them changes. Besides the widgets it sets m_badgeText, m_badgeButtonImage
// and m_due.
void DigestTableViewCell::buildBadges()
{
    // A row bound again (the PDF export draws every note through one row) takes its badges
    // over instead of making them afresh; what the new note does not show goes.
    QList<BadgeView *> spareBadges;
    Button *spareButton = nullptr;
    // The list returned by findChildren is separate from the widget's own child list, so deleting
    // a child does not disturb the loop. The first Button is kept for reuse, and further ones go
    // with the other children.
    for (QWidget *child : m_pageNoView->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (auto *badge = qobject_cast<BadgeView *>(child))
            spareBadges << badge;
        else if (auto *button = qobject_cast<Button *>(child); button && !spareButton)
            spareButton = button;
        else
            delete child;
    }
    m_badgeText.clear();
    m_badgeButtonImage.clear();
    // The destructor runs on each way out, the early return for a missing note included. It holds
    // references, so a badge taken from the list or a button exchanged for null below is no longer
    // its to delete. It must be declared after the two variables it refers to, so that it is
    // destroyed before them.
    struct Leftovers
    {
        QList<BadgeView *> &badges;
        Button *&button;
        ~Leftovers()
        {
            qDeleteAll(badges);
            delete button;
        }
    } leftovers{spareBadges, spareButton};
    DigestTableView *list = m_table;
    QlBookNote *note = m_note;
    if (!note)
        return;
    const QRectF bounds(0, 0, 36, 36);
    // Without a list the row acts as in sort 0 outside a deck, which leads to the page badge.
    const int sortType = list ? list->sortType : 0;
    const bool deckTopic = list && !list->deckTopic.isEmpty();
    const bool deck = list && list->deckMode();
    const int deckSort = list ? list->deckSortMode() : 0;
    const bool maskMode = list && list->maskMode;
    OutlineHost *host = list ? list->host() : OutlineHost::unavailable();
    const QColor inset = m_contentColor.isValid() ? m_contentColor : rowtheme::color(QlTheme::Role::OutlineColor1);

    // A spare badge has to be given everything the constructor would set, or it would keep the
    // look of the previous note. m_badgeText ends up with the text of the last badge added.
    auto addBadge = [&](const QString &text, const QColor &textColor, double scale, const QRectF &frame) {
        BadgeView *badge = nullptr;
        if (!spareBadges.isEmpty()) {
            badge = spareBadges.takeFirst();
            badge->setBadgeScaleFactor(scale);
            badge->autoBadgeSizeWithString(text); // as a new badge sizes itself
            badge->setBadgeTextColor(textColor);
            badge->setBadgeInsetColor(inset);
        } else {
            badge = new BadgeView(text, textColor, inset, false, Qt::white, scale, false, m_pageNoView);
        }
        badge->setGeometry(frame.toRect());
        // Padded at this scale the widest dates ("12-28") are wider than the corner, which cut
        // the pill at its right edge: the pill gives up padding instead.
        badge->fitBadgeWidth(frame.width());
        // The frame is applied again after the fitting, so the badge ends on the wanted rectangle
        // whatever the fitting did to its size.
        badge->setGeometry(frame.toRect());
        // Trimmed because a numbered position starts with a space.
        nameWidget(badge, text.trimmed());
        // A child added to a parent that is already visible stays hidden until it is shown.
        badge->show();
        m_badgeText = text;
    };

    if ((sortType == 0 && !deckTopic) || (deck && deckSort == 2)) {
        QlBookNote *source = note;
        QColor badgeColor = QlTheme::blend(
            QlHighlightStyle::highlightColor(note->highlight_style(),
                                             rowtheme::color(QlTheme::Role::Background),
                                             rowtheme::themeName()),
            Qt::black, 0.7);
        if (note->flashcard()) {
            const std::shared_ptr<QlModelTool> t = tool();
            // A card takes its position and author from the note that evernoteid names. If that
            // note is not found, source is null, the text stays empty, and the button can still
            // appear for references or a draft.
            source = t ? t->getNoteFromId(note->evernoteid()) : nullptr;
            badgeColor = flashcardBadgeColor();
        }
        // The document's number in the notebook shows only from the organising mode on.
        const int studyMode = host->studyMode();
        // The position comes from source, but the document number comes from the row's own note.
        QString text = positionText(source, studyMode >= 2 ? note->bookIndex() : 0, studyMode);
        // The author's short name replaces the position altogether; without one the position
        // stays.
        if (source && !source->author().isEmpty()) {
            const QString shortName = host->userShortName(source->author());
            if (!shortName.isEmpty())
                text = shortName;
        }
        // References or a draft are reason enough without any text, since the button needs none. A
        // text badge is still left out below when its text is empty.
        if ((!text.isEmpty() || m_hasReferences || note->draft()) && !maskMode &&
            (!deck || deckSort == 2)) {
            if (!deck && list && !list->currTopic.isEmpty() && !list->showHidden && !host->syncmode()) {
                // The order decides: an idea wins over references, and references win over the
                // plain arrow. A note counts as an idea when it, or the note it refers to, is a
                // draft.
                const bool idea = note->draft() || (note->refNote() && note->refNote()->draft());
                m_badgeButtonImage = idea ? QStringLiteral("idea")
                                          : m_hasReferences ? QStringLiteral("reference")
                                                            : QStringLiteral("dragright");
                // Takes the button out of spareButton, which keeps Leftovers from deleting it. A
                // reused button still has its connection, so only a new one is connected;
                // connecting again would run tapReference twice for one click.
                Button *button = std::exchange(spareButton, nullptr);
                if (!button) {
                    button = new Button(m_pageNoView);
                    connect(button, &QAbstractButton::clicked, this, [this, button] { tapReference(button); });
                }
                button->setGeometry(bounds.translated(5, -5).toRect());
                nameWidget(button, idea ? tr("Open the idea map") : tr("Show related notes"));
                button->setTitle(idea ? QStringLiteral("\u2726")
                                      : m_hasReferences ? QStringLiteral("\u21c4")
                                                        : QStringLiteral("\u203a"));
                button->setTitleColor(rowtheme::color(QlTheme::Role::Tint));
                button->show();
                // The button shows a sign in place of the text, which is still recorded here.
                m_badgeText = text;
            } else if (!text.isEmpty()) {
                // The 36 by 36 square shrinks to 26 by 26 at (5, 5) and then moves to (10, 0), so
                // the badge touches the top and right edges of the square.
                addBadge(text, badgeColor, badgeScale(text),
                         bounds.adjusted(5, 5, -5, -5).translated(5, -5));
            }
        }
    } else if (sortType == 1 && !deckTopic) {
        // 0 shows the note date, 2 the highlight date, and other values no date. In search context
        // 3 the stored setting is not read, so the note date is used.
        int dateSort = 0;
        if (list && list->searchContextIndex != 3) {
            const AppDelegate *app = AppDelegate::sharedInstance();
            UserDefaults *defaults = app ? app->defaults() : UserDefaults::standardUserDefaults();
            dateSort = int(defaults->integerForKey(QStringLiteral("quillon_currentnotesort")));
        }
        QString dateText;
        if (dateSort == 2)
            dateText = monthDay(note->highlight_date());
        else if (dateSort == 0)
            dateText = monthDay(note->note_date());
        QString initials;
        if (!note->author().isEmpty())
            initials = initialsOf(host->userNameFromID(note->author()));
        // Initials take the place of the date when the author has a name that yields some.
        const QString text = initials.isEmpty() ? dateText : initials;
        if (!text.isEmpty()) {
            const QColor badgeColor = QlTheme::blend(
                QlHighlightStyle::highlightColor(note->highlight_style(),
                                                 rowtheme::color(QlTheme::Role::Background),
                                                 rowtheme::themeName()),
                Qt::black, 0.7);
            addBadge(text, badgeColor, 0.6, bounds);
        }
    }

    // Cleared first, so a row reused outside a deck does not stay marked as due.
    m_due = false;
    if (deck && !maskMode && !host->sideNotesReviewMode() && deckSort != 2) {
        const QDateTime date = deckSort == 1 ? note->dueDate() : note->highlight_date();
        const QDateTime endOfToday(QDate::currentDate(), QTime(23, 59, 59));
        // A card without a valid date counts as due but gets no badge. With a date, today at 18:00
        // is not later than 23:59:59 and so is due, while tomorrow at 00:00 is not.
        m_due = !(date.isValid() && date > endOfToday);
        if (date.isValid())
            addBadge(monthDay(date), flashcardBadgeColor(), 0.6, bounds);
    }
}

// Posts the same notification as a tap on the page area in tapCellMenuRightClick, with the
// button's centre in window coordinates as the position instead of the tapped point.
void DigestTableViewCell::tapReference(QWidget *button)
{
    if (!m_note)
        return;
    const QPointF centre = button->mapTo(window(), QPointF(button->rect().center()));
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("OpenReference"), this,
        {{QStringLiteral("pos"), centre},
         {QStringLiteral("note"), QVariant::fromValue(m_note->objectId())},
         {QStringLiteral("noteid"), m_note->noteid()}});
}
