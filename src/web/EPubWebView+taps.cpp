// SPDX-License-Identifier: AGPL-3.0-or-later
// Taps on the chapter page, the picture viewer of the chapter's pictures and the page
// selection's text. The page detects taps and double taps and sends them with the page point
// and what lies under it; what they do is decided here.
#include "EPubWebView.h"

#include "EpubChapter.h"

#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/media/SpeechService.h>
#include <widgets/NotePhoto.h>
#include <widgets/NotePhotoBrowser.h>
#include <widgets/PopupActionMenu.h>
#include <platform/ui/NavigationController.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {

NotificationCenter *tapCenter()
{
    return NotificationCenter::defaultCenter();
}

QString tapPoint(const QPointF &p)
{
    return QStringLiteral("%1,%2").arg(qRound(p.x())).arg(qRound(p.y()));
}

// The viewer shows the book's pictures, not the files we lay beside our pages.
bool isBookPicture(const QString &relative, const QString &own)
{
    static const QStringList ours = {QStringLiteral("trash@2x.png"), QStringLiteral("loudspeaker-symbol.png"),
                                     QStringLiteral("loudspeaker-symbol-active.gif")};
    static const QRegularExpression media(QStringLiteral("media_[a-f0-9]{32}\\w*.png"));
    const QString name = QFileInfo(relative).fileName();
    if (ours.contains(name) || media.match(relative).hasMatch() || name.startsWith(QLatin1String("__")) ||
        name.startsWith(QLatin1Char('.')))
        return false;
    if (relative == own)
        return true;
    static const QStringList kinds = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                      QStringLiteral("gif")};
    return kinds.contains(QFileInfo(name).suffix().toLower());
}

// The viewer's source: the pictures it was opened on; it hands the picture shown back.
class ChapterPictures final : public QObject, public NotePhotoBrowserDelegate
{
public:
    ChapterPictures(const QStringList &files, const QString &folder, QObject *parent)
        : QObject(parent), m_files(files)
    {
        for (const QString &file : files)
            m_photos << NotePhoto::photoWithURL(QUrl::fromLocalFile(file), folder, this);
    }
    quint64 numberOfPhotosInPhotoBrowser(NotePhotoBrowser *) override { return quint64(m_photos.size()); }
    NotePhoto *photoBrowserPhotoAtIndex(NotePhotoBrowser *, quint64 index) override
    {
        return index < quint64(m_photos.size()) ? m_photos.at(qsizetype(index)) : nullptr;
    }
    // The same item is the thumbnail, so the viewer offers its grid.
    bool providesThumbPhotos() const override { return true; }
    NotePhoto *photoBrowserThumbPhotoAtIndex(NotePhotoBrowser *browser, quint64 index) override
    {
        return photoBrowserPhotoAtIndex(browser, index);
    }
    void photoBrowserDidFinishModalPresentation(NotePhotoBrowser *browser) override
    {
        if (finished)
            finished(browser);
    }
    QString fileAt(quint64 index) const { return index < quint64(m_files.size()) ? m_files.at(qsizetype(index)) : QString(); }
    std::function<void(NotePhotoBrowser *)> finished;

private:
    QStringList m_files;
    QList<NotePhoto *> m_photos;
};

} // namespace

void EPubWebView::tapRecognized(const QPointF &pagePoint, const QString &noteid)
{
    if (m_observer && m_observer->dismissPopover(this))
        return;
    evaluateJavaScript(QStringLiteral("tapXY(%1);").arg(tapPoint(pagePoint)));
    const double k = m_scale > 0 ? m_scale : 1;
    const QPointF viewPoint(pagePoint.x() / k, pagePoint.y() / k);
    if (QlBookNote *note = noteid.isEmpty() ? nullptr : findNote(noteid)) {
        if (m_observer)
            m_observer->setEpubFocusNote(this, note);
        return;
    }
    if (m_observer)
        m_observer->setEpubFocusNote(this, nullptr);
    // A tap that closed a menu does no more.
    const double dismissed = PopupActionMenu::dismissingDate();
    if (dismissed > 0 && QDateTime::currentMSecsSinceEpoch() / 1000.0 - dismissed < 0.2)
        return;
    if (m_observer)
        m_observer->dismissReference(this);
    if (!isSelectionEmpty())
        return;
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);
    m_lastBodyTap = viewPoint;
    delayBodyTap(viewPoint);
}

