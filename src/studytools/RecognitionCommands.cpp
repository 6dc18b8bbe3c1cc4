// SPDX-License-Identifier: AGPL-3.0-or-later
// Text recognition on the board: the per-document, per-notebook and per-user settings, the
// "OCRForNote" requests and the replay of parked ones, and the settings panel.
#include "RecognitionCommands.h"

#include "ImageRecognition.h"
#include "NoteRecognition.h"
#include "RecognitionPanel.h"
#include "StudyCommands.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <board/BoardPanes.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlTopic.h>
#include <ocr/RecognitionLanguages.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/UserDefaults.h>
#include <reader/BookViewController.h>
#include <reader/ReaderServices.h>
#include <cards/NoteCardHost.h>
#include <ocr/TextRecognitionSetup.h>
#include <ocr/TesseractRecognizer.h>
#include <ocr/RecognizerContainer.h>
#include <pageview/PageViewHosts.h>

#include <QCoreApplication>

// Connects the board's commands to text recognition and keeps its settings. Each StudyCommands
// holds one BoardRecognition, whose two parts recognise pictures and serve note requests; an idle
// hook lets the first wake the second. installTextRecognition hands the reader, the cards and the
// page views functions that find their recogniser when called. The setting commands share one
// pattern: read the map of per-document entries from the defaults, change the entry, write it
// back, copy it to the board and post "SyncOCRPro". Automatic recognition differs, as it belongs
// to the notebook.
struct BoardRecognition::Parts
{
    explicit Parts(StudyCommands &c) : images(c), notes(c, images) {}
    // Has to stay declared before notes, which is built with a reference to it. Members are
    // destroyed in reverse order, so notes is also gone before the object it refers to.
    ImageRecognition images;
    NoteRecognition notes;
};

BoardRecognition::BoardRecognition(StudyCommands &commands) : m_parts(new Parts(commands))
{
    // The hook keeps a plain pointer. That holds because both objects live in the same
    // heap-allocated Parts and end together.
    NoteRecognition *notes = &m_parts->notes;
    // Parked requests go on once the recogniser is idle again.
    m_parts->images.setIdleHook([notes] { notes->clearDelayOCR(); });
}

BoardRecognition::~BoardRecognition()
{
    // Frees both recognisers, so references handed out by images() and notes() end with this
    // object.
    delete m_parts;
}

ImageRecognition &BoardRecognition::images()
{
    return m_parts->images;
}

NoteRecognition &BoardRecognition::notes()
{
    return m_parts->notes;
}

BoardRecognition *boardRecognition(QObject *window)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return nullptr;
    // With a window the board of that window is taken; with null the app picks the board. A
    // missing board or commands of another class ends in a null result, which callers have to
    // check.
    auto *board = dynamic_cast<QlUIZizidozevuController *>(window ? app->zizidozevuController(window)
                                                                  : app->zizidozevuController());
    auto *commands = board ? dynamic_cast<StudyCommands *>(&board->studyCommands()) : nullptr;
    // The same per-window object that the "OCRForNote:" and "clearDelayOCR" commands use, so
    // requests from both ways meet in one queue.
    return commands ? &commands->state<BoardRecognition>() : nullptr;
}

void installTextRecognition()
{
    TextRecognitionSetup::install();
    // A picture's text for the reader's and the cards' commands: quietly, in the default language.
    auto recognize = [](const QImage &picture, std::function<void(const QString &)> done) {
        // Looked up at each call and not captured, so the closure can outlive any window and works
        // with the board of the moment.
        BoardRecognition *recognition = boardRecognition();
        if (!recognition) {
            // The callback is answered with an empty text even when there is no board, so a caller
            // waiting for it is not left hanging.
            if (done)
                done(QString());
            return;
        }
        // The callback is captured by value because the result may arrive after this function has
        // returned. A result without "string" gives an empty text.
        recognition->images().OCRForHash(QString(), true, QString(), picture,
                                         [done](const QVariantMap &result) {
                                             if (done)
                                                 done(result.value(QStringLiteral("string")).toString());
                                         });
    };
    ReaderHosts::shared().recognizeText = recognize;
    NoteCardHost::textRecognizer() = recognize;
    // Scanned pages are read on the device only: a page never leaves the machine unasked.
    PageViewHosts::shared().recognizePage = [](const QImage &picture, const QString &language,
                                               const std::function<void(double)> &progress) {
        // Progress has just two marks, 0.05 at the start and 1 at the end. The recognition between
        // them runs in the calling thread and blocks it until the lines are there.
        if (progress)
            progress(0.05);
        const QVariantList lines =
            RecognizerContainer::sharedInstance().localEngines().recognizePageText(picture, language);
        if (progress)
            progress(1);
        return lines;
    };
}

