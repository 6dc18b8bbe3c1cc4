// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotificationController.h"
#include <platform/foundation/ProviderSlot.h>

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/media/NotePlayer.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <platform/ui/Button.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/WidgetImages.h>

#include <QBuffer>
#include <QFontMetrics>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

namespace {

// Holds the one account behind FeedAccount::shared() and install(). The function-local static is
// built on first use, so code that runs during static initialisation can reach it in any order.
std::unique_ptr<FeedAccount> &installedAccount()
{
    static std::unique_ptr<FeedAccount> account;
    return account;
}

const QString kPaint = QStringLiteral("paint");
const QString kAudio = QStringLiteral("audio");
// Comment images are outside input (other authors'): decoding stops past this many megabytes.
constexpr int kImageAllocationMB = 64;

// Text measuring depends on these fonts: ActivityFeed::rowHeight() is given the comment label's
// own font, so a size changed in the row is followed by the computed height.
QFont systemFont(int size, bool bold = false)
{
    // Sizes in device-independent pixels, as the row's geometry is.
    QFont f;
    f.setPixelSize(size);
    f.setBold(bold);
    return f;
}

// Copies the fields out by value, so the rows never keep a Record pointer. When the stored record
// is needed again, markVisited() looks it up by the object id kept beside this copy.
FeedActivity activityOf(store::Record *r)
{
    FeedActivity a;
    a.noteid = r->primitiveValue(QStringLiteral("noteid")).toString();
    a.topicid = r->primitiveValue(QStringLiteral("topicid")).toString();
    a.author = r->primitiveValue(QStringLiteral("author")).toString();
    a.action = r->primitiveValue(QStringLiteral("action")).toString();
    a.newtext = r->primitiveValue(QStringLiteral("newtext")).toString();
    a.newmedia = r->primitiveValue(QStringLiteral("newmedia")).toMap();
    a.visited = r->primitiveValue(QStringLiteral("visited")).toBool();
    a.time = r->primitiveValue(QStringLiteral("time")).toDateTime();
    return a;
}

} // namespace

// Never null: with no account installed it answers a default-constructed FeedAccount. The
// reference ends with the next install(), which destroys the previous account, so take what you
// need and do not store it.
const FeedAccount &FeedAccount::shared()
{
    static const FeedAccount standIn;
    return installedAccount() ? *installedAccount() : standIn;
}

void FeedAccount::install(std::unique_ptr<FeedAccount> account)
{
    // The move destroys the account held before. Installing a null pointer brings back the default
    // account of shared().
    installedAccount() = std::move(account);
}

PROVIDER_SLOT("FeedAccount", [] { return !installedAccount(); });

// In the action titles %1 is the acting person and %2 the notebook phrase, and actionTitle() fills
// both in that order. UserNotebook has only %1, the owner.
QString ActivityFeed::localized(const QString &key)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("CurrentTopic"), QStringLiteral("This notebook")},
        {QStringLiteral("AllTopic"), QStringLiteral("All notebooks")},
        {QStringLiteral("IAuthorName"), QStringLiteral("I")},
        {QStringLiteral("MeAuthorName"), QStringLiteral("my notebook")},
        {QStringLiteral("HeAuthorName"), QStringLiteral("their own notebook")},
        {QStringLiteral("UserNotebook"), QStringLiteral("%1's notebook")},
        {QStringLiteral("NewHighlight"), QStringLiteral("%1 made an excerpt in %2")},
        {QStringLiteral("DelHighlight"), QStringLiteral("%1 deleted an excerpt in %2")},
        {QStringLiteral("NewFootnote_Text"), QStringLiteral("%1 commented in %2")},
        {QStringLiteral("NewFootnote_Image"), QStringLiteral("%1 added a picture in %2")},
        {QStringLiteral("NewFootnote_Audio"), QStringLiteral("%1 added a recording in %2")},
        {QStringLiteral("DelFootnote_Text"), QStringLiteral("%1 deleted a comment in %2")},
        {QStringLiteral("DelFootnote_Image"), QStringLiteral("%1 deleted a picture in %2")},
        {QStringLiteral("DelFootnote_Audio"), QStringLiteral("%1 deleted a recording in %2")},
        {QStringLiteral("EditMainnote"), QStringLiteral("%1 edited a main note in %2")},
        {QStringLiteral("EditMindmap"), QStringLiteral("%1 edited the mind map of %2")},
        {QStringLiteral("NoActivity"), QStringLiteral("No activity yet")},
    };
    // An unknown key comes back as itself, so a missing entry shows up as its key in the interface
    // instead of as blank text.
    return table.value(key, key);
}