void EPubWebView::delayBodyTap(const QPointF &point)
{
    if (!m_bodyTapTimer) {
        m_bodyTapTimer = new QTimer(this);
        m_bodyTapTimer->setSingleShot(true);
        m_bodyTapTimer->setInterval(200);
        connect(m_bodyTapTimer, &QTimer::timeout, this, [this] {
            if (!m_lockPageTap && m_observer)
                m_observer->webViewTap(this, m_lastBodyTap);
        });
    }
    m_lastBodyTap = point;
    m_bodyTapTimer->start();
}

void EPubWebView::pictureTapped(const QString &picture)
{
    if (picture.isEmpty() || (m_observer && m_observer->notEditable(this)))
        return;
    // The picture covers the page: the tap is not also one on the page body.
    if (m_bodyTapTimer)
        m_bodyTapTimer->stop();
    m_linkTimer->stop();
    m_pendingLink.clear();
    m_tappedPicture = picture;
    if (!m_pictureTapTimer) {
        // The panel would take the second click of a double click, so it waits for the
        // double click to pass: that one opens the picture viewer.
        m_pictureTapTimer = new QTimer(this);
        m_pictureTapTimer->setSingleShot(true);
        connect(m_pictureTapTimer, &QTimer::timeout, this, [this] {
            const QSize root = window() ? window()->size() : size();
            const QString html =
                QStringLiteral("<img src=\"%1\" style=\"max-width: %2px; max-height: %3px;overflow: scroll; "
                               "-webkit-overflow-scrolling:touch;\" />")
                    .arg(m_tappedPicture.toHtmlEscaped())
                    .arg(root.width() - 60)
                    .arg(root.height() - 110);
            m_tappedPicture.clear();
            tapCenter()->postNotificationName(QStringLiteral("OpenRichView"), this,
                                              {{QStringLiteral("html"), html},
                                               {QStringLiteral("respath"), m_resPath}});
        });
    }
    m_pictureTapTimer->setInterval(QApplication::doubleClickInterval());
    m_pictureTapTimer->start();
}

void EPubWebView::doubleTapRecognized(const QPointF &pagePoint, const QString &noteid, const QString &picture)
{
    Q_UNUSED(pagePoint)
    m_linkTimer->stop();
    if (m_pictureTapTimer)
        m_pictureTapTimer->stop();
    m_pendingLink.clear();
    QlBookNote *note = noteid.isEmpty() ? nullptr : findNote(noteid);
    if (note && (!m_observer || m_observer->isNoteEditableInBookView(this, note))) {
        tapCenter()->postNotificationName(
            QStringLiteral("PopupEditNote"), this,
            {{QStringLiteral("note"), QVariant::fromValue(note)},
             {QStringLiteral("hasNoteLine"), m_observer && m_observer->cardHasNoteLine(this)},
             {QStringLiteral("autoAddText"), false}});
        if (m_bodyTapTimer)
            m_bodyTapTimer->stop();
        QTimer::singleShot(200, this, [] {
            if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
                menu->dismissAnimated(true);
        });
        return;
    }
    if (!picture.isEmpty()) {
        // The address is the chapter's own markup: a path relative to the chapter's folder.
        const QString path = QUrl(picture).isRelative() ? QUrl(picture).path(QUrl::FullyDecoded) : QString();
        if (!path.isEmpty())
            viewPicture(QDir::cleanPath(m_resPath + path), false);
    }
}