namespace recognitioncmd {

using B = QlUIZizidozevuController;
using Call = const StudyCommandCall &;
// Names one map in the defaults: the key is a document's md5, the value an entry with "mode",
// "force" and "lan". Each of the three may be missing, and readers have to supply a fallback.
const QString kMapKey = QStringLiteral("quillon_ocrpromap");

QString text(const char *key)
{
    return QCoreApplication::translate("StudyCommands", key);
}

UserDefaults *defaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    // Null when there is no app delegate; the setters below then start from an empty map and skip
    // the write.
    return app ? app->defaults() : nullptr;
}

QString defaultLan()
{
    return RecognitionLanguages::defaultLan(defaults(), RecognitionLanguages::systemLanguage());
}

QString currentMd5(B &b)
{
    BoardDocumentPane *pane = b.documentPane();
    // An empty string means no current document, and the per-document setters return on it before
    // touching the map.
    return pane ? pane->currentBookMd5() : QString();
}

QRectF inWindow(QWidget *view)
{
    if (!view || !view->window())
        return {};
    return QRectF(view->rect().translated(view->mapTo(view->window(), QPoint())));
}

// Writes the map to the defaults and the board's copy, then tells the other windows.
void storeMap(StudyCommands &c, const QVariantMap &map, const QString &md5)
{
    // Used where the entry is merely filled in. The toggles write out the same three steps
    // themselves because they have work of their own to do between them.
    if (UserDefaults *d = defaults())
        d->setObjectForKey(map, kMapKey);
    c.board().setProOCRMd5Map(map);
    c.post(QStringLiteral("SyncOCRPro"), {{QStringLiteral("bookmd5"), md5}});
}

void refreshViewsOf(StudyCommands &c, const QString &md5)
{
    auto *pane = qobject_cast<QlUIDetailViewController *>(c.board().detailController());
    if (!pane)
        return;
    for (BookViewController *view : pane->bookViewControllers()) {
        // Several readers may be open; those showing another document keep their pages and caches.
        if (!view || view->currentBookMd5() != md5)
            continue;
        // The text cache is cleared before the pages are refreshed, since a refresh in front of it
        // could pick up text recognised under the old settings. Without an engine object the
        // refresh still happens.
        if (std::shared_ptr<PdfObjCAPI> api = pane->pdfApiFromMd5(md5, view->currTopicId(), false))
            api->clearSelectTextCache();
        view->refreshPages();
    }
}

void toggleForce(StudyCommands &c)
{
    B &b = c.board();
    const QString md5 = currentMd5(b);
    if (md5.isEmpty())
        return;
    UserDefaults *d = defaults();
    QVariantMap map = d ? d->dictionaryForKey(kMapKey) : QVariantMap();
    QVariantMap entry = map.value(md5).toMap();
    // A document without an entry counts as not forced, so its first toggle stores true.
    const bool was = entry.contains(QStringLiteral("force")) ? entry.value(QStringLiteral("force")).toBool() : false;
    entry.insert(QStringLiteral("force"), !was);
    map.insert(md5, entry);
    if (d)
        d->setObjectForKey(map, kMapKey);
    b.setProOCRMd5Map(map);
    // The notice explains the forced mode, so it appears only when that goes on.
    if (!was)
        c.post(QStringLiteral("ShowHUD"),
               {{QStringLiteral("message"), text("ForceOCRPrompt")},
                {QStringLiteral("frame"), inWindow(b.detailController() ? b.detailController()->view() : b.view())},
                {QStringLiteral("duration"), 2.5}});
    c.post(QStringLiteral("SyncOCRPro"), {{QStringLiteral("bookmd5"), md5}});
}

