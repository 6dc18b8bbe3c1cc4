// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The handwriting layer as the document reader drives it. The layer itself lives above the
// reader (the note editor's handwriting layer); the document pane installs a maker at start-up,
// and without one the drawing modes draw nothing.

#include <pageview/PageViewHosts.h>

#include <QList>
#include <QRectF>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class BookViewController;
class QWidget;

// One visible page under the layer.
struct ReaderPaintTarget
{
    int pdfPageNo = 0;
    QRectF pdfPaintRect; // the part of the page under the layer, page coordinates
    QRectF pageClipRect; // the page's container in layer coordinates
    QVariantMap paintNote; // the page's existing picture, or empty
};

class ReaderInkLayer : public DrawingToolHost
{
public:
    // Laid over the reader in the window's root view; it takes no input itself (the page
    // containers hand theirs over).
    virtual QWidget *layerView() const = 0;
    virtual void setOnBook(bool on) = 0;
    virtual void setPaintTargets(const QList<ReaderPaintTarget> &targets) = 0;
    // Touches wait while a recording is drawn into the layer.
    virtual void beginDelayLoading() = 0;
    virtual void endDelayLoading() = 0;
    virtual void playDrawActionList(const QVariantList &actions, double timestamp) = 0;
    virtual void stopPlayDrawActionList() = 0;
    virtual void delayLoadImageFromNote() = 0;
    virtual void penMode() = 0;
    virtual void brushMode() = 0;
    virtual void straightMode() = 0;
    virtual void eraserMode() = 0;
    // Drops every draw action and the canvas's picture.
    virtual void clear() = 0;
    virtual void clearLastActiveDate() = 0;
};

namespace ReaderInk {

using LayerMaker = std::function<std::unique_ptr<ReaderInkLayer>(BookViewController *reader)>;
void setLayerMaker(LayerMaker maker);
// nullptr when no maker is installed.
std::unique_ptr<ReaderInkLayer> makeLayer(BookViewController *reader);

// The draw actions of the recording in progress (with sketches) of the reader's window, if one
// is running; installed by the study tools.
using RecordingActions = std::function<std::optional<QVariantList>(BookViewController *reader)>;
void setRecordingActions(RecordingActions f);
std::optional<QVariantList> recordingActions(BookViewController *reader);

// The voice recording running in the reader's window while the user draws on its pages: its
// position in seconds (nullopt while none runs), which the strokes are timed by, and where the
// page-placed strokes drawn meanwhile go, to be stored with the recording and replayed with
// its sound. Installed by the study tools.
using RecordingClock = std::function<std::optional<double>(BookViewController *reader)>;
using RecordedStrokes = std::function<void(BookViewController *reader, const QVariantList &actions)>;
void setRecordingClock(RecordingClock f);
void setRecordedStrokes(RecordedStrokes f);
std::optional<double> recordingTime(BookViewController *reader);
void takeRecordedStrokes(BookViewController *reader, const QVariantList &actions);

// The refresh of the recorded-actions list of the shared audio player.
void setRefreshActionList(std::function<void()> f);
void refreshActionList();

} // namespace ReaderInk
