// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SpeechManager.h"

#include "StudyTimers.h"

#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kLanguageKey = QStringLiteral("quillon_speechlancode");
// This name and the two below identify timers: together with the manager they are what StudyTimers
// schedules and cancels by.
const QString kCheckNext = QStringLiteral("delayCheckNext");
const QString kUnlock = QStringLiteral("unlockNoteSwitch");
const QString kFlip = QStringLiteral("delayFlip");
// Used twice around a review question: as the pause before reading starts, and as the pause
// between the end of the first utterance and the flip.
constexpr double kFlipDelay = 0.8;

QString withoutLineBreaks(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

QString withoutNoteLinks(QString text)
{
    static const QRegularExpression first(QStringLiteral("\\bcorvanelleapp://note/[a-zA-Z0-9\\-\\$]+\\b"));
    static const QRegularExpression second(QStringLiteral("\\bcorvanelle3app://note/[a-zA-Z0-9\\-\\$]+\\b"));
    text.remove(first);
    text.remove(second);
    return text;
}

QString nbspToSpace(QString text)
{
    return text.replace(QChar(0x00A0), QLatin1Char(' '));
}

} // namespace

QString bcp47LanguageCodeForIdentifier(const QString &identifier)
{
    // Arabic is compared whole, so "ar" maps to "ar-SA" while "ar-EG" matches nothing and ends in
    // the empty result.
    if (identifier == QLatin1String("ar"))
        return QStringLiteral("ar-SA");
    static const QList<std::pair<const char *, const char *>> table = {
        {"cs", "cs-CZ"}, {"da", "da-DK"}, {"de", "de-DE"}, {"el", "el-GR"}, {"en", "en-US"},
        {"es", "es-ES"}, {"fi", "fi-FI"}, {"fr", "fr-FR"}, {"hi", "hi-IN"}, {"hu", "hu-HU"},
        {"id", "id-ID"}, {"it", "it-IT"}, {"ja", "ja-JP"}, {"ko", "ko-KR"}, {"nl", "nl-NL"},
        {"no", "no-NO"}, {"pl", "pl-PL"}, {"pt", "pt-BR"}, {"ro", "ro-RO"}, {"ru", "ru-RU"},
        {"sk", "sk-SK"}, {"sv", "sv-SE"}, {"th", "th-TH"}, {"tr", "tr-TR"}, {"zh", "zh-CN"},
    };
    // The table is matched by prefix, so a regional identifier falls back to the listed region:
    // "en-GB" gives "en-US". An unlisted language gives an empty string, which detectLanguage()
    // does not count as a vote.
    for (const auto &[prefix, code] : table)
        if (identifier.startsWith(QLatin1String(prefix)))
            return QString::fromLatin1(code);
    return {};
}

SpeechManager::SpeechManager(std::unique_ptr<SpeechManagerContext> context,
                             std::unique_ptr<SpeechPlayer> player, QObject *parent)
    : QObject(parent)
    , m_context(std::move(context))
    , m_player(player ? std::move(player) : std::make_unique<SpeechPlayer>())
{
    m_player->setDelegate(this);
    // The window is looked up whenever the player asks, so a later change of m_sceneWindow takes
    // effect without setting the source again.
    m_player->setSceneWindowSource([this] { return m_sceneWindow.data(); });
}

SpeechManager::~SpeechManager()
{
    // The order matters. stopSpeech() still needs the player and the context; cancelAll() then
    // drops timers it does not name, such as kFlip, whose callbacks hold `this`; last, the
    // delegate is cleared so the player cannot call into a half-destroyed manager.
    stopSpeech();
    StudyTimers::shared().cancelAll(this);
    m_player->setDelegate(nullptr);
}

SpeechManager *SpeechManager::sharedInstance()
{
    static SpeechManager *manager = new SpeechManager(makeWindowSpeechContext());
    return manager;
}