QString ActivityFeed::actionTitle(const FeedActivity &a, const QString &owner,
                                  const std::optional<QString> &userName)
{
    // Without a user name nobody counts as "I", so every author is shown by name, even where the
    // author also owns the notebook.
    const bool mine = userName && a.author == *userName;
    const QString actor = mine ? localized(QStringLiteral("IAuthorName")) : a.author;
    QString notebook;
    if (owner == a.author)
        notebook = localized(mine ? QStringLiteral("MeAuthorName") : QStringLiteral("HeAuthorName"));
    else if (!mine && userName && owner == *userName)
        notebook = localized(QStringLiteral("MeAuthorName"));
    else
        notebook = localized(QStringLiteral("UserNotebook")).arg(owner);

    const bool text = !a.newtext.isEmpty();
    const bool paint = a.newmedia.contains(kPaint);
    const bool audio = a.newmedia.contains(kAudio);
    // Picks the template by what the comment carries: text wins over a picture and a picture over
    // a recording, the same order as in previewOf(). A comment with none of the three yields an
    // empty key and so no title.
    auto comment = [&](const char *prefix) -> QString {
        const QString p = QString::fromLatin1(prefix);
        if (text)
            return p + QStringLiteral("_Text");
        if (paint)
            return p + QStringLiteral("_Image");
        if (audio)
            return p + QStringLiteral("_Audio");
        return {};
    };
    QString key;
    if (a.action == QLatin1String("new_highlight"))
        key = QStringLiteral("NewHighlight");
    else if (a.action == QLatin1String("del_highlight"))
        key = QStringLiteral("DelHighlight");
    else if (a.action == QLatin1String("new_footnote"))
        key = comment("NewFootnote");
    else if (a.action == QLatin1String("del_footnote"))
        key = comment("DelFootnote");
    else if (a.action == QLatin1String("edit_mainnote"))
        key = QStringLiteral("EditMainnote");
    else if (a.action == QLatin1String("edit_mindmap"))
        key = QStringLiteral("EditMindmap");
    // The null string is a signal, not just an empty title: fillRow() turns it into hasTitle =
    // false, and a row with neither title nor preview gets height 0.
    if (key.isEmpty())
        return {};
    // The two-argument arg() replaces both places in one pass, so an author name that itself
    // contains "%2" is left as written.
    return localized(key).arg(actor, notebook);
}

// Decides what the row shows under its title. A picture or recording counts only when its media is
// in the store; otherwise the title may still say "added a picture" while the row falls back to
// the title-only height.
ActivityFeed::Preview ActivityFeed::previewOf(const FeedActivity &a, bool mediaExists)
{
    if (a.noteid.isEmpty())
        return Preview::None;
    if (!a.newtext.isEmpty())
        return Preview::Text;
    if (a.newmedia.contains(kPaint) && mediaExists)
        return Preview::Image;
    if (a.newmedia.contains(kAudio) && mediaExists)
        return Preview::Audio;
    return Preview::None;
}

