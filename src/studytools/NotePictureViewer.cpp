// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NotePictureViewer.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/ui/NavigationController.h>
#include <widgets/NotePhoto.h>

#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace pictures {

namespace {

// Used both to write and to read addresses, so the two directions cannot drift apart.
const QString kPrefix = QStringLiteral("corvanelle3app://comment/");

// Compares against ASCII ranges on purpose: QChar's own letter and digit tests would also accept
// other scripts. The slash is not in the set, so an identity cannot contain the separator of an
// address.
bool identityChar(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
           || c == QLatin1Char('_') || c == QLatin1Char('$');
}

bool validIdentity(const QString &id)
{
    return !id.isEmpty() && id.size() <= 128 && std::all_of(id.begin(), id.end(), identityChar);
}

// A decimal number below kMaxCommentIndex, digits only (no sign, no spaces); -1 otherwise.
int decimalIndex(const QString &text)
{
    // Six digits at most, so the value stays at or below 999999 and the sum below cannot overflow
    // an int.
    if (text.isEmpty() || text.size() > 6)
        return -1;
    int value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    // 99999 is accepted and 100000 gives -1. Leading zeros pass, so "007" reads as 7.
    return value < kMaxCommentIndex ? value : -1;
}

} // namespace

// Writes the address without checking its parts; the checks are made in parseCommentAddress when
// an address is read back.
QString commentAddress(const QString &noteid, int index)
{
    return kPrefix + noteid + QLatin1Char('/') + QString::number(index);
}

std::optional<CommentAddress> parseCommentAddress(const QString &address)
{
    if (!address.startsWith(kPrefix))
        return std::nullopt;
    // "A1/3" after the prefix gives note A1 and position 3. "A1/3/4" splits into three parts and
    // "A1/" leaves an empty number; both are refused.
    const QStringList parts = address.mid(kPrefix.size()).split(QLatin1Char('/'));
    if (parts.size() != 2 || !validIdentity(parts.at(0)))
        return std::nullopt;
    const int index = decimalIndex(parts.at(1));
    if (index < 0)
        return std::nullopt;
    return CommentAddress{parts.at(0), index};
}

QStringList pictureAddresses(const QList<QlBookNote *> &notes)
{
    QStringList out;
    for (QlBookNote *note : notes) {
        if (!note)
            continue;
        const QVariantList comments = note->notes();
        // The position counts comments of every type, because it must index the note's full list
        // again later. With drawings as the second and fourth comments, the addresses end in 1 and
        // 3.
        for (int i = 0; i < comments.size(); ++i) {
            if (comments.at(i).toMap().value(QStringLiteral("type")).toString()
                == QLatin1String("PaintNote"))
                out << commentAddress(note->noteid(), i);
        }
    }
    return out;
}

QStringList viewerList(const QStringList &notebookPictures, const QString &chosen, int *start)
{
    QStringList list = notebookPictures;
    // The first match wins if an address occurs twice. For pictures a and b with c chosen, c is
    // appended and the start is 2.
    qsizetype at = list.indexOf(chosen);
    if (at < 0) {
        list << chosen;
        at = list.size() - 1;
    }
    if (start)
        *start = int(at);
    return list;
}

QSize sheetSize(const QSize &bounds)
{
    const int w = bounds.width();
    const int h = bounds.height();
    // Guards the division below; a root without height gets its bounds back unchanged.
    if (h <= 0)
        return bounds;
    // Taking 100 off the height takes 100 × w / h off the width: 1200 × 800 becomes 1050 × 700.
    // Very small windows are held at 1 so that the size stays valid.
    return QSize(std::max(1, w - 100 * w / h), std::max(1, h - 100));
}

