// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TextLinks.h"
#include <platform/foundation/Modules.h>
#include <platform/foundation/ProviderSlot.h>

#include "StudyCommands.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <board/QlUIZizidozevuController.h>
#include <cards/NoteCardHost.h>
#include <db/QlModelTool.h>
#include <mindmap/MapEnvironment.h>
#include <model/QlBookNote.h>
#include <outline/OutlineHost.h>
#include <pageview/PDFPageView.h>
#include <pageview/PageNoteHosts.h>
#include <platform/text/TextAttributes.h>
#include <platform/ui/ViewController.h>
#include <search/CVDictionaryTool.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>

namespace textlinks {

namespace {

// Finds the hot words of a text, colours them, and decides what a click on one opens.
// processHotwords searches a dictionary and hands the records to markHotwords, which returns a
// coloured copy together with the records. installTextLinkHosts hooks this into outline rows,
// cards and mind maps, and gives page views a finder that returns bare records; each host is first
// resolved to a board, whose dictionary and title index map feed the search. Two function-local
// statics are shared: the view maker behind makeHotWordView, and the list filled by rememberBoard
// that boardOfWindow falls back on when the shell returns no board.
const QString kEnable = QStringLiteral("enableTextLinks");
const QString kSelf = QStringLiteral("selfDictionary");

// A value that is no map, or a map without these keys, becomes {-1, 0}, which markHotwords skips.
TextRange rangeOf(const QVariant &value)
{
    const QVariantMap m = value.toMap();
    return {m.value(QStringLiteral("location"), -1).toInt(), m.value(QStringLiteral("length")).toInt()};
}

// Returned by reference, so the setter, the slot check and makeHotWordView all work on one maker.
// It is constructed on first use, which keeps it independent of static initialisation order.
HotWordViewMaker &viewMaker()
{
    static HotWordViewMaker maker;
    return maker;
}

} // namespace

QVariantMap toggledOptions(const QVariantMap &options)
{
    QVariantMap out = options;
    // A missing key reads as false, so the first toggle of a notebook without the option switches
    // links on.
    const bool on = !options.value(kEnable).toBool();
    out.insert(kEnable, on);
    if (on) {
        const QVariant self = options.value(kSelf);
        // "dictNotesInfo" counts as a source by its mere presence, while "dicTopics" must hold at
        // least one entry.
        const bool noOtherSource = !options.contains(QStringLiteral("dictNotesInfo"))
                                   && options.value(QStringLiteral("dicTopics")).toList().isEmpty();
        // isValid() tells a stored false from an absent key, which stays absent. Example:
        // {selfDictionary: false} becomes {enableTextLinks: true, selfDictionary: true}; with one
        // entry in "dicTopics" as well, selfDictionary stays false.
        if (self.isValid() && !self.toBool() && noOtherSource)
            out.insert(kSelf, true);
    }
    return out;
}

LinkColours LinkColours::current()
{
    // Initialised by position, so the order must follow the fields of LinkColours; two swapped
    // colours would still compile. The theme is asked at each call, but text marked earlier keeps
    // the colours it was given.
    return {AppDelegate::themeColor(QlTheme::Role::MaskStroke),
            AppDelegate::themeColor(QlTheme::Role::URLLink),
            {AppDelegate::themeColor(QlTheme::Role::TitleLink0),
             AppDelegate::themeColor(QlTheme::Role::TitleLink1),
             AppDelegate::themeColor(QlTheme::Role::TitleLink2),
             AppDelegate::themeColor(QlTheme::Role::TitleLink3)}};
}

int titleColourSlot(int index)
{
    // markHotwords indexes a four-element array with the result, without a further check. So 3
    // stays 3, while 4 and -1 both become 0.
    return index >= 0 && index <= 3 ? index : 0;
}

QVariantMap markHotwords(const AttributedString &text, const QVariantList &records,
                         const QVariantMap &titleIndexMap, const LinkColours &colours)
{
    if (records.isEmpty())
        return {};
    // Only attributes are added to this copy, never characters, so the ranges of later records
    // stay valid while earlier ones are being marked.
    AttributedString marked = text;
    const int thick = LineStyle::Thick;
    for (const QVariant &v : records) {
        const QVariantMap record = v.toMap();
        const TextRange r = rangeOf(record.value(QStringLiteral("range")));
        // A range must lie wholly inside the text: with 10 characters, location 7 and length 3 is
        // marked, location 8 and length 3 is skipped.
        if (r.location < 0 || r.length <= 0 || r.end() > marked.length())
            continue;
        // 1 is a hashtag, 2 a web address and 3 a note title. A record without "hotWord" reads as
        // 0 and is left unmarked.
        switch (record.value(QStringLiteral("hotWord")).toInt()) {
        case 1:
            marked.addAttributes({{TextAttribute::ForegroundColor, colours.hashtag},
                                  {TextAttribute::BackgroundColor, QColor(Qt::transparent)}},
                                 r);
            break;
        case 2:
            marked.addAttributes({{TextAttribute::ForegroundColor, colours.webAddress},
                                  {TextAttribute::UnderlineColor, colours.webAddress},
                                  {TextAttribute::UnderlineStyle, thick}},
                                 r);
            break;
        case 3: {
            // The title map is looked up with the lower-cased word as it stands in the text. A
            // word the map lacks reads as index 0 and takes the first title colour.
            const QString word = text.string().mid(r.location, r.length).toLower();
            const QColor c = colours.titles[size_t(titleColourSlot(titleIndexMap.value(word).toInt()))];
            marked.addAttributes({{TextAttribute::ForegroundColor, c},
                                  {TextAttribute::UnderlineColor, c},
                                  {TextAttribute::UnderlineStyle, thick}},
                                 r);
            break;
        }
        default:
            break;
        }
    }
    // The records go back unfiltered, so the list can include ones that were skipped above and
    // have no colour in the text.
    return {{QStringLiteral("attributeString"), QVariant::fromValue(marked)},
            {QStringLiteral("rangeList"), records}};
}

QVariantMap processHotwords(const HotwordDictionary *dictionary, const AttributedString &text,
                            bool enableHashtag, const QVariantMap &titleIndexMap,
                            const LinkColours &colours)
{
    if (!dictionary)
        return {};
    const auto found =
        CVDictionaryTool::determineHotwordsOfText(text.string(), dictionary, enableHashtag);
    // No result and an empty result both end as an empty map, so callers need only test isEmpty().
    if (!found || found->isEmpty())
        return {};
    QVariantList records;
    records.reserve(found->size());
    for (const HotWordEntry &e : *found)
        records << e.toVariantMap();
    return markHotwords(text, records, titleIndexMap, colours);
}

HotwordClick hotwordClick(const QString &string, int kind, const QVariantMap &pluralMap)
{
    HotwordClick click;
    click.kind = kind;
    // The lookup is made for every kind, not just titles. With {"cells": "Cell"}, a click on
    // "Cells" gives "Cell"; without an entry the clicked text is kept in its own case.
    const QString singular = pluralMap.value(string.toLower()).toString();
    click.word = singular.isEmpty() ? string : singular;
    click.popoverSize = kind == 3 ? QSize(500, 300) : QSize(400, 400);
    // The word, kind and popover size are already filled in here; only the action keeps its
    // default.
    if (string.isEmpty())
        return click; // Ignore
    if (kind == 3) {
        click.action = ClickAction::AddonOrPopover;
        return click;
    }
    // Any kind other than 2 and 3 lands here, so an unknown number opens the popover just as a
    // hashtag does.
    if (kind != 2) {
        click.action = ClickAction::Popover;
        return click;
    }
    // Surrounding white space is dropped before parsing, and strict mode refuses a malformed
    // address instead of repairing it. A bare host name parses as a relative path without a scheme
    // and so ends as Ignore.
    const QUrl url(string.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        click.action = ClickAction::Popover;
        return click;
    }
    if (!url.isValid() || scheme.isEmpty())
        return click; // Ignore: nothing the desktop could open safely
    click.url = url;
    click.action = (scheme == QLatin1String("corvanelle3app") || scheme == QLatin1String("corvanelleapp"))
                       ? ClickAction::AppLink
                       : ClickAction::AskThenOpen;
    return click;
}

void setHotWordViewMaker(HotWordViewMaker maker)
{
    // An empty function removes the current maker, after which makeHotWordView tries the module
    // loader again.
    viewMaker() = std::move(maker);
}

// The condition holds only while there is neither a maker nor a loader that could bring one, the
// two sources makeHotWordView tries.
PROVIDER_SLOT("textlinks::setHotWordViewMaker", [] { return !viewMaker() && !WebViewsModule::hasLoader(); });

namespace {

// The notes of a hashtag or title and web pages are shown by the in-app browser's view; until
// it is installed the popover names the word and says so.
class HotWordStandIn final : public ViewController
{
public:
    explicit HotWordStandIn(const QString &word)
        : m_word(word)
    {
    }

protected:
    void loadView() override
    {
        auto *panel = new QWidget;
        panel->setObjectName(QStringLiteral("hotWordView"));
        panel->setAccessibleName(m_word);
        auto *layout = new QVBoxLayout(panel);
        auto *title = new QLabel(m_word, panel);
        title->setWordWrap(true);
        QFont f = title->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.3);
        title->setFont(f);
        // The translation context is named explicitly, so the text is looked up under
        // "StudyCommands"; another context name would miss its translation.
        auto *note = new QLabel(QCoreApplication::translate(
                                    "StudyCommands",
                                    "Showing linked notes and pages is not available in this version."),
                                panel);
        note->setObjectName(QStringLiteral("notAvailable"));
        note->setWordWrap(true);
        layout->addWidget(title);
        layout->addWidget(note);
        layout->addStretch();
        setView(panel);
    }

private:
    QString m_word;
};

} // namespace