// Must agree with NotificationTableViewCell::layoutSubviews(), which gives the comment w - 130 by
// h - 107. Every preview height is therefore 107 plus the height of the content, and changing a
// margin in one place means changing it in the other.
int ActivityFeed::rowHeight(const FeedActivity &a, bool hasTitle, Preview preview,
                            QSizeF imageSize, int tableWidth, const QFont &commentFont)
{
    // The comment area of a 120-point row: (80, 83, w − 130, 13).
    const int commentWidth = std::max(1, tableWidth - 130);
    // With the 120-point row this is 13, so kRowHeight - commentHeight below is the fixed 107
    // points around the comment.
    const int commentHeight = kRowHeight - 107;
    switch (preview) {
    case Preview::Text: {
        // The huge height leaves only the width as a limit, so the result is the full height of
        // the wrapped text. Text 51 high gives a row of 158; anything over 200 is capped, so a
        // text row never exceeds 307.
        const QRect r = QFontMetrics(commentFont)
                            .boundingRect(QRect(0, 0, commentWidth, 100000),
                                          Qt::TextWordWrap, a.newtext);
        return kRowHeight - commentHeight + std::min(r.height(), 200);
    }
    case Preview::Image: {
        // A missing "size" entry converts to an invalid QSizeF of -1 by -1 and ends here too,
        // which also keeps the division below from meeting a zero width.
        if (imageSize.width() <= 0 || imageSize.height() <= 0)
            return kRowHeight;
        // Scales the height with the width. In a 350-wide table the comment is 220 wide, so a 440
        // by 100 picture becomes 50 high and the row 157. A 400 by 800 picture would be 440 high,
        // is capped at 80 and gives 187; the label then shows its top part.
        const double scaled = imageSize.height() * commentWidth / imageSize.width();
        return kRowHeight - commentHeight + int(std::ceil(std::min(scaled, 80.0)));
    }
    case Preview::Audio:
        return kRowHeight;
    case Preview::None:
        break;
    }
    // An edit or excerpt names its note without a preview: the title still tells what happened.
    return hasTitle ? kTitleOnlyHeight : 0;
}

// Tells the receiver how to show the note: exactly one of MindMap and NoteClick is set. A note
// without a page, or any mind map edit, goes to the mind map; an excerpt whose note has a start
// page goes through NoteClick.
QVariantMap ActivityFeed::openInfo(const FeedActivity &a, bool noteHasPage)
{
    QVariantMap info{{QStringLiteral("noteid"), a.noteid},
                     {QStringLiteral("topicid"), a.topicid},
                     {QStringLiteral("noselect"), true}};
    if (!noteHasPage || a.action == QLatin1String("edit_mindmap"))
        info.insert(QStringLiteral("MindMap"), true);
    else
        info.insert(QStringLiteral("NoteClick"), true);
    return info;
}

// ---- Row ----

NotificationTableViewCell::NotificationTableViewCell(QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_image(new QLabel(this))
    , m_time(new QLabel(this))
    , m_border(new QWidget(this))
    , m_noteLabel(new QLabel(this))
    , m_noteImage(new QLabel(this))
    , m_audio(new Button(this))
    , m_speaker(new QLabel(m_audio))
    , m_audioTimer(new QTimer(this))
{
    resize(350, ActivityFeed::kRowHeight);
    // A plain QWidget subclass does not paint a style sheet background without this attribute, so
    // the selection colour of setSelected() would not appear.
    setAttribute(Qt::WA_StyledBackground);
    m_title->setWordWrap(true);
    m_title->setFont(systemFont(14, true));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_time->setFont(systemFont(11));
    // The style sheet below selects by this name, so the frame is drawn on this widget alone.
    m_border->setObjectName(QStringLiteral("feedBorder"));
    m_border->setAttribute(Qt::WA_StyledBackground);
    m_border->setStyleSheet(QStringLiteral(
        "#feedBorder { border: 1px solid rgb(204,204,204); border-radius: 10px; }"));
    // Other authors' comments: shown as they are written, never as markup.
    m_noteLabel->setTextFormat(Qt::PlainText);
    m_noteLabel->setWordWrap(true);
    m_noteLabel->setFont(systemFont(14));
    m_noteLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The pixmap arrives already scaled by loadImage(), with its device pixel ratio set.
    // Stretching it to the label would distort any picture cut off by the height cap.
    m_noteImage->setScaledContents(false);
    m_noteImage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_audio->setAccessibleName(tr("Play recording"));
    // The icon lies on top of the button as its child. Without this it would take the presses
    // meant for the button.
    m_speaker->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_speaker->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(24, 24));
    m_speaker->setAlignment(Qt::AlignCenter);
    // The timer runs only between a press on the audio button and the first tick that finds this
    // recording no longer playing.
    m_audioTimer->setInterval(300);
    connect(m_audioTimer, &QTimer::timeout, this, &NotificationTableViewCell::checkAudioPlayTimer);
    connect(m_audio, &QAbstractButton::clicked, this, &NotificationTableViewCell::playOrStopAudio);
    setAccessibleName(QStringLiteral("activity"));
    showText(QString());
    setSelected(false);
}