void toggleAuto(StudyCommands &c)
{
    B &b = c.board();
    const bool on = !b.autoOCRMode();
    // The board changes at once, even without a current notebook; the code below keeps the choice
    // in the notebook's options when there is one.
    b.setAutoOCRMode(on);
    c.post(QStringLiteral("ShowHUD"),
           {{QStringLiteral("message"), text(on ? "AutoOCROn" : "AutoOCROff")},
            {QStringLiteral("detail"), on ? text("AutoOCROnDetail") : QString()},
            {QStringLiteral("frame"), inWindow(b.view())},
            {QStringLiteral("duration"), 2.5}});
    std::shared_ptr<QlModelTool> tool = b.modelTool();
    QlTopic *topic = tool && !b.currTopic().isEmpty() ? tool->getTopicFromId(b.currTopic()) : nullptr;
    if (!topic)
        return;
    // Works on a copy, so setOptions must run before the notebook is marked dirty and saved, or
    // the change would be lost.
    QVariantMap options = topic->options();
    options.insert(QStringLiteral("autoOCRMode"), on);
    topic->setOptions(options);
    tool->setTopicDirty(topic->topicid());
    tool->savedb();
}

void toggleLanguage(StudyCommands &c, const QVariant &menuIndex)
{
    B &b = c.board();
    const QString md5 = currentMd5(b);
    // The index must arrive as a number: text is refused even if it would convert, and a missing
    // parameter fails the conversion test.
    if (md5.isEmpty() || !menuIndex.canConvert<int>() || menuIndex.typeId() == QMetaType::QString)
        return;
    const int index = menuIndex.toInt();
    UserDefaults *d = defaults();
    QVariantMap map = d ? d->dictionaryForKey(kMapKey) : QVariantMap();
    QVariantMap entry = map.value(md5).toMap();
    // An entry without a language stands for the default language, so picking that one in the menu
    // counts as no change.
    const QString current = entry.value(QStringLiteral("lan")).toString().isEmpty()
                                ? defaultLan()
                                : entry.value(QStringLiteral("lan")).toString();
    // Picking the language already in use stops here, which spares the cached pages and a needless
    // refresh.
    if (RecognitionLanguages::menuIndexForCode(current) == index)
        return;
    const QString code = RecognitionLanguages::codeForMenuIndex(index);
    // An index without a code leaves the stored language alone, though the rest of the function
    // still runs.
    if (!code.isEmpty())
        entry.insert(QStringLiteral("lan"), code);
    const QString lan = entry.value(QStringLiteral("lan")).toString();
    // The question comes up only if the document's language differs from the default, as there
    // would be nothing to decide otherwise.
    if (!lan.isEmpty() && lan != defaultLan()) {
        AppDelegate *app = AppDelegate::sharedInstance();
        if (app && app->prompts()) {
            AlertRequest ask;
            ask.message = text("OCR Lan Set Default");
            ask.buttons = {text("YesButton"), text("NoButton")};
            // The question runs later from the event queue, and the board may be gone by then; the
            // guarded pointer lets the queued call notice that and stop.
            QPointer<B> board(&b);
            // Asked after this change is stored; the answer only sets the default.
            QMetaObject::invokeMethod(
                &b,
                [board, ask, lan] {
                    AppDelegate *app = AppDelegate::sharedInstance();
                    if (!board || !app || !app->prompts())
                        return;
                    // 0 is the first button in the list above, the yes answer. Any other result
                    // leaves the default as it is.
                    if (app->prompts()->runAlert(ask) == 0) {
                        if (UserDefaults *d = app->defaults())
                            d->setObjectForKey(lan, QStringLiteral("quillon_defaultocrlan"));
                        board->dismissPopover();
                    }
                },
                Qt::QueuedConnection);
        }
    }
    map.insert(md5, entry);
    if (d)
        d->setObjectForKey(map, kMapKey);
    b.setProOCRMd5Map(map);
    // Pages cached in the old language are removed before the views refresh, so that they are read
    // again and not served from the cache.
    RecognitionLanguages::removeCachedPages(AppFolders::cacheFolder(), md5, QStringLiteral("1"));
    refreshViewsOf(c, md5);
    c.post(QStringLiteral("SyncOCRPro"), {{QStringLiteral("bookmd5"), md5}});
}