QString SpeechManager::speakingTopicId() const
{
    // Answers from the first note of the list, not the one being read; empty when there is no
    // list.
    return m_notes.isEmpty() ? QString() : m_notes.first()->topicid();
}

QString SpeechManager::languageCode() const
{
    return UserDefaults::standardUserDefaults()->stringForKey(kLanguageKey);
}

void SpeechManager::setLanguageCode(const QString &code)
{
    // An empty code removes the setting, and reading then falls back to the detected language.
    if (code.isEmpty())
        UserDefaults::standardUserDefaults()->removeObjectForKey(kLanguageKey);
    else
        UserDefaults::standardUserDefaults()->setStringForKey(code, kLanguageKey);
}

QString SpeechManager::languageCodeForString(const QString &text) const
{
    return bcp47LanguageCodeForIdentifier(m_context->guessLanguage(text));
}

void SpeechManager::post(const QString &name, const QVariantMap &info)
{
    // The scene window is given as the sender, so observers that filter by object see the window
    // and not this manager.
    NotificationCenter::defaultCenter()->postNotificationName(name, m_sceneWindow.data(), info);
}

bool SpeechManager::isLibraryVideoClip(QlBookNote *note) const
{
    // materialOf() uses this to keep the highlight text of such clips, whether read directly or
    // through a link, out of the spoken text.
    return note && note->startpos().startsWith(QLatin1String("DA3DAVIV")) && m_context->hasBook(note->bookmd5());
}

// ----- Starting and stopping -----

bool SpeechManager::startSpeechNotes(const QList<QlBookNote *> &notes, QlBookNote *start)
{
    post(QStringLiteral("StopPlayVideo"));
    // Ends a previous reading, with its "SpeechStopped", before the new list is stored; called
    // later, it would clear that list.
    stopSpeech();
    m_notes = notes;
    // The loops below dereference the notes without a test, so nulls have to go here.
    m_notes.removeAll(nullptr);
    // A start note missing from the list is appended, and so becomes the last note read.
    if (start && !m_notes.contains(start))
        m_notes.append(start);
    m_listSet = true;
    m_index = 0;
    m_paused = false;
    // Besides the language, this moves m_index from 0 to the position of `start`, so it must run
    // before playSpeechNotes().
    detectLanguage(start);
    post(QStringLiteral("SpeechStarted"));
    if (!playSpeechNotes())
        stopSpeech();
    // Observing begins after the first note has been started, so the focus notifications posted
    // for it do not come back here. The flag is tested again because stopSpeech() may have run in
    // between, and then no observer may stay behind. The result is true even if nothing could be
    // read.
    if (m_listSet)
        observe();
    return true;
}

void SpeechManager::stopSpeech()
{
    m_ocrNotes.clear();
    // Posted before the list is cleared, while speakingTopicId() still has an answer. A text
    // started by playText() has no list and is not announced.
    if (m_listSet)
        post(QStringLiteral("SpeechStopped"));
    m_notes.clear();
    m_listSet = false;
    m_index = 0;
    m_paused = false;
    StudyTimers::shared().cancel(this, kCheckNext);
    StudyTimers::shared().cancel(this, kUnlock);
    // "StopWaitHUD" is posted only if delayCheckNext() has put the wait message up, which keeps
    // the two in balance.
    if (m_firingOCRWait) {
        post(QStringLiteral("StopWaitHUD"));
        m_firingOCRWait = false;
    }
    m_noteSwitchLocked = false;
    NotificationCenter::defaultCenter()->removeObserver(&m_observer);
    if (m_player->speaking()) {
        // Set before stopping, so that a finish callback caused by the stop neither advances
        // m_index nor schedules another check.
        m_canceled = true;
        m_player->stopSpeaking();
    }
}

