// SPDX-License-Identifier: AGPL-3.0-or-later
// Coalesced refresh after outside changes, HUD requests, simple dialogs and the registry of
// rich-comment editors that add-ons contribute.
#include "AppDelegate.h"

#include "AppPrompts.h"
#include "CheckNotify.h"
#include "QlPanes.h"
#include "QlWindow.h"

#include <db/QlModelTool.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {
// Gathers reports of changed data into a pending set and turns them into one RefreshAfterDBChange
// post once the user is quiet. The refresh requests share the key below, and the delayed step
// reschedules itself under it until its conditions hold. The HUD methods draw nothing here: they
// find the root controller of the view's window and post to it. Alerts and links go through
// m_prompts, and comment editors sit in a map keyed by tag.
const QString kRefresh = QStringLiteral("delayRefreshAfterDBChange");
// Serves twice: as the least gap between two delayed refreshes and as the time since the last
// touch. With a refresh at 0 s, a call at 4 s keeps retrying until 10 s have passed.
constexpr qint64 kQuietMs = 10000;
} // namespace

void AppDelegate::refreshAfterDBChange(const QVariantMap &info)
{
    if (!m_downloadedTopics)
        m_downloadedTopics = std::make_unique<QSet<QString>>();
    QStringList named;
    if (const QString topicid = info.value(QStringLiteral("topicid")).toString(); !topicid.isEmpty())
        named << topicid;
    for (const QVariant &t : info.value(QStringLiteral("topics")).toList())
        named << t.toString();
    // The announcement below waits for the user to be idle, and names no notebook when several
    // changed; the library's tiles are told now which notebooks changed, so that their counts
    // and pictures follow what arrived, each tile alone.
    for (const QString &topicid : std::as_const(named)) {
        // An empty id must not enter the set, whose size decides whether the refresh can name a
        // single notebook.
        if (topicid.isEmpty())
            continue;
        m_downloadedTopics->insert(topicid);
        post(QStringLiteral("RefreshTopicFlagMap"), rootViewController(nullptr),
             {{QStringLiteral("topicid"), topicid}});
    }
    DelayedCall::perform(this, kRefresh, 200, [this] { delayRefreshAfterDBChange(); });
}

void AppDelegate::refreshTopic(const QString &topicid)
{
    // The set is not created here; without one the refresh is still scheduled, just with no id
    // recorded.
    if (m_downloadedTopics && !topicid.isEmpty())
        m_downloadedTopics->insert(topicid);
    DelayedCall::perform(this, kRefresh, 1000, [this] { delayRefreshAfterDBChange(); });
}

void AppDelegate::delayRefreshAfterDBChange()
{
    const QDateTime t = now();
    // Waiting loses nothing: the recorded ids stay in the set until a refresh has been posted.
    auto retry = [this] {
        DelayedCall::perform(this, kRefresh, 200, [this] { delayRefreshAfterDBChange(); });
    };
    if (m_lastRefreshDBDate.isValid() && m_lastRefreshDBDate.msecsTo(t) < kQuietMs)
        return retry();
    QlWindow *active = window();
    if (active && active->lastTouchDate().isValid() &&
        active->lastTouchDate().msecsTo(t) < kQuietMs)
        return retry();
    // Unlike the two checks above, this one has no time limit: the refresh waits as long as the
    // keyboard shows.
    QlRootController *root = rootViewController(nullptr);
    if (root && root->keyboardShowing())
        return retry();
    // Notebook A reported twice leaves one entry, so the post names A; A and B leave two, and the
    // post carries no topicid. An empty set gives none either.
    QVariantMap info;
    if (m_downloadedTopics && m_downloadedTopics->size() == 1)
        info.insert(QStringLiteral("topicid"), *m_downloadedTopics->cbegin());
    post(QStringLiteral("RefreshAfterDBChange"), root, info);
    post(QStringLiteral("UpdateHashtags"), root);
    m_lastRefreshDBDate = t;
    if (m_downloadedTopics)
        m_downloadedTopics->clear();
}

