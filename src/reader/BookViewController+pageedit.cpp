// SPDX-License-Identifier: AGPL-3.0-or-later
// Editing the open PDF's own pages. The edited document is written as a new file with a new
// identity in a private temporary folder; notes, page texts, page maps and records follow it;
// each notebook with notes on the document is archived first. Files are put in place by
// rename, never by deleting first, and nothing outside the documents folder is written.

#include "reader/BookViewController.h"
#include "reader/ReaderPasteboard.h"

#include "reader/BookPageEdit.h"
#include "reader/OcrTextCache.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderServices.h"

#include <app/CloudDocuments.h>
#include <app/PasswordMap.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/ImagesToPdf.h>
#include <engine/fitz/PdfApi.h>
#include <engine/fitz/PdfPageEditor.h>
#include <model/QlBook.h>
#include <model/QlAppServices.h>
#include <model/QlBookConfig.h>
#include <model/QlDocIdentity.h>
#include <model/QlJsonCompat.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ThreadPool.h>
#include <platform/foundation/UserDefaults.h>

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>
#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcPageEdit, "corvanelle.reader.pageedit")

// When this process last archived each notebook for a page edit.
QHash<QString, QDateTime> &archiveTimes()
{
    static QHash<QString, QDateTime> times;
    return times;
}

// Our lined one-page template: letter size, faint rules 24 points apart.
bool writeLinedPage(const QString &path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter p;
    if (!p.begin(&writer))
        return false;
    p.setPen(QPen(QColor(170, 190, 215), 0.6));
    for (int y = 72; y < 792 - 48; y += 24)
        p.drawLine(QPointF(54, y), QPointF(612 - 54, y));
    return p.end();
}

bool writePictures(const QList<QImage> &images, const QString &path)
{
    QVector<QImage> rgb;
    QVector<PDFImagePixels> pixels;
    for (const QImage &image : images) {
        rgb << image.convertToFormat(QImage::Format_RGB888);
        const QImage &i = rgb.last();
        pixels << PDFImagePixels{i.constBits(), i.width(), i.height(), int(i.bytesPerLine())};
    }
    return PDF_ImagesToPdf(pixels.constData(), int(pixels.size()),
                           QFile::encodeName(path).constData())
           == 0;
}

QVector<BookPageEdit::PageShape> shapesOf(const QString &path, const QString &password)
{
    QVector<BookPageEdit::PageShape> out;
    for (const PdfPageEditor::PageInfo &p : PdfPageEditor::pages(path, password))
        out << BookPageEdit::PageShape{QRectF(p.x, p.y, p.width, p.height), p.rotation};
    return out;
}

// Writes beside the target and renames over it: the target is whole or untouched.
bool copyInto(const QString &source, const QString &target)
{
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(source, part))
        return false;
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(part);
        return false;
    }
    return true;
}

QVariantList offsetTexts(const QVariantList &lines, QPointF d)
{
    QVariantList moved;
    for (const QVariant &line : lines) {
        QVariantList items;
        const bool isList = line.typeId() == QMetaType::QVariantList;
        for (const QVariant &v : isList ? line.toList() : QVariantList{line}) {
            QVariantMap item = v.toMap();
            if (item.contains(QStringLiteral("rect"))) {
                const QRectF r = item.value(QStringLiteral("rect")).toRectF();
                item.insert(QStringLiteral("rect"), r.translated(d));
            }
            items << item;
        }
        moved << (isList ? QVariant(items) : items.value(0));
    }
    return moved;
}

void offsetTextFile(const QString &file, QPointF d)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QVariantList moved = offsetTexts(QlJsonCompat::unzippedArray(f.readAll()).toList(), d);
    f.close();
    const QByteArray data = QlJsonCompat::zippedData(moved);
    QFile out(file + QStringLiteral(".part"));
    if (out.open(QIODevice::WriteOnly) && out.write(data) == data.size() && out.flush()) {
        out.close();
        std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(file).constData());
    }
}

} // namespace