// Each title, highlight and text comment casts one vote for its language, whatever its length, and
// the code with the most votes wins. The same pass finds the index of `start` by note id.
void SpeechManager::detectLanguage(QlBookNote *start)
{
    QString all;
    QHash<QString, int> votes;
    QStringList order; // codes in order of first vote, so ties keep it
    int total = 0;
    const auto piece = [&](const QString &text) {
        if (!all.isEmpty())
            all += QLatin1Char(' ');
        all += text;
        const QString code = languageCodeForString(nbspToSpace(text));
        // Text whose language has no code stays in `all` for the fallback guess but does not count
        // towards `total`.
        if (code.isEmpty())
            return;
        if (!votes.contains(code))
            order << code;
        ++votes[code];
        ++total;
    };
    for (int i = 0; i < m_notes.size(); ++i) {
        QlBookNote *note = m_notes.at(i);
        if (start && note->noteid() == start->noteid())
            m_index = i;
        if (!note->notetitle().isEmpty())
            piece(note->notetitle());
        if (!note->highlight_text().isEmpty())
            piece(note->highlight_text_plain());
        if (note->notes_text().isEmpty())
            continue;
        for (const QVariant &value : note->notes()) {
            const QVariantMap entry = note->transLinkNote(value.toMap());
            const QString type = entry.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("TextNote") || type == QLatin1String("HtmlNote")) {
                const QString text = withoutNoteLinks(entry.value(QStringLiteral("text")).toString());
                if (!text.trimmed().isEmpty())
                    piece(text);
            } else if (type == QLatin1String("LinkNote")) {
                if (entry.contains(QStringLiteral("q_htext")))
                    piece(entry.value(QStringLiteral("q_htext")).toString());
            }
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](const QString &a, const QString &b) { return votes.value(a) > votes.value(b); });
    // Without a single vote, the language is guessed once more from all pieces joined together.
    m_detectedLanguageCode = order.isEmpty() ? languageCodeForString(nbspToSpace(all)) : order.first();
    // English in first place yields to Chinese in second when Chinese has more than a tenth of the
    // votes. With 17 English and 3 Chinese votes the share is 0.15 and Chinese is taken; with 18
    // and 2 it is exactly 0.1 and English stays. Two entries in `order` mean at least two votes,
    // so `total` is not zero.
    if (order.size() >= 2 && double(votes.value(order.at(1))) / total > 0.1
        && order.at(0).startsWith(QLatin1String("en")) && order.at(1).startsWith(QLatin1String("zh")))
        m_detectedLanguageCode = order.at(1);
}

// ----- Reading -----

bool SpeechManager::playSpeechNotes()
{
    if (!m_listSet)
        return false;
    // Notes with nothing to read are passed over, and m_index follows each attempt. The size is
    // read again on every round because a focus notification can end the reading and empty the
    // list.
    for (int i = m_index; i < m_notes.size(); ++i)
        if (playSpeechOfNoteIndex(i))
            return true;
    return false;
}

