// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The page view of a video document, as the reader sees it. Media playback, a higher library,
// makes the real one (a player, a zoomable timeline of clip notes) and installs its maker at
// start-up; until then none can be made and the reader refuses video documents as not
// available. Main thread only.

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class BookViewController;
class QlDropTarget;
class QlBookNote;

class ReaderVideoView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~ReaderVideoView() override;

    // The properties fetched for every note shown on a video's timeline, in this order:
    // "objectID", "noteid", "topicid", "startpos", "endpos", "highlight_style", "notetitle",
    // "groupnoteid", "evernoteid".
    static QStringList propertiesOfNote();

    virtual void setBookmd5(const QString &md5) = 0;
    virtual void setTopicid(const QString &topicid) = 0;
    // The document file; rebuilds the timeline.
    virtual void setUrl(const QString &path) = 0;
    // Rows of propertiesOfNote() for the document's notes in the notebook.
    virtual void setBookNotes(const QList<QVariantMap> &notes) = 0;
    virtual QList<QVariantMap> bookNotes() const = 0;
    // The timeline's zoom and scroll position per document, kept in the interface status.
    virtual void loadSliderPos() = 0;
    virtual void saveSliderPos() = 0;
    // Seconds; 0 until the media is loaded.
    virtual double duration() const = 0;
    // Once the media is loaded (at once when it is), so a remembered place can be restored.
    virtual void whenLoaded(std::function<void()> fn) = 0;
    virtual void seekToTime(double seconds) = 0;
    virtual double currentTime() const = 0;
    virtual void loadPosFromNote(QlBookNote *note) = 0;
    virtual void refreshPointer(bool scrollVisible) = 0;

    // Forwarded selection, focus and commands.
    virtual QlBookNote *highlightFromSelection() = 0;
    virtual bool isSelectionEmpty() const = 0;
    // The frame at the start of the timeline's selection (what a copy or a drag carries);
    // null when nothing is chosen or no frame can be read.
    virtual QImage selectionFrameImage() { return {}; }
    virtual QlBookNote *focusNote() const = 0;
    virtual void setFocusNote(QlBookNote *note) = 0;
    virtual QlBookNote *visibleFocusNote() const = 0;
    virtual void clearFocus() = 0;
    virtual bool doCommand(const QString &command) = 0;
    virtual void updateNoteline(const QVariantMap &params) = 0;
    virtual void stopPlayVideo() = 0;
    // Its player plays the whole video (not a one-time clip); and playing a note's clip in
    // the document view, as the outline and the map hand one over.
    virtual bool playsWholeVideo() const { return false; }
    virtual void playWithNote(QlBookNote *note) { Q_UNUSED(note) }
    // Drops on clip notes: the timeline, which answers a drag over one of them; null when
    // there is none.
    virtual QlDropTarget *dropTarget() = 0;
    // The player's clip button, where a tap clips instead of reaching the reader; null when
    // the player has none.
    virtual QWidget *clipButtonView() const { return nullptr; }
    // Where the picture lies, in this view's coordinates (empty while there is none); a tap
    // there plays or pauses the video.
    virtual QRectF videoRect() const { return {}; }
    // Where the player lies, in this view's coordinates: the reader's taps belong there, not
    // on the timeline and bars under it, whose own taps they would undo.
    virtual QRect playerViewRect() const { return rect(); }
    // The bar of playback controls between the player and the timeline, in this view's
    // coordinates; empty when there is none. Its left end is kept free for the board's
    // pane handle, which would otherwise sit on the timeline's first time labels.
    virtual QRect toolbarFrame() const { return {}; }
    virtual bool isPlaying() const { return false; }
    virtual void playVideo() {}
    virtual void pauseVideo() {}
    // An online player of any window plays now: a video started at once would sound with it.
    virtual bool onlinePlayerPlaying() const { return false; }
};

struct ReaderVideoMakers
{
    // A video view inside `parent` for `reader`; online for a link document ("cvvlink").
    std::function<ReaderVideoView *(BookViewController *reader, bool online, QWidget *parent)>
        makeView;

    static ReaderVideoMakers &installed();
};