ViewController *makeHotWordView(const QString &word, int kind, QObject *board)
{
    // Loading the module may install a maker as a side effect, which is why viewMaker() is tested
    // afresh afterwards.
    if (!viewMaker())
        WebViewsModule::ensureLoaded();
    if (viewMaker())
        if (ViewController *view = viewMaker()(word, kind, board))
            return view;
    return new HotWordStandIn(word);
}

} // namespace textlinks

namespace {

// The board's hot words as page views ask for them: web addresses and note titles.
class BoardHotWordFinder final : public PageHotWordFinder
{
public:
    // The board is held by reference, so the finder must not be used after its board is gone.
    explicit BoardHotWordFinder(StudyCommands &c)
        : m_board(c.board())
    {
    }
    bool hasDictionaryTopics() const override { return !m_board.dictionaryTopics().isEmpty(); }
    QVariantList processHotwords(const QString &text) const override
    {
        QVariantList out;
        const HotwordDictionaryHandle dictionary = m_board.hotwordsDictionary();
        // Hashtags are switched off here. The records are returned without colours;
        // titleIndexMap() supplies the title indexes separately.
        if (const auto found = CVDictionaryTool::determineHotwordsOfText(text, dictionary.get(), false))
            for (const HotWordEntry &e : *found)
                out << e.toVariantMap();
        return out;
    }
    QVariantMap titleIndexMap() const override { return m_board.titleIndexMap(); }

private:
    QlUIZizidozevuController &m_board;
};

} // namespace