SpeechManager::Material SpeechManager::materialOf(QlBookNote *note) const
{
    // Collects what is spoken for one note. A flashcard is read together with the note it was made
    // from, and `taken` keeps text found in both from being spoken twice.
    Material m;
    QList<QlBookNote *> group{note};
    if (note->flashcard())
        if (QlBookNote *source = m_context->noteFromId(note, note->evernoteid()))
            group << source;
    QSet<QString> taken;
    // `piece` is the text as stored and serves for comparison; `spoken` may have lost its line
    // breaks. Comparing the spoken form instead would miss duplicates.
    const auto add = [&](const QString &piece, const QString &spoken) {
        if (!m.text.isEmpty())
            m.text += QLatin1Char('\n');
        m.text += spoken;
        taken.insert(piece);
    };
    m.audioList = note->getAudioLst();
    m.audioHolder = note;
    for (QlBookNote *n : group) {
        // The note's own recordings come first; the source note's are used only when it has none.
        // The holder always changes along with the list, so the two belong together.
        if (m.audioList.isEmpty()) {
            m.audioList = n->getAudioLst();
            m.audioHolder = n;
        }
        // When both notes of the group have video, the later one, the source note, is kept.
        if (n->hasVideo())
            m.videoNote = n;
        const QString title = n->notetitle();
        if (!title.isEmpty() && !taken.contains(title))
            add(title, title);
        if (!n->highlight_text().isEmpty() && !isLibraryVideoClip(n)) {
            const QString plain = n->highlight_text_plain();
            if (!taken.contains(plain))
                add(plain, withoutLineBreaks(plain));
        }
        if (n->notes_text().isEmpty())
            continue;
        for (const QVariant &value : n->notes()) {
            const QVariantMap entry = n->transLinkNote(value.toMap(), true);
            const QString type = entry.value(QStringLiteral("type")).toString();
            if ((type == QLatin1String("HtmlNote") || type == QLatin1String("TextNote"))
                && entry.contains(QStringLiteral("text"))) {
                const QString text = entry.value(QStringLiteral("text")).toString();
                if (!text.isEmpty() && !taken.contains(text))
                    add(text, text);
            } else if (type == QLatin1String("LinkNote")) {
                QlBookNote *linked = m_context->noteFromId(n, entry.value(QStringLiteral("noteid")).toString());
                if (linked && isLibraryVideoClip(linked))
                    continue;
                const QString q = entry.value(QStringLiteral("q_htext")).toString();
                if (q.isEmpty())
                    continue;
                const QString plain = QlNoteMarkup::highlightTextPlain(q);
                if (!taken.contains(plain))
                    add(plain, withoutLineBreaks(plain));
            }
        }
        // Done after the pieces are added, so `taken` still holds the unconverted text that the
        // next note of the group is compared with.
        m.text.replace(QStringLiteral("<br/>"), QStringLiteral("\n"));
    }
    return m;
}

// True means that reading has started or is waiting for OCR at this index; false tells
// playSpeechNotes() to try the next note.
bool SpeechManager::playSpeechOfNoteIndex(int i)
{
    if (i < 0 || i >= m_notes.size())
        return false;
    m_index = i;
    QlBookNote *note = m_notes.at(i);
    // Without a network the OCR step is skipped and the note is read with the text it already has.
    if (m_context->networkReachable()) {
        QList<QlBookNote *> group{note};
        if (note->flashcard())
            if (QlBookNote *source = m_context->noteFromId(note, note->evernoteid()))
                group << source;
        for (QlBookNote *n : group) {
            // m_ocrNotes limits the request to one per note and reading; otherwise a note that
            // still requires OCR afterwards would be requested again on each return here.
            if (n->requireOCRForAllSub() && !m_ocrNotes.contains(n->noteid())) {
                post(QStringLiteral("OCRForNote"), {{QStringLiteral("note"), QVariant::fromValue(n)},
                                                    {QStringLiteral("noToggleTextFirst"), true},
                                                    {QStringLiteral("silent"), true}});
                m_ocrNotes.insert(n->noteid());
            }
        }
        // m_index stays on this note while delayCheckNext() polls, and the note is tried again
        // once the count is zero. Returning false would skip it.
        if (m_context->ocringCount(m_sceneWindow) > 0) {
            StudyTimers::shared().perform(this, kCheckNext, 0.1, [this] { delayCheckNext(); });
            return true;
        }
    }
    // While lockNoteSwitch() holds, reading goes on but the views are not moved to the note.
    if (!m_noteSwitchLocked) {
        post(QStringLiteral("ActiveDigestNote"),
             {{QStringLiteral("noteid"), note->noteid()}, {QStringLiteral("topicid"), note->topicid()}});
        post(QStringLiteral("FocusNoteInDigestView"), {{QStringLiteral("note"), QVariant::fromValue(note)}});
    }
    // A focus notification may have ended the reading.
    if (!m_listSet)
        return false;
    m_context->dismissPopupMenu();
    const Material m = materialOf(note);
    // A note with video and no text still counts as playable.
    if (m.text.isEmpty() && !m.videoNote)
        return false;
    // Clears the mark left by an earlier stop; otherwise the end of this note would be ignored and
    // the reading would not move on.
    m_canceled = false;
    m_utteranceIndex = 0;
    const double firstDelay = m_context->reviewQuestionShowing(m_sceneWindow) ? kFlipDelay : 0.1;
    const QString fixed = languageCode();
    const QString language = fixed.isEmpty() ? m_detectedLanguageCode : fixed;
    // A video takes the place of recordings: the audio list is then passed empty and the video
    // note becomes the holder. A language set by the user takes precedence over the detected one.
    m_player->startSpeaking(m.text, language, m.videoNote ? QStringList() : m.audioList,
                            m.videoNote ? m.videoNote : m.audioHolder, 0.1, firstDelay);
    return true;
}

