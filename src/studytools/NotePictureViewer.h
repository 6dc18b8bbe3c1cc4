// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The board's picture viewer: every drawing comment of the open notebook's notes in one
// full-window viewer, newest note first, opened at the picture the user chose; closing it on a
// picture opens that picture's note. A picture is addressed by the link
// "corvanelle3app://comment/<note id>/<position in the note's comment list>"; links that come
// back from the viewer are parsed strictly (the identity form, a decimal position in range).
// Main thread only.

#include <widgets/NotePhotoBrowser.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class NavigationController;
class NotePhoto;
class QlBookNote;
class QlModelTool;
class QWidget;

namespace pictures {

struct CommentAddress
{
    QString noteid;
    int index = 0;
};

QString commentAddress(const QString &noteid, int index);
// nullopt for anything but the exact form with a note identity (letters, digits, '-', '_' and
// '$', at most 128) and a decimal position below kMaxCommentIndex.
std::optional<CommentAddress> parseCommentAddress(const QString &address);
inline constexpr int kMaxCommentIndex = 100000;

// The addresses of the drawing comments of notes given newest first: each note's drawings in
// comment order, positions counted over all its comments.
QStringList pictureAddresses(const QList<QlBookNote *> &notes);
// The viewer's list for a chosen picture: the notebook's pictures, the chosen one appended
// when it is not among them; `start` is its position.
QStringList viewerList(const QStringList &notebookPictures, const QString &chosen, int *start);

// The sheet's size over a window root of `bounds`: the window's aspect ratio, 100 lower.
QSize sheetSize(const QSize &bounds);

// What the viewer needs of the board.
class PictureViewerHost
{
public:
    virtual ~PictureViewerHost() = default;
    virtual QString currTopic() const = 0;
    virtual std::shared_ptr<QlModelTool> modelTool() const = 0;
    // The window's root view the sheet covers (nullptr: nothing is shown).
    virtual QWidget *rootView() const = 0;
    // "OpenBookDigestView" from the board.
    virtual void postOpenNote(const QVariantMap &info) = 0;
};

class NotePictureViewer final : public QObject, public NotePhotoBrowserDelegate
{
    Q_OBJECT
public:
    explicit NotePictureViewer(PictureViewerHost *host, QObject *parent = nullptr);
    ~NotePictureViewer() override;

    // "ViewNotePicture" {"noteid", "commentindex"}: opens the viewer at that picture. A
    // request without a note identity or with a position that is not a number in range opens
    // nothing.
    void viewNotePicture(const QVariantMap &info);
    // The viewer ends: the note of the picture shown last opens.
    void finish();

    NotePhotoBrowser *photoBrowser() const { return m_browser; }
    QStringList addresses() const { return m_addresses; }

    quint64 numberOfPhotosInPhotoBrowser(NotePhotoBrowser *browser) override;
    NotePhoto *photoBrowserPhotoAtIndex(NotePhotoBrowser *browser, quint64 index) override;
    // The same item is the thumbnail, so the viewer offers its grid.
    bool providesThumbPhotos() const override { return true; }
    NotePhoto *photoBrowserThumbPhotoAtIndex(NotePhotoBrowser *browser, quint64 index) override;
    void photoBrowserDidFinishModalPresentation(NotePhotoBrowser *browser) override;

private:
    void close();

    PictureViewerHost *m_host;
    QStringList m_addresses;
    QList<NotePhoto *> m_photos;
    QPointer<NotePhotoBrowser> m_browser;
    QPointer<NavigationController> m_navigation;
};

} // namespace pictures