NotificationTableViewCell::~NotificationTableViewCell() = default;

void NotificationTableViewCell::setSelected(bool selected)
{
    m_selected = selected;
    // The selector names the class, so the dark background stays on the row and is not inherited
    // by its labels.
    setStyleSheet(selected ? QStringLiteral("NotificationTableViewCell { background: rgba(0,0,0,64); }")
                           : QString());
    QPalette p = m_title->palette();
    p.setColor(QPalette::WindowText, selected ? QColor(Qt::white) : QColor(18, 18, 18));
    m_title->setPalette(p);
}

// The three show functions exclude each other: each hides the parts of the other two. An empty
// text hides everything, which fillRow() uses as the reset before it chooses a preview.
void NotificationTableViewCell::showText(const QString &text)
{
    m_noteLabel->setText(text);
    m_noteLabel->setVisible(!text.isEmpty());
    m_border->setVisible(!text.isEmpty());
    m_noteImage->hide();
    m_audio->hide();
}

void NotificationTableViewCell::showImage(const QImage &image)
{
    // QPixmap belongs to the GUI thread, so the picture travels as a QImage and is converted only
    // here.
    m_noteImage->setPixmap(QPixmap::fromImage(image));
    m_noteImage->setVisible(!image.isNull());
    m_border->setVisible(!image.isNull());
    m_noteLabel->hide();
    m_audio->hide();
}

void NotificationTableViewCell::showAudio()
{
    m_noteLabel->hide();
    m_noteImage->hide();
    m_border->hide();
    m_audio->show();
}

void NotificationTableViewCell::resizeEvent(QResizeEvent *)
{
    layoutSubviews();
}

// The frame starts at (70, 73) and the comment lies 10 points inside it on each side. At 350 by
// 120 the frame is 240 by 33 and the comment 220 by 13. ActivityFeed::rowHeight() counts on the
// same 130 and 107.
void NotificationTableViewCell::layoutSubviews()
{
    const int w = width();
    const int h = height();
    m_title->setGeometry(70, 7, w - 144, 34);
    m_image->setGeometry(7, 10, 40, 40);
    m_time->setGeometry(70, 53, w - 110, 12);
    m_border->setGeometry(70, 73, w - 110, h - 87);
    m_noteLabel->setGeometry(80, 83, w - 130, h - 107);
    m_noteImage->setGeometry(80, 83, w - 130, h - 107);
    m_audio->setGeometry(70 + (w - 144) / 2 - 20, 68, 40, 40);
    m_speaker->setGeometry(10, 8, 30, 24);
}

void NotificationTableViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the row and released outside does not count as a click. A click
    // on the audio button is taken by the button, so playing a recording does not open the note.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked(index);
}

void NotificationTableViewCell::playOrStopAudio()
{
    if (m_audioHash.isEmpty())
        return;
    const QString hash = m_audioHash;
    // The player gets a function instead of the bytes, so the media is looked up when the player
    // asks for it. That function uses nothing of this row and may outlive it.
    NotePlayer::sharedInstance().playStopAudio(hash, QString(), [](const QString &h) {
        auto tool = QlModelTool::globalInstance();
        return tool ? tool->getMediaFromHash(h) : QByteArray();
    });
    // The timer is started whether the press began or ended playback. The check right after
    // settles it at once: if this recording is not the current one, it restores the icon and stops
    // the timer again.
    m_audioTimer->start();
    checkAudioPlayTimer();
}

void NotificationTableViewCell::checkAudioPlayTimer()
{
    // Compares by hash, so when another row starts a different recording this row notices at its
    // next tick and goes back to rest.
    const bool playing = NotePlayer::sharedInstance().currentPlay() == m_audioHash;
    if (playing) {
        // The speaker pulses while its recording plays, one step per tick.
        m_speakerFrame = (m_speakerFrame + 1) % 2;
        m_speaker->setPixmap(style()
                                 ->standardIcon(m_speakerFrame ? QStyle::SP_MediaVolumeMuted
                                                               : QStyle::SP_MediaVolume)
                                 .pixmap(24, 24));
        return;
    }
    // From -1 the next step gives (-1 + 1) % 2 = 0, so a new playback begins with the plain
    // speaker and shows the muted one on the tick after.
    m_speakerFrame = -1;
    m_speaker->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(24, 24));
    m_audioTimer->stop();
}