namespace {

// A QPointer turns null when its board is destroyed, so the list never dangles. Lookups skip such
// entries and rememberBoard clears them out.
QList<QPointer<QlUIZizidozevuController>> &knownBoards()
{
    static QList<QPointer<QlUIZizidozevuController>> boards;
    return boards;
}

// The board of a window (the main window's for nullptr): the shell's, else a board whose view
// is in that window.
QlUIZizidozevuController *boardOfWindow(QObject *window, bool make = true)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return nullptr;
    // The window can still be null after this if the application has none; the loop below then
    // accepts the first remembered board that has any window.
    if (!window)
        window = app->window();
    // With `make` false only a board that already exists is asked for. A null or differently typed
    // controller fails the cast and leads on to the remembered boards.
    if (auto *board = dynamic_cast<QlUIZizidozevuController *>(
            make ? app->zizidozevuController(window) : app->madeZizidozevuController(window)))
        return board;
    for (const QPointer<QlUIZizidozevuController> &board : std::as_const(knownBoards()))
        if (board && board->window()
            && (!window || static_cast<QObject *>(board->window()) == window))
            return board;
    return nullptr;
}

QVariantMap markWithBoard(QlUIZizidozevuController *board, const AttributedString &text,
                          bool hashtags)
{
    if (!board)
        return {};
    const HotwordDictionaryHandle dictionary = board->hotwordsDictionary();
    return textlinks::processHotwords(dictionary.get(), text, hashtags, board->titleIndexMap(),
                                      textlinks::LinkColours::current());
}