// Posts at once, bypassing the quiet checks, and leaves the pending set and the last refresh time
// untouched. An id the database does not find is dropped, so the post goes out without a topicid.
void AppDelegate::refreshAfterDBChanged(const QString &topicid)
{
    QVariantMap info;
    if (!topicid.isEmpty() && QlModelTool::globalInstance()->getTopicFromId(topicid))
        info.insert(QStringLiteral("topicid"), topicid);
    post(QStringLiteral("RefreshAfterDBChange"), rootViewController(nullptr), info);
}

void AppDelegate::showHUD(const QString &message, QObject *viewObject, double duration)
{
    QWidget *view =
        viewObject && viewObject->isWidgetType() ? static_cast<QWidget *>(viewObject) : nullptr;
    QlWindow *w = view ? CheckNotify::windowOfView(view) : nullptr;
    if (!w)
        return; // not a view, or a view in no window
    if (std::isnan(duration))
        duration = 2;
    QVariantMap info;
    // A null message still posts, with empty info; an empty but non-null one is sent with its
    // duration and frame.
    if (!message.isNull()) {
        info.insert(QStringLiteral("message"), message);
        info.insert(QStringLiteral("duration"), float(duration));
        // The view's rectangle in the window's coordinates, as the receiver gets no view.
        info.insert(QStringLiteral("frame"),
                    QRectF(view->mapTo(w, QPoint(0, 0)), QSizeF(view->size())));
    }
    post(QStringLiteral("ShowHUD"), rootViewController(w), info);
}

void AppDelegate::waitHUD(const QVariant &textValue, QObject *viewObject)
{
    // Stays null for anything but a string, and for the text "undefined", so that no text entry is
    // sent.
    QString text;
    if (textValue.typeId() == QMetaType::QString &&
        textValue.toString() != QLatin1String("undefined"))
        text = textValue.toString();
    QWidget *view =
        viewObject && viewObject->isWidgetType() ? static_cast<QWidget *>(viewObject) : nullptr;
    QVariantMap info;
    if (view) {
        info.insert(QStringLiteral("view"), QVariant::fromValue<QObject *>(view));
        if (!text.isNull())
            info.insert(QStringLiteral("text"), text);
    }
    // Without a view this still posts, to the root that a null window selects: the active
    // delegate's, or else the main one's.
    post(QStringLiteral("WaitHUD"),
         rootViewController(view ? CheckNotify::windowOfView(view) : nullptr), info);
}

void AppDelegate::stopWaitHUDOnView(QObject *viewObject)
{
    QWidget *view =
        viewObject && viewObject->isWidgetType() ? static_cast<QWidget *>(viewObject) : nullptr;
    post(QStringLiteral("StopWaitHUD"),
         rootViewController(view ? CheckNotify::windowOfView(view) : nullptr));
}

void AppDelegate::alert(const QString &message)
{
    AlertRequest request;
    request.message = message;
    request.buttons = {tr("OK")};
    m_prompts->runAlert(request);
}

void AppDelegate::openURL(const QVariant &url)
{
    // Only a variant that holds a QUrl is accepted; an address passed as a string is silently
    // ignored.
    if (url.typeId() == QMetaType::QUrl && url.toUrl().isValid())
        m_prompts->openUrl(url.toUrl());
}

void AppDelegate::regsiterHtmlCommentEditor(const QVariantMap &description, HtmlEditor editor,
                                            HtmlRender render, const QString &tag)
{
    // A description without a title, or an empty editor, registers nothing and reports nothing;
    // render is stored unchecked.
    if (!description.contains(QStringLiteral("title")) || !editor)
        return;
    // Registering a tag again replaces its earlier entry.
    m_htmlEditors.insert(tag, {description, std::move(editor), std::move(render)});
}

void AppDelegate::unregsiterHtmlCommentEditorWithCommentTag(const QString &tag)
{
    m_htmlEditors.remove(tag);
}

// The result points into the map, so don't keep it across a registration or removal; an unknown
// tag gives null.
const AppDelegate::HtmlCommentEditor *AppDelegate::htmlCommentEditor(const QString &tag) const
{
    auto it = m_htmlEditors.constFind(tag);
    return it == m_htmlEditors.cend() ? nullptr : &it.value();
}

QStringList AppDelegate::registeredHtmlCommentTags() const
{
    QStringList tags = m_htmlEditors.keys();
    // Sorted so callers get a stable order; the comparison is case-sensitive, with "B" before "a".
    std::sort(tags.begin(), tags.end());
    return tags;
}