// ---- Controller ----

NotificationController::NotificationController(QObject *parent)
    : ViewController(parent)
    , m_imageQueue(std::make_unique<SerialQueue>())
{
    // The same 350 by 500 as the root view in loadView(), and the same width a new row starts
    // with.
    setPreferredContentSize(QSize(350, 500));
}

NotificationController::~NotificationController()
{
    // Drops the pending scroll and open-note calls that were queued for this object.
    DelayedCall::cancelAll(this);
}

void NotificationController::loadView()
{
    auto *root = new QWidget;
    root->resize(350, 500);
    m_segment = new FlatSegmentedControl(
        QVariantList{ActivityFeed::localized(QStringLiteral("CurrentTopic")),
                     ActivityFeed::localized(QStringLiteral("AllTopic"))},
        false, root);
    m_segment->setGeometry(10, 5, 330, 30);
    m_segment->setAccessibleName(tr("Notebooks shown"));
    m_segment->hide();
    connect(m_segment, &FlatSegmentedControl::valueChanged, this,
            &NotificationController::onModeChg);
    m_table = new QScrollArea(root);
    m_table->setFrameShape(QFrame::NoFrame);
    // The area does not size its content, so updateTabBar() has to resize m_rows to the summed row
    // heights or the list would not scroll.
    m_table->setWidgetResizable(false);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setAccessibleName(tr("Activities"));
    m_rows = new QWidget;
    m_table->setWidget(m_rows);
    // Records every change of the bar, not only the user's: when a shorter list shrinks the range,
    // the clamped value replaces the remembered position too.
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { m_scrollPos = value; });
    // Without a row to show the panel says so instead of standing blank.
    m_empty = new QLabel(ActivityFeed::localized(QStringLiteral("NoActivity")), root);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setFont(systemFont(14));
    m_empty->hide();
    setView(root);
}

QLabel *NotificationController::emptyLabel() const
{
    return m_empty;
}

// Only stores the notebook; the list changes with the next updateTabBar(). The comparison is with
// the notebook last listed, so coming back to the same one keeps the scroll position and another
// one starts at the top.
void NotificationController::setCurrentTopic(const QString &topicid)
{
    if (topicid != m_shownTopic)
        m_scrollPos = 0;
    m_currentTopic = topicid;
}

void NotificationController::onModeChg(int index)
{
    m_mode = index;
    updateTabBar();
}

