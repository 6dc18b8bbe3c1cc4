// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

// Posted on the main thread, one event-loop turn after every load of a photo ended (with or
// without picture); the object is the photo.
inline const QString kNotePhotoLoadingDidEndNotification =
    QStringLiteral("NOTEPHOTO_LOADING_DID_END_NOTIFICATION");
// Posted while a download whose length is known progresses; the object is the photo and the
// user info holds "progress" (float fraction received) and "photo" (the photo as QObject*).
inline const QString kNotePhotoProgressNotification =
    QStringLiteral("NOTEPHOTO_PROGRESS_NOTIFICATION");

// What rendering a note's handwriting comment needs from the notebook database and the
// drawing code. Called on a pool thread: an implementation answers from a database context
// of its own made for the call, never from a context another task left on that thread. The
// notebook subsystems install the real source; the stand-in knows no notes.
class NotePhotoNoteSource
{
public:
    virtual ~NotePhotoNoteSource() = default;
    static std::shared_ptr<NotePhotoNoteSource> shared();
    static void install(std::shared_ptr<NotePhotoNoteSource> source);

    // The comment list of the note (each a QVariantMap), or none when there is no such note.
    virtual std::optional<QVariantList> commentsOfNote(const QString &noteId) = 0;
    // The stroke records of a stored strokes value (a list, or a media hash of one).
    virtual QVariantList transStrokes(const QVariant &stored) = 0;
    // Draws the background picture (by media hash, may be empty), the strokes scaled from
    // `strokeSpace` to `outputSize`, and the ink drawing (by hash, may be empty).
    virtual QImage loadImageFromMediaAndStrokes(const QString &paintHash,
                                                const QVariantList &strokes,
                                                const QString &drawingHash, QSizeF outputSize,
                                                QSizeF strokeSpace) = 0;
};

// One item of the photo browser: knows where its picture comes from, loads it away from the
// main thread on request, keeps it until told to let it go, and announces the end of every
// load. Sources: a picture given at creation, a note's handwriting comment
// ("corvanelle3app://comment/<note id>/<position>", also the older "corvanelleapp" scheme),
// a file, or an http(s) address through a shared downloader with a disk cache under the
// user's cache folder.
//
// File addresses load only from inside the allowed folder (the book's folder) when one is set,
// and never otherwise; downloads follow redirects only to http and https. Main thread only,
// except that loads run on pool threads and deliver on the main thread.
class NotePhoto : public QObject
{
    Q_OBJECT
public:
    explicit NotePhoto(QObject *parent = nullptr); // no source: ends without picture, shows nothing
    ~NotePhoto() override;

    static NotePhoto *photoWithImage(const QImage &image, QObject *parent = nullptr);
    // `allowedFolder`: the only folder file addresses may load from.
    static NotePhoto *photoWithURL(const QUrl &url, const QString &allowedFolder = {},
                                   QObject *parent = nullptr);
    static NotePhoto *videoWithURL(const QUrl &url, QObject *parent = nullptr);

    QImage underlyingImage() const { return m_underlying; }
    void setUnderlyingImage(const QImage &image) { m_underlying = image; }
    virtual void loadUnderlyingImageAndNotify();
    virtual void performLoadUnderlyingImageAndNotify();
    virtual void unloadUnderlyingImage();
    void cancelAnyLoading();
    bool isLoadingInProgress() const { return m_loading; }

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption) { m_caption = caption; }
    bool emptyImage() const { return m_emptyImage; }
    void setEmptyImage(bool on) { m_emptyImage = on; }
    bool isVideo() const { return m_isVideo; }
    void setIsVideo(bool on) { m_isVideo = on; }
    QUrl videoURL() const { return m_videoURL; }
    void setVideoURL(const QUrl &url);
    void getVideoURL(const std::function<void(const QUrl &)> &completion) const;
    QUrl photoURL() const { return m_photoURL; }
    void setPhotoURL(const QUrl &url) { m_photoURL = url; }
    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }
    QString allowedFolder() const { return m_allowedFolder; }
    void setAllowedFolder(const QString &folder) { m_allowedFolder = folder; }

    // Forgets the downloader's decoded pictures (the disk cache stays).
    static void clearMemoryCache();

private:
    void loadFromNote();
    void loadFromFile();
    void loadFromWeb();
    // Stores a background result on the main thread unless the picture was unloaded since.
    void deliver(const QImage &image, quint64 generation);
    void imageLoadingComplete();

    bool m_loading = false;
    bool m_emptyImage = true;
    bool m_isVideo = false;
    QImage m_underlying;
    QImage m_image;
    QString m_caption;
    QUrl m_videoURL;
    QUrl m_photoURL;
    QString m_allowedFolder;
    quint64 m_generation = 0;
    QPointer<QNetworkReply> m_webImageOperation;
};
