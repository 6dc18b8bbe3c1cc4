// SPDX-License-Identifier: AGPL-3.0-or-later
// The card filter panel's view of a real window: its study board, notebook pane and notebooks.
#include "FlashcardsSettingController.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/ShellServices.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <notebookpane/NotebookPaneServices.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>

#include <QPointer>
#include <QWidget>

namespace {

// Answers the filter panel's questions by looking up the study board, its notebook pane and its
// model tool anew on each call, so no pointer to them is kept between calls. Board and pane
// requests go through board(), which starts from the anchor widget's window, while notebook and
// document queries go through tool(), which can do without a board. A missing object gives a
// neutral answer such as false, 0 or an empty string, and an action without its target does
// nothing.
class WindowFilterContext final : public FilterPanelContext
{
public:
    explicit WindowFilterContext(QWidget *anchor)
        : m_anchor(anchor)
    {
    }

    bool boardVisible() const override
    {
        QlUIZizidozevuController *b = board();
        return b && !b->isViewHidden();
    }
    int studyMode() const override
    {
        QlUIZizidozevuController *b = board();
        // Without a board the answer is 0, which a caller can't tell from a board whose mode is 0.
        return b ? b->studyMode() : 0;
    }
    void setTopicFocusNoteId(const QString &filter) override
    {
        if (QlUIZizidozevuController *b = board())
            b->setTopicFocusNoteId(filter);
    }
    bool speaking() const override { return NotebookPaneServices::shared()->isSpeaking(); }
    bool topicExists(const QString &topicid) const override { return topic(topicid) != nullptr; }
    QString topicTitle(const QString &topicid) const override
    {
        QlTopic *t = topic(topicid);
        // An unknown notebook and one with an empty title both give an empty string; topicExists()
        // tells them apart.
        return t ? t->title() : QString();
    }
    QString topicHashtags(const QString &topicid) const override
    {
        QlTopic *t = topic(topicid);
        return t ? t->hashtags() : QString();
    }
    QString deckText(const QString &topicid) const override
    {
        std::shared_ptr<QlModelTool> t = tool();
        return t ? t->getDeckText(topicid) : QString();
    }
    QStringList documents(const QString &topicid) const override
    {
        QStringList list;
        QlTopic *t = topic(topicid);
        if (!t)
            return list;
        // There is no count to loop over: the first blank id ends the list. Ids "a", "b", "" give
        // two documents, and an id stored after a blank one would not be reached. The loop relies
        // on bookmd5FromIndex() returning blank past the last document.
        for (int i = 0;; ++i) {
            const QString md5 = t->bookmd5FromIndex(i).trimmed();
            if (md5.isEmpty())
                break;
            list << md5;
        }
        return list;
    }
    QString documentTitle(const QString &bookmd5) const override
    {
        std::shared_ptr<QlModelTool> t = tool();
        return t ? t->getBookMd5Title(bookmd5) : QString();
    }
    bool documentHasNotes(const QString &topicid, const QString &bookmd5) const override
    {
        std::shared_ptr<QlModelTool> t = tool();
        return t && t->hasNotesBookmd5(topicid, bookmd5);
    }
    QStringList appHashtags() const override
    {
        QStringList tags;
        const QByteArray stored =
            UserDefaults::standardUserDefaults()->dataForKey(QStringLiteral("quillon_hashtags"));
        // Bytes that don't decode as a list leave the result empty, and entries that aren't
        // strings are skipped, so one odd entry doesn't lose the other tags.
        if (const Result<QVariant> decoded = Archive::decodeAs(stored, Archive::Type::List))
            for (const QVariant &v : decoded.value().toList())
                if (v.typeId() == QMetaType::QString)
                    tags << v.toString();
        return tags;
    }
    void study() override
    {
        if (NoteSearchViewController *p = pane())
            p->study();
    }
    void review() override
    {
        if (NoteSearchViewController *p = pane())
            p->review();
    }
    void speech() override
    {
        if (NoteSearchViewController *p = pane())
            p->speech();
    }
    void repetition() override
    {
        if (NoteSearchViewController *p = pane())
            p->repetition();
    }
    void usageEvent(const QString &name) override
    {
        if (AppDelegate *app = AppDelegate::sharedInstance())
            app->analytics().event(name, {});
    }

private:
    QlUIZizidozevuController *board() const
    {
        AppDelegate *app = AppDelegate::sharedInstance();
        if (!app)
            return nullptr;
        // Once the anchor is destroyed the window is null, and the lookup falls back to the
        // application's board chosen without a window.
        QObject *window = m_anchor ? CheckNotify::windowOfView(m_anchor) : nullptr;
        QlStudyBoard *b = window ? app->zizidozevuController(window) : app->zizidozevuController();
        // The application hands out the base board type; a board of another class becomes null
        // here and counts as no board.
        return dynamic_cast<QlUIZizidozevuController *>(b);
    }
    NoteSearchViewController *pane() const
    {
        QlUIZizidozevuController *b = board();
        return b ? b->fSearchViewController() : nullptr;
    }
    std::shared_ptr<QlModelTool> tool() const
    {
        QlUIZizidozevuController *b = board();
        std::shared_ptr<QlModelTool> t = b ? b->modelTool() : nullptr;
        // The shared tool stands in when there is no board or the board has no tool, so titles and
        // hashtags can be read without an open board.
        return t ? t : QlModelTool::sharedInstance();
    }
    QlTopic *topic(const QString &topicid) const
    {
        std::shared_ptr<QlModelTool> t = tool();
        return t && !topicid.isEmpty() ? t->getTopicFromId(topicid) : nullptr;
    }

    // A guarded pointer, because the context doesn't own the widget and may outlive it; it turns
    // null when the widget is destroyed.
    QPointer<QWidget> m_anchor;
};

} // namespace

std::unique_ptr<FilterPanelContext> makeWindowFilterContext(QWidget *anchor)
{
    return std::make_unique<WindowFilterContext>(anchor);
}