// Rebuilds the whole list: fetch and copy the activities, replace all rows, stack them by height,
// then restore the scroll position. The widgets it uses are created in loadView(). It deletes the
// rows at once, so do not call it directly from a row's own signal, where the sender would vanish
// while still handling its event.
void NotificationController::updateTabBar()
{
    QWidget *root = view();
    m_segment->hide();
    m_shownTopic = m_currentTopic;
    auto tool = QlModelTool::globalInstance();
    m_activities.clear();
    m_recordIds.clear();
    if (tool) {
        // The notebook narrows the search only in mode 0, the first segment, and only if one is
        // set. In every other case the topic passed is empty.
        const QString topic = (!m_currentTopic.isEmpty() && m_mode == 0) ? m_currentTopic : QString();
        for (store::Record *r : tool->searchActivitiesOffsetMaxcntOnlyNew(topic, 0, 100, false)) {
            // Review records share the entity but are no feed entries: a pending one marked
            // seen here counted as reviewed, and its card never came due again.
            if (r->valueForKey(QStringLiteral("action")).toString() == QLatin1String("SpacedRepetition"))
                continue;
            // The two lists are filled in step: entry i of m_recordIds belongs to entry i of
            // m_activities, and markVisited() relies on it. A record skipped above must be missing
            // from both.
            m_activities << activityOf(r);
            m_recordIds << QVariant::fromValue(r->objectId());
        }
    }
    qDeleteAll(m_cells);
    m_cells.clear();
    m_table->setGeometry(m_table->x(), 0, root->width(), root->height());
    const int width = root->width();
    int y = 0;
    for (int row = 0; row < m_activities.size(); ++row) {
        auto *cell = new NotificationTableViewCell(m_rows);
        cell->index = row;
        connect(cell, &NotificationTableViewCell::clicked, this,
                [this](int index) { didSelectRow(index); });
        // Has to run before the height is read, because it leaves the result in the row's
        // "rowHeight" property.
        fillRow(cell, row);
        const int height = cell->property("rowHeight").toInt();
        cell->setGeometry(0, y, width, height);
        // Widgets added to a parent that is already on screen stay hidden until shown. A row of
        // height 0 is kept but hidden, so row numbers still match m_activities.
        cell->setVisible(height > 0);
        y += height;
        m_cells << cell;
    }
    m_rows->resize(width, y);
    m_empty->setGeometry(20, 0, std::max(0, width - 40), root->height());
    // Tests the total height, not the number of activities: a list whose rows all have height 0
    // also counts as empty.
    m_empty->setVisible(y == 0);
    m_empty->raise();
    QPointer<NotificationController> self(this);
    DelayedCall::perform(this, QStringLiteral("delayUpdateContentOffset"), 100, [self, y] {
        if (!self || !self->m_table)
            return;
        // Restores the remembered position only if it lies above the end of the new list. With
        // rows 1200 high and 500 visible, 600 is kept and 800 goes back to the top; a list shorter
        // than the viewport gives a negative limit and also starts at the top.
        const int visible = self->m_table->viewport()->height();
        self->m_table->verticalScrollBar()->setValue(
            self->m_scrollPos < y - visible ? int(self->m_scrollPos) : 0);
    });
}

// Fills one row from its activity and computes its height. The order matters: the visited flag
// decides the font first and is set only at the end, so a new activity is bold on the load that
// first shows it and regular on the next.
void NotificationController::fillRow(NotificationTableViewCell *cell, int row)
{
    const FeedActivity &a = m_activities.at(row);
    auto tool = QlModelTool::globalInstance();
    QlTopic *topic = tool ? tool->getTopicFromId(a.topicid) : nullptr;
    const QString owner = topic ? topic->valueForKey(QStringLiteral("author")).toString() : QString();
    const QString title = ActivityFeed::actionTitle(a, owner, FeedAccount::shared().userName());
    QlBookNote *note = tool && !a.noteid.isEmpty() ? tool->getNoteFromId(a.noteid) : nullptr;

    cell->textLabel()->setText(title);
    cell->textLabel()->setFont(systemFont(14, !a.visited));
    cell->timeLabel()->setText(QLocale().toString(a.time.date(), QStringLiteral("MMM d")));
    cell->setAccessibleName(title);
    if (topic) {
        const QVariantList covers = topic->thumbnails();
        QImage cover;
        if (!covers.isEmpty()) {
            // A thumbnail may be a ready QImage or encoded image bytes. Bytes that cannot be
            // decoded give a null image, and the row then has no cover.
            const QVariant first = covers.first();
            cover = first.typeId() == QMetaType::QImage ? first.value<QImage>()
                                                        : QImage::fromData(first.toByteArray());
        }
        if (!cover.isNull())
            cell->imageView()->setPixmap(WidgetImages::fittedPixmap(cover, QSize(40, 40), Qt::KeepAspectRatio,
                                                                    cell->imageView()->devicePixelRatioF()));
    }
    cell->setProperty("hasNote", note != nullptr);

    const QString paint = a.newmedia.value(kPaint).toString();
    const QString audio = a.newmedia.value(kAudio).toString();
    // The picture goes before the recording, as in previewOf(), so the existence check is made on
    // the media that would be shown.
    const QString hash = !paint.isEmpty() ? paint : audio;
    const bool mediaExists = !hash.isEmpty() && tool && !tool->getMediaFromHash(hash).isEmpty();
    const ActivityFeed::Preview preview = ActivityFeed::previewOf(a, mediaExists);
    const QSizeF imageSize = a.newmedia.value(QStringLiteral("size")).toSizeF();
    cell->setProperty("rowHeight",
                      ActivityFeed::rowHeight(a, !title.isNull(), preview, imageSize,
                                              view()->width(), cell->noteLabelView()->font()));
    cell->showText(QString());
    switch (preview) {
    case ActivityFeed::Preview::Text:
        cell->showText(a.newtext);
        break;
    case ActivityFeed::Preview::Image:
        // The height is already fixed from the stored size, so the row does not move when the
        // picture arrives. Until then the comment area stays blank.
        loadImage(cell, row, paint);
        break;
    case ActivityFeed::Preview::Audio:
        cell->setAudioHash(audio);
        cell->showAudio();
        break;
    case ActivityFeed::Preview::None:
        break;
    }
    // Seen now: its row is on the list (or it has nothing to show).
    markVisited(row);
}