void SpeechManager::speechSynthesizerDidFinishUtterance(const QString &)
{
    // The old value is tested, so only the end of the first utterance can flip the card; later
    // ones leave it alone.
    const int before = m_utteranceIndex++;
    if (before == 0 && m_context->reviewQuestionShowing(m_sceneWindow))
        StudyTimers::shared().perform(this, kFlip, kFlipDelay, [this] { post(QStringLiteral("FlipFlashcard")); });
}

void SpeechManager::speechSynthesizerDidFinishSpeaking(SpeechPlayer *)
{
    // After a cancelled utterance the next step is already settled: changeSpeechIndex() has chosen
    // an index, or stopSpeech() has ended the list. Advancing here would skip a note.
    if (m_canceled)
        return;
    ++m_index;
    // The next note starts from a timer, not from inside the player's callback. After playText()
    // there is no list, and delayCheckNext() returns at once.
    StudyTimers::shared().perform(this, kCheckNext, 0.1, [this] { delayCheckNext(); });
}

void SpeechManager::delayCheckNext()
{
    if (!m_listSet)
        return;
    StudyTimers &timers = StudyTimers::shared();
    if (m_context->ocringCount(m_sceneWindow) > 0) {
        // The check repeats every 0.1 s while OCR runs; the flag makes the wait message appear
        // once and not on every round.
        if (!m_firingOCRWait) {
            m_firingOCRWait = true;
            post(QStringLiteral("WaitHUD"),
                 {{QStringLiteral("view"), QVariant::fromValue(m_context->studyBoardView(m_sceneWindow))},
                  {QStringLiteral("text"), tr("Waiting OCR images...")}});
        }
        timers.perform(this, kCheckNext, 0.1, [this] { delayCheckNext(); });
        return;
    }
    if (m_firingOCRWait) {
        post(QStringLiteral("StopWaitHUD"));
        m_firingOCRWait = false;
    }
    // A pause between two notes is held here: polling continues without starting the next note
    // until m_paused is cleared.
    if (m_paused) {
        timers.perform(this, kCheckNext, 0.1, [this] { delayCheckNext(); });
        return;
    }
    // Nothing readable is left from m_index on, so the reading ends here, including its
    // "SpeechStopped".
    if (!playSpeechNotes())
        stopSpeech();
}

// ----- Moving, pausing, one text -----

void SpeechManager::prevSpeech()
{
    if (canPrev())
        changeSpeechIndex(m_notes.at(m_index - 1)->noteid());
}

void SpeechManager::nextSpeech()
{
    if (canNext())
        changeSpeechIndex(m_notes.at(m_index + 1)->noteid());
}