void toggleMode(StudyCommands &c, const QVariant &row)
{
    B &b = c.board();
    const QString md5 = currentMd5(b);
    if (md5.isEmpty())
        return;
    UserDefaults *d = defaults();
    QVariantMap map = d ? d->dictionaryForKey(kMapKey) : QVariantMap();
    QVariantMap entry = map.value(md5).toMap();
    // Menu rows count from 1 and modes from 0: row 1 stores mode 0 and row 3 stores mode 2.
    // Without a usable row the stored mode stays.
    if (row.isValid() && row.typeId() != QMetaType::QString && row.canConvert<int>())
        entry.insert(QStringLiteral("mode"), row.toInt() - 1);
    map.insert(md5, entry);
    if (d)
        d->setObjectForKey(map, kMapKey);
    b.setProOCRMd5Map(map);
    refreshViewsOf(c, md5);
    c.post(QStringLiteral("SyncOCRPro"), {{QStringLiteral("bookmd5"), md5}});
}

void saveCurrentOCRSetting(StudyCommands &c, const QString &md5)
{
    if (md5.isEmpty())
        return;
    UserDefaults *d = defaults();
    QVariantMap map = d ? d->dictionaryForKey(kMapKey) : QVariantMap();
    QVariantMap entry = map.value(md5).toMap();
    bool changed = false;
    // Adds a value only where the key is missing, so a choice the user has made is not
    // overwritten. An entry holding just "force" as true gains "mode" 0 and a language and keeps
    // its true.
    auto fill = [&](const QString &key, const QVariant &value) {
        if (!entry.contains(key)) {
            entry.insert(key, value);
            changed = true;
        }
    };
    fill(QStringLiteral("mode"), 0);
    fill(QStringLiteral("force"), false);
    // Writes today's default into the entry, so a later change of the default no longer affects
    // this document.
    fill(QStringLiteral("lan"), defaultLan());
    // A complete entry causes neither a write nor a message, so repeated calls for the same
    // document cost other windows nothing.
    if (!changed)
        return;
    map.insert(md5, entry);
    storeMap(c, map, md5);
}

void showSettingsPanel(StudyCommands &c)
{
    B &b = c.board();
    // The open popover goes first, so that the panel does not come up behind or beside it.
    b.dismissPopover();
    RecognitionPanel::present(c);
}

} // namespace recognitioncmd

void addRecognitionCommands(StudyCommandTable &table)
{
    using namespace recognitioncmd;
    // The test asks for the same md5 the handler needs, so the command is unavailable when it
    // would do nothing.
    table.add(QStringLiteral("forceocr:"), [](StudyCommands &c, Call) { toggleForce(c); },
              [](const StudyCommands &c) { return !currentMd5(c.board()).isEmpty(); });
    table.add(QStringLiteral("autoocr:"), [](StudyCommands &c, Call) { toggleAuto(c); });
    table.add(QStringLiteral("toggleOCRLan:"), [](StudyCommands &c, Call call) {
        toggleLanguage(c, call.info.value(QStringLiteral("param")));
    });
    table.add(QStringLiteral("toggleOCRPro:"), [](StudyCommands &c, Call call) {
        toggleMode(c, call.info.value(QStringLiteral("param")));
    });
    // Takes the document from the call and not from the pane, so an entry can be completed for one
    // that is not on screen.
    table.add(QStringLiteral("saveCurrentOCRSetting:"), [](StudyCommands &c, Call call) {
        saveCurrentOCRSetting(c, call.info.value(QStringLiteral("bookmd5")).toString());
    });
    table.add(QStringLiteral("ocrProSettingRange:"), [](StudyCommands &, Call) {});
    table.add(QStringLiteral("ocrSetting:"), [](StudyCommands &c, Call) { showSettingsPanel(c); });
    // The whole user info is passed through; the notes part picks out what it needs.
    table.add(QStringLiteral("OCRForNote:"), [](StudyCommands &c, Call call) {
        c.state<BoardRecognition>().notes().OCRForNote(call.info);
    });
    table.add(QStringLiteral("clearDelayOCR"),
              [](StudyCommands &c, Call) { c.state<BoardRecognition>().notes().clearDelayOCR(); });
}