// Reads, decodes and scales on the image queue, then returns to the main thread to show the
// result. The widths are taken before queueing because widgets may be touched only on the main
// thread.
void NotificationController::loadImage(NotificationTableViewCell *cell, int row,
                                       const QString &hash)
{
    const int width = std::max(1, cell->width() - 130);
    const qreal scale = cell->devicePixelRatioF();
    QPointer<NotificationTableViewCell> target(cell);
    QPointer<NotificationController> self(this);
    m_imageQueue->async([target, self, row, hash, width, scale] {
        auto tool = QlModelTool::globalInstance();
        const QByteArray bytes = tool ? tool->getMediaFromHash(hash) : QByteArray();
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        // The limit is a static setting of QImageReader and so applies to the whole process. A
        // picture that would need more memory fails to load and comes back null, like missing or
        // damaged bytes.
        QImageReader::setAllocationLimit(kImageAllocationMB);
        QImage image = reader.read();
        // In the screen's pixels, and said so: the row draws it at its width in points.
        if (!image.isNull()) {
            // A 350-wide row leaves 220 points, so at a scale of 2 the picture is made 440 pixels
            // wide. The ratio set next makes it take up 220 points again.
            image = image.scaledToWidth(int(width * scale), Qt::SmoothTransformation);
            image.setDevicePixelRatio(scale);
        }
        runOnMainThread(nullptr, [target, self, row, image] {
            // Rows are rebuilt on every load: an image for a row that went is dropped.
            if (!target || !self || target->index != row || image.isNull())
                return;
            target->showImage(image);
        });
    });
}

// The row must be valid, as there is no range check here. The flag in the list is set before the
// store is tried, so a second call for the same row returns early and writes nothing.
void NotificationController::markVisited(int row)
{
    FeedActivity &a = m_activities[row];
    if (a.visited)
        return;
    a.visited = true;
    auto tool = QlModelTool::globalInstance();
    store::Context *context = tool ? tool->managedObjectContext() : nullptr;
    if (!context)
        return;
    // The record may have been deleted since the list was loaded; then only the copy in the list
    // changes.
    if (store::Record *r =
            context->existingObjectWithId(m_recordIds.at(row).value<store::ObjectId>())) {
        r->setPrimitiveValue(QStringLiteral("visited"), true);
        (void)context->save();
    }
}

// Answers whether the row leads anywhere: false for a row out of range or a note that no longer
// exists, in which case nothing is posted. True means the opening is scheduled, not done.
bool NotificationController::didSelectRow(int row)
{
    if (row < 0 || row >= m_activities.size())
        return false;
    const FeedActivity a = m_activities.at(row);
    auto tool = QlModelTool::globalInstance();
    QlBookNote *note = tool && !a.noteid.isEmpty() ? tool->getNoteFromId(a.noteid) : nullptr;
    if (!note)
        return false;
    markVisited(row);
    const QVariantMap info =
        ActivityFeed::openInfo(a, note->valueForKey(QStringLiteral("startpage")).isValid()
                                      && !note->valueForKey(QStringLiteral("startpage")).isNull());
    QPointer<NotificationController> self(this);
    // The post comes 100 ms later, after the row's mouse handler has returned, so a receiver may
    // rebuild this list without deleting the row that is still handling the click.
    DelayedCall::perform(this, QStringLiteral("openNote"), 100, [self, info] {
        if (self)
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("OpenBookDigestView"), self, info);
    });
    return true;
}
