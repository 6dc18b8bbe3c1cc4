// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Small board commands that switch one setting each: the four review masks of the open
// notebook (kept in its options; an absent key reads as false, so three masks start on), the
// reader's two-page mode, the number of document views, the margin list, hiding the board's
// toolbar, automatic eraser deselection and the ink-tool palette's options. Main thread only.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class QlModelTool;
class QObject;
class UserDefaults;

namespace viewtoggles {

enum class Mask { DocHighlight, CardHighlight, Emphasis, EmphasisRect };

QString maskKey(Mask mask);
// Whether the mask is on for a notebook's options.
bool maskOn(const QVariantMap &options, Mask mask);
// The options after one toggle of the mask: only its key changes.
QVariantMap toggledOptions(const QVariantMap &options, Mask mask);

// The reader the two-page switch acts on.
class TwoPageReader
{
public:
    virtual ~TwoPageReader() = default;
    virtual long long currPageIndex() const = 0;
    virtual void setDisableTwoPage(bool off) = 0;
    virtual void layoutBookView(bool force) = 0;
    virtual void setPageAtIndex(long long index) = 0;
};

// What the commands need of the board.
class ViewToggleHost
{
public:
    virtual ~ViewToggleHost() = default;
    virtual QString currTopic() const = 0;
    virtual std::shared_ptr<QlModelTool> modelTool() const = 0;
    // The main reader (nullptr without one).
    virtual TwoPageReader *reader() const = 0;
    // The document pane shows one, two or three views.
    virtual void showViews(int count) = 0;
    virtual void dismissPopover() = 0;
    // The board's own key command (runs it only when the board accepts it).
    virtual bool runKeyCommand(const QString &command) = 0;
    virtual bool lockToolBar() const = 0;
    virtual void setLockToolBar(bool on) = 0;
    virtual bool autoCancelEraser() const = 0;
    virtual void setAutoCancelEraser(bool on) = 0;
    virtual void layout() = 0;
    virtual void postRefreshAfterDBChange(const QVariantMap &info) = 0;
};

// The ink-tool palette's options (the board keeps them; they start as 0).
struct InkToolOptions
{
    bool invariableLineWidth = false;
    qint64 lineDetect = 0;
    bool sketchGestureMindMap = false;
    bool sketchGestureExcerpt = false;
    qint64 sketchGestureConnect = 0;
};

class ViewToggleCommands
{
public:
    ViewToggleCommands(ViewToggleHost *host, UserDefaults *defaults);

    // Flips the mask in the open notebook's options, marks it dirty, saves and posts
    // "RefreshAfterDBChange" {"topicid"}; false without an open notebook.
    bool toggleMask(Mask mask);
    // Flips "quillon_disable2page" and keeps the reader on its page.
    void twoPage();
    // A segment 0, 1 or 2 of a segmented control shows 1, 2 or 3 views; anything else nothing.
    void splitViewsChanged(QObject *sender);
    void viewMarginList();
    void hiddenToolbar();
    void autoDeselect();
    // The palette's rows: none.
    static QVariantList getInkToolCommands() { return {}; }
    // Segmented-control handlers of the palette options; other senders change nothing.
    void widthAdjust(QObject *sender);
    void lineDetect(QObject *sender);
    void connectGesture(QObject *sender);
    void mapGesture();
    void docGesture();
    const InkToolOptions &inkOptions() const { return m_ink; }

private:
    ViewToggleHost *m_host;
    UserDefaults *m_defaults;
    InkToolOptions m_ink;
};

} // namespace viewtoggles