NotePictureViewer::NotePictureViewer(PictureViewerHost *host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{
}

// The sheet is a child of the board's window, not of this object, so it has to be closed
// explicitly.
NotePictureViewer::~NotePictureViewer()
{
    close();
}

void NotePictureViewer::viewNotePicture(const QVariantMap &info)
{
    const QString noteid = info.value(QStringLiteral("noteid")).toString();
    const QVariant indexValue = info.value(QStringLiteral("commentindex"));
    bool ok = false;
    // Read as 64 bits and range-checked before it is narrowed to int, so a huge number cannot wrap
    // into a valid position. A missing value leaves ok false.
    const qlonglong index = indexValue.toLongLong(&ok);
    if (!validIdentity(noteid) || !ok || index < 0 || index >= kMaxCommentIndex)
        return;
    const QString chosen = commentAddress(noteid, int(index));

    std::shared_ptr<QlModelTool> tool = m_host->modelTool();
    // Without a model tool the list starts empty and the viewer shows just the chosen picture.
    const QStringList notebook =
        tool ? pictureAddresses(tool->getTopicNotesContainsPicture(m_host->currTopic()))
             : QStringList();
    int start = 0;
    const QStringList list = viewerList(notebook, chosen, &start);

    // Ends an earlier viewer first. It must come before the new list is stored, because close
    // empties the addresses and photos.
    close();
    m_addresses = list;
    // Items are made when the viewer first asks for them: it shows a few at a time.
    m_photos = QList<NotePhoto *>(list.size(), nullptr);

    auto *browser = new NotePhotoBrowser(this, this);
    browser->displayActionButton = false;
    browser->displayNavArrows = true;
    browser->displaySelectionButtons = false;
    browser->alwaysShowControls = false;
    browser->zoomPhotosToFill = true;
    browser->enableGrid = true;
    browser->startOnGrid = false;
    browser->enableSwipeToDismiss = false;
    browser->autoPlayOnAppear = false;
    // Set before the sheet is shown, so the viewer opens at the chosen picture.
    browser->setCurrentPhotoIndex(quint64(start));
    m_browser = browser;

    QWidget *root = m_host->rootView();
    if (!root)
        return;
    m_navigation = new NavigationController(browser, this);
    QWidget *sheet = m_navigation->view();
    // The dialog flag makes the view a window of its own while the board's window remains its
    // parent; window modality then blocks that window and leaves unrelated ones usable.
    sheet->setParent(root->window(), Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAccessibleName(tr("Pictures of the notebook"));
    sheet->resize(sheetSize(root->size()));
    // Over the middle of its window: left to itself it opened in the screen's corner, over the
    // window's menu bar.
    const QRect window = root->window()->geometry();
    sheet->move(window.center() - QPoint(sheet->width() / 2, sheet->height() / 2));
    sheet->show();
}

void NotePictureViewer::finish()
{
    // close clears the pointer, so a second end of the same viewer does nothing and the note is
    // not opened twice.
    if (!m_browser)
        return;
    const quint64 current = m_browser->currentIndex();
    // The address is copied out before close empties the list. An index past the end gives an
    // empty address, which fails to parse, so no note is opened.
    const QString address = current < quint64(m_addresses.size())
                                ? m_addresses.at(int(current))
                                : QString();
    close();
    const std::optional<CommentAddress> parsed = parseCommentAddress(address);
    if (!parsed)
        return;
    std::shared_ptr<QlModelTool> tool = m_host->modelTool();
    QlBookNote *note = tool ? tool->getNoteFromId(parsed->noteid) : nullptr;
    // A note that no longer exists still asks the panes, with nothing to show.
    QVariantMap info;
    if (note) {
        info = {{QStringLiteral("noteid"), note->noteid()},
                {QStringLiteral("topicid"), note->topicid()},
                {QStringLiteral("noselect"), false},
                {QStringLiteral("focus"), true},
                {QStringLiteral("delay"), 0.8},
                {QStringLiteral("checkBook"), true},
                {QStringLiteral("NoteClick"), true},
                {QStringLiteral("nomenu"), true}};
    }
    m_host->postOpenNote(info);
}

// Can be called at any time, also with nothing open: the guarded pointers are null when their
// objects are already gone.
void NotePictureViewer::close()
{
    if (m_navigation) {
        if (QWidget *sheet = m_navigation->view())
            sheet->close();
        // Deletion is deferred because close can run inside the browser's own call to its
        // delegate; deleting at once would return into a destroyed object.
        m_navigation->deleteLater();
    }
    if (m_browser)
        m_browser->deleteLater();
    m_navigation.clear();
    m_browser.clear();
    for (NotePhoto *photo : std::as_const(m_photos))
        if (photo)
            photo->deleteLater();
    m_photos.clear();
    m_addresses.clear();
}

quint64 NotePictureViewer::numberOfPhotosInPhotoBrowser(NotePhotoBrowser *)
{
    return quint64(m_photos.size());
}

// Makes the item on first request and keeps it, so the same index gives the same object until
// close. m_photos and m_addresses have equal length, so one range check covers both.
NotePhoto *NotePictureViewer::photoBrowserPhotoAtIndex(NotePhotoBrowser *, quint64 index)
{
    if (index >= quint64(m_photos.size()))
        return nullptr;
    // A reference into the list, so the assignment below stores the new item there.
    NotePhoto *&photo = m_photos[qsizetype(index)];
    if (!photo)
        photo = NotePhoto::photoWithURL(QUrl(m_addresses.at(qsizetype(index))), {}, this);
    return photo;
}

NotePhoto *NotePictureViewer::photoBrowserThumbPhotoAtIndex(NotePhotoBrowser *b, quint64 index)
{
    return photoBrowserPhotoAtIndex(b, index);
}

void NotePictureViewer::photoBrowserDidFinishModalPresentation(NotePhotoBrowser *)
{
    finish();
}

} // namespace pictures
