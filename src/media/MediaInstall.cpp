// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MediaInstall.h"
#include "AudioControlView.h"
#include "MediaBackend.h"
#include "OnlineVideoPreferences.h"
#include "QlAudioPlayer.h"
#include "VideoPlayerView.h"

#include <app/AppDelegate.h>
#include <app/QlPanes.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/media/NoteAudioBar.h>
#include <platform/media/SpeechService.h>

namespace media {

namespace {

// The document pane of the active window replays what was drawn while recording.
class ActiveDocumentPane final : public ActionListPlayer
{
public:
    void playActionList(const QVariantList &actions, double timestamp) override
    {
        if (QlDocumentPane *pane = pane_())
            pane->playActionList(actions, timestamp);
    }
    void pauseActionList() override
    {
        if (QlDocumentPane *pane = pane_())
            pane->pauseActionList();
    }
    void stopActionList() override
    {
        if (QlDocumentPane *pane = pane_())
            pane->stopActionList();
    }

private:
    // The pane is looked up anew on each call, so replay follows whichever window is active at
    // that moment. Without an application delegate, or with no reader pane open, this gives null
    // and the three callers do nothing.
    static QlDocumentPane *pane_()
    {
        AppDelegate *app = AppDelegate::sharedInstance();
        return app ? app->readerViewController(nullptr) : nullptr;
    }
};

} // namespace

void installMediaPlayers()
{
    // Pinned first: the back end has to be chosen before the audio player below, or any clip
    // player, can touch Qt Multimedia.
    pinMediaBackend();
    // Static because the shared audio player keeps only its address, and that must stay valid
    // after this function returns.
    static ActiveDocumentPane pane;
    QlAudioPlayer *audio = QlAudioPlayer::sharedInstance();
    audio->setActionListPlayer(&pane);
    // The note is looked up when the comments are asked for, not at start-up; with no model tool
    // or an unknown id the list is empty.
    audio->setNoteComments([](const QString &noteid) {
        std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        QlBookNote *note = tool ? tool->getNoteFromId(noteid) : nullptr;
        return note ? note->comments() : QVariantList();
    });
    ClipVideoPlayer::installFactory([](bool online, QWidget *parent) -> ClipVideoPlayer * {
        if (online)
            return OnlinePlayers::create(parent);
        return new VideoPlayerView(parent);
    });
    // A new bar for each request, owned through the parent handed in. It asks the speech service
    // for its state at the time of the call.
    NoteAudioBar::installFactory([](const QString &hash, const NotePlayer::MediaLoader &load,
                                    QWidget *parent) -> QWidget * {
        auto *bar = new AudioControlView(parent);
        bar->setAudioHash(hash, load);
        bar->setSpeaking([] { return SpeechService::shared().speaking(); });
        return bar;
    });
    OnlineVideoPreferences::install();
}

} // namespace media