void SpeechManager::changeSpeechIndex(const QString &noteid)
{
    if (!m_listSet || m_notes.isEmpty())
        return;
    QString id = noteid;
    // A note inside a group is replaced by its group's container, as the list is searched for that
    // one. If the container cannot be found, the note's own id is used.
    if (QlBookNote *found = m_context->noteFromId(m_notes.first(), noteid)) {
        const QString group = found->groupnoteid();
        if (!group.isEmpty())
            if (QlBookNote *container = m_context->noteFromId(m_notes.first(), group))
                id = container->noteid();
    }
    int index = -1;
    for (int i = 0; i < m_notes.size(); ++i)
        if (m_notes.at(i)->noteid() == id) {
            index = i;
            break;
        }
    // A note outside the list leaves the reading as it is, so focusing other notes does not
    // disturb it.
    if (index < 0)
        return;
    // Only a different note interrupts the player; focusing the note already being read must not
    // restart it. The stop is marked as cancelled first, and the 0.4 s timer then starts from the
    // index stored below.
    if (m_player->speaking() && index != m_index) {
        m_canceled = true;
        m_player->stopSpeaking();
        StudyTimers::shared().perform(this, kCheckNext, 0.4, [this] { delayCheckNext(); });
    }
    // If the player is silent, only the index moves, and the next check reads from there.
    m_index = index;
}

void SpeechManager::observe()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    // All three observers are registered under &m_observer, so the single removeObserver() call in
    // stopSpeech() takes them off together.
    center->addObserver(&m_observer, QStringLiteral("ChangeSpeechNote"), nullptr, [this](const Notification &n) {
        if (n.object == this)
            return;
        if (QlBookNote *note = m_context->noteFromValue(n.userInfo.value(QStringLiteral("note"))))
            changeSpeechIndex(note->noteid());
    });
    center->addObserver(&m_observer, QStringLiteral("ActiveDigestNote"), nullptr,
                        [this](const Notification &n) { onFocusNotification(n, false); });
    center->addObserver(&m_observer, QStringLiteral("FocusNoteInDigestView"), nullptr,
                        [this](const Notification &n) { onFocusNotification(n, true); });
}

void SpeechManager::onFocusNotification(const Notification &n, bool byNoteObject)
{
    if (n.object == this || n.userInfo.value(QStringLiteral("forward")).toBool())
        return;
    // The two notifications name the note differently: "FocusNoteInDigestView" carries the note
    // itself, "ActiveDigestNote" only its id.
    if (byNoteObject) {
        if (QlBookNote *note = m_context->noteFromValue(n.userInfo.value(QStringLiteral("note"))))
            changeSpeechIndex(note->noteid());
    } else {
        changeSpeechIndex(n.userInfo.value(QStringLiteral("noteid")).toString());
    }
}

void SpeechManager::pauseSpeech()
{
    if (!m_player->paused())
        m_player->pauseSpeaking();
    // Set even if the player is between two notes, because delayCheckNext() looks at this flag and
    // not at the player.
    m_paused = true;
}

void SpeechManager::continueSpeech()
{
    // For a pause between notes this is enough, as delayCheckNext() is still polling and sees the
    // change within about 0.1 s.
    m_paused = false;
    if (m_player->paused())
        m_player->continueSpeaking();
}

void SpeechManager::lockNoteSwitch(double seconds)
{
    m_noteSwitchLocked = true;
    // stopSpeech() cancels this timer and lifts the lock itself, so a lock does not carry over
    // into the next reading.
    StudyTimers::shared().perform(this, kUnlock, seconds, [this] { unlockNoteSwitch(); });
}

bool SpeechManager::playText(const QString &text, const QString &languageText)
{
    // A list is ended in full, with its notification and observers; the check after it covers a
    // single text that is still being spoken without a list.
    if (m_listSet)
        stopSpeech();
    if (m_player->speaking())
        m_player->stopSpeaking();
    // The language is guessed from `languageText`, which may differ from the text spoken, and is
    // used only when no language is set.
    m_detectedLanguageCode = languageCodeForString(languageText);
    const QString fixed = languageCode();
    m_player->startSpeaking(text, fixed.isEmpty() ? m_detectedLanguageCode : fixed, QStringList(),
                            nullptr, 0.1, 0);
    return true;
}