// Mind maps draw on the main thread and take the main window's dictionary, like its rebuilds.
class BoardMapHotWords final : public mindmap::HotWordService
{
public:
    // The unnamed map argument is ignored: title colours come from the board's own index map.
    std::optional<mindmap::HotWordResult> process(const AttributedString &text,
                                                  const QVariantMap &,
                                                  bool enableHashtag) override
    {
        // A board not made yet has opened no notebook, so it has no titles to link.
        const QVariantMap marked = markWithBoard(boardOfWindow(nullptr, false), text, enableHashtag);
        if (marked.isEmpty())
            return std::nullopt;
        return mindmap::HotWordResult{
            marked.value(QStringLiteral("attributeString")).value<AttributedString>(),
            marked.value(QStringLiteral("rangeList")).toList()};
    }
    // The words over an excerpt's picture, placed from the document's text as outline rows and
    // cards place them. That reads the document and the board, so maps built on another
    // thread (thumbnails, exports) go without.
    QVariantList rangesOverPicture(const QString &noteid) override
    {
        // This test must stay ahead of every access to the model tool and the page view code
        // below.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return {};
        const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
        QlBookNote *note = tool && !noteid.isEmpty() ? tool->getNoteFromId(noteid) : nullptr;
        return PDFPageView::rangesOfHotWordsFromNoteWindow(note, nullptr).value_or(QVariantList());
    }
};

} // namespace

void textlinks::rememberBoard(QlUIZizidozevuController *board)
{
    QList<QPointer<QlUIZizidozevuController>> &boards = knownBoards();
    boards.removeAll(nullptr);
    // Each board is kept once, so remembering the same one repeatedly does no harm.
    if (!boards.contains(board))
        boards << board;
}

void installTextLinkHosts()
{
    // An outline row asks through its list's host: the notebook pane of some window.
    OutlineHost::setHotWordMarker([](const OutlineHost &host, const AttributedString &text,
                                     bool hashtags) -> QVariantMap {
        auto *controller = dynamic_cast<ViewController *>(const_cast<OutlineHost *>(&host));
        if (!controller || !controller->isViewLoaded())
            return {};
        QObject *window = CheckNotify::windowOfView(controller->view());
        // A missing window has to stop here, because boardOfWindow takes null to mean the main
        // window and would mark the row with another board's words.
        return window ? markWithBoard(boardOfWindow(window), text, hashtags) : QVariantMap();
    });
    // A card asks for the window it stands in.
    NoteCardHost::hotWordMarker() = [](const QWidget *card, const AttributedString &text,
                                       bool hashtags) -> QVariantMap {
        QObject *window = card ? static_cast<QObject *>(CheckNotify::windowOfView(card)) : nullptr;
        // As for outline rows, a card outside any window gets no marks and does not fall back to
        // the main window.
        return window ? markWithBoard(boardOfWindow(window), text, hashtags) : QVariantMap();
    };
    mindmap::HotWordService::install(std::make_shared<BoardMapHotWords>());
    PageNoteHosts::shared().hotWordFinder = [](const QWidget *view) -> PageHotWordFinder * {
        // A view outside any window takes the main window's.
        QObject *window = view ? static_cast<QObject *>(CheckNotify::windowOfView(view)) : nullptr;
        // Unlike the mind map service, this may make the window's board if it does not exist yet,
        // since `make` defaults to true.
        QlUIZizidozevuController *board = boardOfWindow(window);
        auto *commands = board ? dynamic_cast<StudyCommands *>(&board->studyCommands()) : nullptr;
        // The finder is kept in the commands object's state, so the caller gets a borrowed pointer
        // and must not delete it.
        return commands ? &commands->state<BoardHotWordFinder>() : nullptr;
    };
}