bool BookViewController::editPdfAtPageIndexMode(long long index, int mode, const QList<QImage> &givenPictures,
                                                const std::pair<QString, QString> &notice)
{
    const auto refuse = [](int at) {
        qCInfo(lcPageEdit) << "page edit refused at step" << at;
        return false;
    };
    if (!m_pdfViewHandle || !m_book)
        return refuse(2);
    auto t = QlModelTool::globalInstance();
    if (!t)
        return refuse(3);
    // The drive is writing its copy of the document: its pages must not change under it.
    if (QlBook *stored = t->getBookFromMd5(m_book->md5); stored && CloudDocuments::instance().isWritingBook(stored))
        return refuse(1);
    const QString oldMd5 = m_book->md5;
    const QString source = m_pdfPath;
    const int count = maxOriginalPageNo();
    const int I = int(index);

    QTemporaryDir temp;
    if (!temp.isValid())
        return refuse(4);
    // What goes in: pictures (one page each), our lined page, or a plain blank page.
    QString insertFrom;
    int resolved = mode;
    if (mode == 1000) {
        QList<QImage> pictures = givenPictures;
        if (pictures.isEmpty())
            pictures = ReaderPasteboard::imagesFromClipboard();
        if (pictures.isEmpty())
            return refuse(5);
        insertFrom = temp.filePath(QStringLiteral("pictures.pdf"));
        if (!writePictures(pictures, insertFrom))
            return refuse(6);
        resolved = pictures.size() >= 2 ? BookPageEdit::kMany + int(pictures.size()) : BookPageEdit::kInsert;
    } else if (mode == 1001) {
        insertFrom = temp.filePath(QStringLiteral("VLinePage.pdf"));
        if (!writeLinedPage(insertFrom))
            insertFrom.clear();
        resolved = BookPageEdit::kInsert;
    }
    const std::optional<QList<int>> touched = BookPageEdit::boundaries(I, resolved, count);
    if (!touched)
        return refuse(7);
    for (int k : *touched) {
        if (k >= 0 && t->hasNotesAcrossPageRightMarginBookmd5(k, oldMd5)) {
            showHud(tr("A note spans the pages this edit separates."), 2.0);
            return refuse(8);
        }
    }

    // Page texts of the old identity, taken once per page. Pages whose text file exists keep
    // it; the others are written for the new identity once the edit is done (a cache: a page
    // view that looks before then reads the text itself).
    const QString oldCache = OcrTextCache::folderFor(oldMd5);
    QHash<int, QVariantList> freshTexts;
    if (!oldCache.isEmpty()) {
        auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
        for (int p = 1; api && p <= count; ++p) {
            if (QFile::exists(QDir(oldCache).filePath(QStringLiteral("%1.0").arg(p))))
                continue;
            const std::optional<QVariantList> text = api->textContentsForPageNo(p);
            api->runGC();
            freshTexts.insert(p, text.value_or(QVariantList()));
        }
    }
    // A protected file was opened with the password the user typed; its edit keeps the
    // protection and opens with the same password.
    const QString password = PasswordMap::shared().password(source);
    const QVector<BookPageEdit::PageShape> before = shapesOf(source, password);
    if (before.size() != count)
        return refuse(9);

    // The edit, written into the private folder under the document's own file name.
    QVector<PdfPageEditor::Edit> edits;
    using E = PdfPageEditor::Edit;
    if (resolved >= BookPageEdit::kMany) {
        for (int k = 0; k < resolved - BookPageEdit::kMany; ++k)
            edits << E{E::InsertFromFile, I + k, 0, 0, insertFrom, k};
    } else if (resolved == BookPageEdit::kInsert) {
        if (insertFrom.isEmpty())
            edits << E{E::InsertBlank, I, std::max(0, I - 1), 0, {}, 0};
        else
            edits << E{E::InsertFromFile, I, 0, 0, insertFrom, 0};
    } else if (resolved == BookPageEdit::kDelete) {
        edits << E{E::Delete, I, 0, 0, {}, 0};
    } else {
        edits << E{E::Swap, I, 0, resolved == BookPageEdit::kUp ? I - 1 : I + 1, {}, 0};
    }
    const QString written = temp.filePath(QFileInfo(source).fileName());
    QString why;
    if (!PdfPageEditor::apply(source, written, edits, &why, password)) {
        qCWarning(lcPageEdit) << "page edit refused:" << why;
        return refuse(10);
    }
    const QString identity = QlDocIdentity::BookMd5FromPath(written);
    if (identity.isEmpty())
        return refuse(11);
    const QString newMd5 = identity.left(oldMd5.size() >= 64 ? 64 : 32);
    const QVector<BookPageEdit::PageShape> after = shapesOf(written, password);
    const std::optional<QHash<int, QPointF>> offsets = BookPageEdit::offsetMap(before, after, I, resolved);
    if (!offsets)
        return refuse(12);

    // The target: inside the documents folder, never over another document.
    QlBook *book = t->getBookFromMd5(oldMd5);
    const QString relative = book ? book->pathFile() : QString();
    const QString docs = ReaderStore::shared().documentsFolder();
    if (relative.isEmpty() || docs.isEmpty() || !BookPageEdit::staysInside(relative))
        return refuse(13);
    const QDir docsDir(docs);
    const QString ownFile = QFileInfo(source).canonicalFilePath();
    const QString targetRelative = BookPageEdit::editedRelativePath(relative, identity, [&](const QString &c) {
        const QFileInfo f(docsDir.filePath(c));
        return f.exists() && f.canonicalFilePath() != ownFile;
    });
    if (targetRelative.isEmpty() || !BookPageEdit::staysInside(targetRelative))
        return refuse(14);
    const QString target = docsDir.filePath(targetRelative);
    QDir().mkpath(QFileInfo(target).path());
    if (!copyInto(written, target))
        return refuse(15);
    QFile::remove(target + QStringLiteral(".md5"));

    // Page texts follow their pages (moved media origins shift the texts with them).
    const QString newCache = OcrTextCache::folderFor(newMd5);
    if (!oldCache.isEmpty() && !newCache.isEmpty()) {
        QDir().mkpath(newCache);
        QHash<QString, QVariantList> toWrite;
        for (int p = 1; p <= count; ++p) {
            const int q = BookPageEdit::renumber(p, I, resolved);
            if (q == 0)
                continue;
            const QPointF shift = offsets->value(q);
            for (const char *v : {"0", "1"}) {
                const QString from = QDir(oldCache).filePath(QStringLiteral("%1.%2").arg(p).arg(QLatin1String(v)));
                const QString to = QDir(newCache).filePath(QStringLiteral("%1.%2").arg(q).arg(QLatin1String(v)));
                if (QFile::exists(from) && QFile::rename(from, to) && offsets->contains(q))
                    offsetTextFile(to, shift);
            }
            if (freshTexts.contains(p)) {
                QVariantList text = freshTexts.value(p);
                if (offsets->contains(q))
                    text = offsetTexts(text, shift);
                toWrite.insert(QDir(newCache).filePath(QStringLiteral("%1.0").arg(q)), text);
            }
        }
        const QString archive = target + QStringLiteral(".texts");
        ThreadPool::shared().start([toWrite, newCache, archive] {
            for (auto it = toWrite.cbegin(); it != toWrite.cend(); ++it) {
                QFile f(it.key());
                if (f.open(QIODevice::WriteOnly) && !it.value().isEmpty())
                    f.write(QlJsonCompat::zippedData(it.value()));
            }
            OcrTextCache::pack(newCache, archive);
        });
    }

    // History archives. A deletion that takes notes with it is always archived first, however
    // recent the last archive: otherwise a second edit would lose notes made since.
    const QStringList topics = t->getNonEmptyTopicsOfBook(oldMd5);
    bool archived = false;
    const QDateTime now = QDateTime::currentDateTime();
    bool deletesNotes = false;
    for (const QString &topic : topics) {
        if (resolved == BookPageEdit::kDelete && !t->getBookNotesTopicidPageNo(oldMd5, topic, I + 1).isEmpty())
            deletesNotes = true;
    }
    for (const QString &topic : topics) {
        const QDateTime last = archiveTimes().value(topic);
        if (!deletesNotes && last.isValid() && last.secsTo(now) < 300)
            continue;
        t->backupNotebookKeyRestore(topic, now.toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")), false);
        archiveTimes().insert(topic, now);
        archived = true;
    }

    // Records follow the new identity.
    const QString newFile = QFileInfo(targetRelative).fileName();
    const QString newPath = QFileInfo(targetRelative).path() == QLatin1String(".") ? QString()
                                                                                    : QFileInfo(targetRelative).path();
    if (book) {
        book->setMd5(identity.left(32));
        book->setMd5long(identity);
        book->setFile(newFile);
        book->setPath(newPath);
    }
    if (QlBookConfig *cfg = t->getBookConfigFromMd5AutoCreate(oldMd5, false)) {
        cfg->setValueForKey(QStringLiteral("md5long"), identity);
        cfg->setValueForKey(QStringLiteral("md5"), identity.left(32));
        if (!cfg->title().isEmpty())
            cfg->setTitle(QFileInfo(newFile).completeBaseName());
    }
    if (ReaderStudyBoard *board = ReaderHosts::board(this))
        board->documentReplaced(oldMd5, newMd5);
    // Blank and borrowed pages of every notebook move with the pages too.
    QStringList mapTopics = topics;
    for (const QString &id : {m_currTopicId, currRealTopicId()}) {
        if (!id.isEmpty() && !mapTopics.contains(id))
            mapTopics << id;
    }
    const int newCount = int(after.size());
    for (const QString &id : mapTopics) {
        QlTopic *topic = t->getTopicFromId(id);
        if (!topic)
            continue;
        QVariantMap options = topic->options();
        bool changed = false;
        QVariantMap maps = options.value(QStringLiteral("bookPageMap")).toMap();
        QVariantMap blanks = options.value(QStringLiteral("bookBlankMap")).toMap();
        if (maps.contains(oldMd5) || blanks.contains(oldMd5)) {
            BookPageMap pm;
            pm.pageCount = count;
            pm.map = BookPageMap::decodeMap(maps.take(oldMd5).toString());
            pm.blanks = BookPageMap::decodeBlanks(blanks.take(oldMd5).toString());
            BookPageEdit::remapPageMap(pm, I, resolved, count, newCount);
            maps.insert(newMd5, BookPageMap::encodeMap(pm.map));
            blanks.insert(newMd5, BookPageMap::encodeBlanks(pm.blanks));
            options.insert(QStringLiteral("bookPageMap"), maps);
            options.insert(QStringLiteral("bookBlankMap"), blanks);
            changed = true;
        }
        if (changed)
            topic->setOptions(options);
    }
    if (QlUndoManager *undo = QlUndoManager::sharedInstance())
        undo->clearAll();
    t->replaceBookWithNewBookAtPageIndexModeOffsetMap(oldMd5, newMd5, I, resolved, *offsets);
    t->savedb();
    // The notebooks' panes show the notes on their new pages, and none of those trashed with
    // a deleted page.
    for (const QString &id : mapTopics)
        QlAppServices::instance().refreshTopic(id);

    // The user's own file stays; an earlier edit of ours goes unless an archive refers to it.
    const QString oldRelative = relative;
    const QString oldBase = QFileInfo(oldRelative).completeBaseName();
    const bool ourEdit = oldBase.size() >= 7 && oldBase.right(6).startsWith(QLatin1String("-CV"));
    const bool keepOld = archived || !ourEdit || QFileInfo(target).canonicalFilePath() == ownFile;
    if (!keepOld) {
        QFile::remove(source);
        QFile::remove(source + QStringLiteral(".texts"));
        QFile::remove(source + QStringLiteral(".md5"));
    }

    // The drive's copy follows the new file.
    if (targetRelative != oldRelative)
        CloudDocuments::instance().updateExistBookWithNewBook(oldRelative, targetRelative);

    if (!password.isNull()) {
        PasswordMap::shared().setPassword(target, password);
        if (const QString stored = ReaderStore::shared().bookPath(newMd5); !stored.isEmpty())
            PasswordMap::shared().setPassword(stored, password);
    }
    // Open the edited document where the reading was.
    const std::optional<BookLocation> at = m_location;
    const QString topic = m_currTopicId;
    ReaderDocument doc = *m_book;
    doc.md5 = newMd5;
    doc.file = newFile;
    closeBook();
    openDocument(doc, topic, QString(), at);
    // Every other view of the pane that showed the old document opens the edited one at its
    // own notebook and place.
    for (BookViewController *other : ReaderHosts::pane(this)->documentViews()) {
        if (!other || other == this || !other->isOpen() || other->currentBookMd5() != oldMd5)
            continue;
        const std::optional<BookLocation> place = other->currBookLocation();
        const QString otherTopic = other->currTopicId();
        other->closeBook();
        other->openDocument(doc, otherTopic, QString(), place);
    }
    ReaderHosts::pane(this)->saveBookViewStatus();
    // The next start reopens the edited file: the original stays in the library beside it,
    // without the notebook's notes, and opened under the notebook it showed none of them.
    if (UserDefaults *d = UserDefaults::standardUserDefaults();
        d && d->stringForKey(QStringLiteral("quillon_lastbookmd5")) == oldMd5)
        d->setStringForKey(newMd5, QStringLiteral("quillon_lastbookmd5"));
    QPointer<BookViewController> self(this);
    // What the edit did, when the user asked for it on the page shown (the new page is not in
    // view: the reader stays where the reading was).
    const QString doneTitle = notice.first;
    const QString doneDetail = notice.second;
    DelayedCall::perform(this, QStringLiteral("pageEditNotices"), 200,
                         [self, keepOld, archived, doneTitle, doneDetail] {
        if (!self)
            return;
        NotificationCenter *nc = NotificationCenter::defaultCenter();
        DelayedCall::perform(self, QStringLiteral("RefreshBookTabs"), 500, [self] {
            if (self)
                NotificationCenter::defaultCenter()->postNotificationName(
                    QStringLiteral("RefreshBookTabs"), self, {{QStringLiteral("reload"), true}});
        });
        if (keepOld)
            nc->postNotificationName(QStringLiteral("PopulateShelf"), self, {{QStringLiteral("delay"), 0}});
        const QString backup = tr("A backup of previous notes can be found in the historical archives.");
        if (!archived && doneTitle.isEmpty())
            return;
        // One display says both: a second one would replace the first at once.
        QStringList detail;
        if (!doneDetail.isEmpty())
            detail << doneDetail;
        if (archived)
            detail << backup;
        nc->postNotificationName(
            QStringLiteral("ShowHUD"), self,
            {{QStringLiteral("message"), doneTitle.isEmpty() ? tr("Notice") : doneTitle},
             {QStringLiteral("detail"), detail.join(QLatin1Char(' '))},
             {QStringLiteral("duration"), doneTitle.isEmpty() ? 2.0 : 3.0},
             {QStringLiteral("frame"), self->hudFrame()}});
    });
    return true;
}

std::pair<QString, QString> BookViewController::shownPageEditNotice(int mode, int pageNo, int pictures)
{
    switch (mode) {
    case BookPageEdit::kInsert:
        return {tr("Blank Page Added"), tr("A blank page now follows page %1.").arg(pageNo)};
    case 1001:
        return {tr("Lined Page Added"), tr("A lined page now follows page %1.").arg(pageNo)};
    case 1000:
        return pictures == 1
                   ? std::pair{tr("Picture Added"), tr("A page with the picture now follows page %1.").arg(pageNo)}
                   : std::pair{tr("Pictures Added"),
                               tr("%1 pages with the pictures now follow page %2.").arg(pictures).arg(pageNo)};
    case BookPageEdit::kDelete:
        return {tr("Page Deleted"), tr("Page %1 was deleted from the document's file.").arg(pageNo)};
    case BookPageEdit::kUp:
        return {tr("Page Moved Up"), tr("Page %1 is now page %2.").arg(pageNo).arg(pageNo - 1)};
    case BookPageEdit::kDown:
        return {tr("Page Moved Down"), tr("Page %1 is now page %2.").arg(pageNo).arg(pageNo + 1)};
    default:
        return {};
    }
}

bool BookViewController::canEditShownPdfPage(int mode) const
{
    if (!m_pdfViewHandle || !m_book)
        return false;
    const int pageNo = m_currPageNo;
    const int count = maxOriginalPageNo();
    // Blank and borrowed pages live in the notebook's page map, not in the file.
    if (pageNo < 1 || pageNo > count || isPageNoBlank(pageNo) || !linkBookmd5ForPageNo(pageNo, nullptr).isEmpty())
        return false;
    switch (mode) {
    case BookPageEdit::kDelete:
        return count > 1; // a PDF keeps at least one page
    case BookPageEdit::kUp:
        return pageNo > 1;
    case BookPageEdit::kDown:
        return pageNo < count;
    case 1000:
        return !ReaderPasteboard::imagesFromClipboard().isEmpty();
    default:
        return true;
    }
}

bool BookViewController::editShownPdfPage(int mode)
{
    if (!canEditShownPdfPage(mode)) {
        showHud(tr("This page cannot be changed in the document's file."), 2.0);
        return false;
    }
    const int pageNo = m_currPageNo;
    const bool inserts = mode == BookPageEdit::kInsert || mode == 1000 || mode == 1001;
    const long long index = inserts ? pageNo : pageNo - 1;
    // The edit refuses to cut through a note; say so here rather than after a question.
    auto t = QlModelTool::globalInstance();
    if (const auto touched = BookPageEdit::boundaries(int(index), mode == 1000 || mode == 1001 ? 0 : mode,
                                                      maxOriginalPageNo());
        t && touched) {
        for (int k : *touched) {
            if (k >= 0 && t->hasNotesAcrossPageRightMarginBookmd5(k, m_book->md5)) {
                showHud(tr("A note spans the pages this edit separates."), 2.0);
                return false;
            }
        }
    }
    if (mode != BookPageEdit::kDelete) {
        const int pictures = mode == 1000 ? int(ReaderPasteboard::imagesFromClipboard().size()) : 0;
        if (editPdfAtPageIndexMode(index, mode, {}, shownPageEditNotice(mode, pageNo, pictures)))
            return true;
        showHud(tr("The document's file was left as it was."), 2.0);
        return false;
    }

    // A deletion takes the page's notes with it: say how many and ask first.
    int notes = 0;
    if (t) {
        for (const QString &topic : t->getNonEmptyTopicsOfBook(m_book->md5))
            notes += int(t->getBookNotesTopicidPageNo(m_book->md5, topic, pageNo).size());
    }
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Delete Page"),
                                tr("Delete page %1 from the document's file?").arg(pageNo),
                                QMessageBox::NoButton, m_pagingScrollView);
    box->setInformativeText(
        (notes == 0   ? tr("The page has no notes.")
         : notes == 1 ? tr("Its note goes to the Trash.")
                      : tr("Its %1 notes go to the Trash.").arg(notes))
        + QLatin1Char(' ') + tr("Each notebook with notes on the document is first kept in its historical archives."));
    QAbstractButton *remove = box->addButton(tr("Delete Page"), QMessageBox::DestructiveRole);
    box->setDefaultButton(box->addButton(tr("Cancel"), QMessageBox::RejectRole));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("deletePdfPageAlert"));
    QPointer<BookViewController> self(this);
    const QString md5 = m_book->md5;
    connect(box, &QMessageBox::buttonClicked, this, [self, remove, index, pageNo, md5](QAbstractButton *b) {
        if (!self || b != remove)
            return;
        // The reader moved on or opened another document while the question was open.
        if (!self->m_book || self->m_book->md5 != md5 || self->m_currPageNo != pageNo)
            return self->showHud(tr("The page shown changed; nothing was deleted."), 2.0);
        if (!self->editPdfAtPageIndexMode(index, BookPageEdit::kDelete, {},
                                          shownPageEditNotice(BookPageEdit::kDelete, pageNo)))
            self->showHud(tr("The document's file was left as it was."), 2.0);
    });
    box->open();
    return false;
}