QStringList EPubWebView::picturesBeside(const QString &path, int *startIndex)
{
    const QFileInfo picture(path);
    const QDir folder = picture.absoluteDir();
    QStringList found;
    QDirIterator it(folder.absolutePath(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    // A stable order: the file system's own differs between machines.
    std::sort(found.begin(), found.end());
    QStringList files;
    for (const QString &file : std::as_const(found))
        if (isBookPicture(folder.relativeFilePath(file), picture.fileName()))
            files << file;
    if (startIndex) {
        *startIndex = 0;
        for (int i = 0; i < files.size(); ++i)
            if (QFileInfo(files.at(i)).fileName() == picture.fileName()) {
                *startIndex = i;
                break;
            }
    }
    return files;
}

bool EPubWebView::viewPicture(const QString &path, bool showGrid)
{
    // Only pictures of the book: the address came from the chapter's markup.
    const QString root = QFileInfo(m_bookFolder.isEmpty() ? QFileInfo(m_chapterFile).absolutePath()
                                                          : m_bookFolder).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (root.isEmpty() || canonical.isEmpty() || !canonical.startsWith(root + QLatin1Char('/')))
        return false;
    int start = 0;
    QStringList files = picturesBeside(canonical, &start);
    // A link inside the folder may lead out of the book: such files are not shown.
    files.erase(std::remove_if(files.begin(), files.end(), [&](const QString &f) {
                    return !QFileInfo(f).canonicalFilePath().startsWith(root + QLatin1Char('/'));
                }),
                files.end());
    if (files.isEmpty())
        return false;
    start = std::max(0, int(files.indexOf(canonical)));
    if (m_photoBrowser)
        return false; // one viewer at a time
    auto *source = new ChapterPictures(files, root, this);
    auto *browser = new NotePhotoBrowser({});
    browser->setDelegate(source);
    browser->displayActionButton = false;
    browser->displayNavArrows = true;
    browser->displaySelectionButtons = false;
    browser->alwaysShowControls = false;
    browser->zoomPhotosToFill = true;
    browser->enableGrid = true;
    browser->startOnGrid = showGrid;
    browser->enableSwipeToDismiss = false;
    browser->autoPlayOnAppear = false;
    if (!showGrid)
        browser->setCurrentPhotoIndex(quint64(start));
    m_photoBrowser = browser;
    // Its bar carries the viewer's Done button.
    auto *navigation = new NavigationController(browser, this);
    QPointer<EPubWebView> self(this);
    QPointer<NavigationController> nav(navigation);
    QPointer<NotePhotoBrowser> guard(browser);
    source->finished = [self, source, showGrid, nav, guard](NotePhotoBrowser *b) {
        const QString file = source->fileAt(b->currentIndex());
        if (nav) {
            nav->view()->close();
            nav->deleteLater();
        }
        if (guard)
            guard->deleteLater();
        source->deleteLater();
        if (!self || file.isEmpty() || showGrid || !self->m_observer)
            return;
        // The reader goes to the chapter that shows the picture last viewed.
        const QString chapter = self->m_observer->findImage(self, QFileInfo(file).fileName());
        if (!chapter.isEmpty()) {
            self->m_observer->webViewOpenLink(self, chapter, QFileInfo(file).fileName());
            self->m_observer->setLastPictureViewed(self, file);
        }
    };
    // A sheet over the window, a little lower than it at the same aspect ratio.
    QWidget *window = this->window();
    QWidget *sheet = navigation->view();
    sheet->setParent(window, Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAccessibleName(tr("Pictures of the chapter"));
    const QSize size = window->size();
    const int h = std::max(100, size.height() - 100);
    sheet->resize(size.height() > 0 ? size.width() * h / size.height() : size.width(), h);
    // Over the middle of its window: left to itself it opened in the screen's corner, over the
    // window's menu bar.
    sheet->move(window->geometry().center() - QPoint(sheet->width() / 2, sheet->height() / 2));
    sheet->show();
    return true;
}

void EPubWebView::copySelection()
{
    const QString text = selectionText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void EPubWebView::shareSelection()
{
    const QString text = selectionText();
    if (!text.isEmpty())
        tapCenter()->postNotificationName(QStringLiteral("ShareNote"), this,
                                       {{QStringLiteral("items"), QVariantList{text}}});
}

void EPubWebView::speechText()
{
    // The raw words, as the page selected them: the corrections made for copying are no help
    // to the voice.
    const QString text = m_state.value(QStringLiteral("selection")).toObject().value(QStringLiteral("text")).toString();
    if (text.trimmed().isEmpty())
        return;
    SpeechService &speech = SpeechService::shared();
    speech.setSceneWindow(window());
    if (!speech.playText(text, text) && m_observer)
        m_observer->showMessage(this, tr("Speech is not available."));
}
