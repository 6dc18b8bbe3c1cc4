// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ENotesViewController.h"
#include "EverNoteSyncManager.h"
#include "Evernote.h"
#include <notesync/enml/EnmlNote.h>
#include "NoteSyncLog.h"
#include "NoteSyncTexts.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/DocumentHooks.h>
#include <app/QlPanes.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/AppFolders.h>
#include <platform/foundation/FileNames.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/text/XmlStreamWriter.h>
#include <platform/ui/NavigationController.h>
#include <web/EpubPackageWriter.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QAction>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolBar>
#include <QVBoxLayout>

// Lists the notes of one online notebook, lets the user sort and pick them, and turns the picked
// ones into an EPUB in the documents folder or hands their ids to other code by notification. The
// notebook and the view may arrive in either order; the list is fetched once both are there.
// Network work and book building run through Evernote's runAsync, and their results come back
// through runOnMainThread before fields or widgets are touched. Row i of the list widget stands
// for entry i of m_noteList, so each new sort order is followed by a rebuild of the rows. Note
// content is foreign input: it is rebuilt from a list of allowed elements, and note ids are
// checked before they name files.
const QString ENotesViewController::SortMethodKey = QStringLiteral("quillon_evernotesortmethod");
const QString ENotesViewController::SortAscendKey = QStringLiteral("quillon_evernotesortascend");

namespace {

// Takes a copy and leaves the libxml2 string with its owner; null, as for an absent attribute,
// gives a null QString.
QString xmlText(const xmlChar *s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char *>(s)) : QString();
}

// The guid becomes a file name inside the package, text/<guid>.xhtml, so a slash, a dot or an
// empty string must not pass.
bool guidIsSafe(const QString &guid)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    return pattern.match(guid).hasMatch();
}

// Names listed here are written to the page as tags, without their attributes. A name added here
// must also go into isVoid if XHTML allows it no content.
const QSet<QString> &harmlessElements()
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const char *e :
             {"a", "abbr", "acronym", "address", "b", "bdo", "big", "blockquote", "br", "caption",
              "center", "cite", "code", "col", "colgroup", "dd", "del", "dfn", "div", "dl", "dt",
              "em", "font", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "i", "ins", "kbd", "li",
              "ol", "p", "pre", "q", "s", "samp", "small", "span", "strike", "strong", "sub", "sup",
              "table", "tbody", "td", "tfoot", "th", "thead", "tr", "tt", "u", "ul", "var"})
            s.insert(QString::fromLatin1(e));
        return s;
    }();
    return set;
}

// These are closed in place, as <br/>, and any children they have are not visited.
bool isVoid(const QString &name)
{
    return name == QLatin1String("br") || name == QLatin1String("hr") || name == QLatin1String("col");
}

// State of one noteBody call, handed down through the recursion. Both pointers are borrowed from
// the caller and must outlive the walk.
struct Conversion
{
    const edam::Note *note = nullptr;
    QList<EpubPackageWriter::Item> *files = nullptr;
    // Names of the pictures already put into files, so that a picture shown twice in the note is
    // stored once and referenced twice.
    QSet<QString> written;
};

// ENML to XHTML: harmless elements by name without attributes; to-dos as disabled check boxes;
// pictures written beside the page; scripts, frames, objects and forms (never ENML, but the
// service's answer is outside input) and everything else dropped, keeping the text of unknown
// elements.
void convertNode(xmlNode *node, QString &out, Conversion &c)
{
    // Siblings are walked by this loop and children by recursion, so a null node, as for an
    // element without children, simply adds nothing.
    for (xmlNode *n = node; n; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            // Characters that XML forbids are taken out before escaping, since escaping cannot
            // make them legal and one of them would make the whole page malformed.
            out += XmlStreamWriter::escaped(Enml::withoutXmlInvalidCharacters(xmlText(n->content)));
            continue;
        }
        if (n->type != XML_ELEMENT_NODE)
            continue;
        const QString name = xmlText(n->name);
        if (name == QLatin1String("en-todo")) {
            const bool checked = xmlText(xmlGetProp(n, BAD_CAST "checked")) == QLatin1String("true");
            out += QStringLiteral("<input type=\"checkbox\" disabled=\"disabled\"")
                   + (checked ? QStringLiteral(" checked=") + QStringLiteral("\"checked\"") : QString()) + QStringLiteral("/>");
            continue;
        }
        if (name == QLatin1String("en-media")) {
            xmlChar *hashProp = xmlGetProp(n, BAD_CAST "hash");
            // The attribute holds the hash as hex digits while the resource holds raw bytes, so it
            // is decoded before the comparison.
            const QByteArray hash = QByteArray::fromHex(xmlText(hashProp).toLatin1());
            xmlFree(hashProp);
            for (const edam::Resource &r : c.note->resources) {
                // A missing or undecodable hash comes out empty and must match nothing, not even a
                // resource whose own hash is empty.
                if (edam::qb(r.data.bodyHash) != hash || hash.isEmpty())
                    continue;
                const QString mime = edam::qs(r.mime);
                // The resource was found but is no picture, so the element leaves nothing on the
                // page; searching further would not help.
                if (!mime.startsWith(QLatin1String("image/")))
                    break;
                // The file extension comes from the service's type and is cut down to lower-case
                // letters and digits: image/jpeg gives jpeg, image/svg+xml gives svgxml.
                const QString ext = mime.mid(6).remove(QRegularExpression(QStringLiteral("[^a-z0-9]")));
                const QString file = QString::fromLatin1(hash.toHex()) + QLatin1Char('.') + ext;
                // Only the storing is skipped for a repeated picture; the img element below is
                // still written for each place it appears.
                if (!c.written.contains(file) && !ext.isEmpty()) {
                    c.written.insert(file);
                    c.files->append({QStringLiteral("text/") + file, edam::qb(r.data.body),
                                     EpubPackageWriter::mediaTypeForName(file).isEmpty()
                                         ? mime : EpubPackageWriter::mediaTypeForName(file),
                                     false, QString()});
                }
                xmlChar *w = xmlGetProp(n, BAD_CAST "width");
                xmlChar *h = xmlGetProp(n, BAD_CAST "height");
                // The size is taken as a pair: if either attribute is missing, both numbers come
                // from the resource, so that one given side is not combined with the picture's
                // original other side.
                const QString width = w && h ? xmlText(w) : QString::number(r.width);
                const QString height = w && h ? xmlText(h) : QString::number(r.height);
                xmlFree(w);
                xmlFree(h);
                out += QStringLiteral("<img src=\"%1\" alt=\"\"").arg(XmlStreamWriter::escaped(file));
                // Only whole positive numbers reach the page. With width 320 and height 50%, the
                // second converts to 0, so both attributes are left out and the reader picks the
                // size.
                if (width.toInt() > 0 && height.toInt() > 0)
                    out += QStringLiteral(" width=\"%1\" height=\"%2\"").arg(width.toInt()).arg(height.toInt());
                out += QStringLiteral("/>");
                break;
            }
            continue;
        }
        if (!harmlessElements().contains(name)) {
            static const QSet<QString> dropped{QStringLiteral("script"), QStringLiteral("style"),
                                               QStringLiteral("iframe"), QStringLiteral("object"),
                                               QStringLiteral("embed"), QStringLiteral("form"),
                                               QStringLiteral("applet"), QStringLiteral("en-crypt")};
            // Dropped elements lose their whole subtree, so script code or style rules do not turn
            // up as text. Other unknown elements lose only their tags: <section>abc</section>
            // becomes abc.
            if (!dropped.contains(name))
                convertNode(n->children, out, c);
            continue;
        }
        if (isVoid(name)) {
            out += QLatin1Char('<') + name + QStringLiteral("/>");
            continue;
        }
        // The name needs no escaping, as it is one of the fixed names in harmlessElements.
        out += QLatin1Char('<') + name + QLatin1Char('>');
        convertNode(n->children, out, c);
        out += QStringLiteral("</") + name + QLatin1Char('>');
    }
}

// Returns the inner markup of a page, and appends the note's pictures to files. A note that cannot
// be parsed at all gives a short message instead, so it still has its page in the book.
QString noteBody(const edam::Note &note, QList<EpubPackageWriter::Item> &files)
{
    const QByteArray content = QByteArray::fromStdString(note.content);
    // Parsing never goes to the network for a DTD or entity, and recovers what it can from
    // malformed content without printing errors.
    xmlDocPtr doc = xmlReadMemory(content.constData(), int(content.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_NOERROR
                                      | XML_PARSE_NOWARNING);
    if (!doc)
        return QStringLiteral("<p>") + QObject::tr("This note could not be read.") + QStringLiteral("</p>");
    Conversion c{&note, &files, {}};
    QString out;
    // The walk starts below the root, so the note's outer element is not itself looked up or
    // written.
    if (xmlNode *root = xmlDocGetRootElement(doc))
        convertNode(root->children, out, c);
    // The tree can go now because out and files hold copies of the text, not pointers into it.
    xmlFreeDoc(doc);
    return out;
}

// Reads from the program's built-in resources. A failure gives an empty string, which buildBook
// takes as a missing template.
QString readTemplate(const QString &name)
{
    QFile file(QStringLiteral(":/notesync/epubTemplate/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

ENotesViewController::ENotesViewController(QObject *parent) : ViewController(parent) {}

ENotesViewController::~ENotesViewController() = default;

// Builds the list and the toolbar under one root widget, which owns them. The Import action is
// made later, in viewDidLoad, so code reached from the signals here must cope with m_import being
// null.
void ENotesViewController::loadView()
{
    auto *root = new QWidget;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(12, 12, 12, 12);
    m_list = new QListWidget(root);
    m_list->setAccessibleName(tr("Notes"));
    // In this mode a plain click flips one row and leaves the others alone, so several notes can
    // be picked without modifier keys.
    m_list->setSelectionMode(QAbstractItemView::MultiSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { updateImport(); });
    auto *toolbar = new QToolBar(root);
    toolbar->setAccessibleName(tr("Note list tools"));
    m_toggle = toolbar->addAction(noteSyncText("ALL"));
    connect(m_toggle, &QAction::triggered, this, [this] { selectToggle(); });
    auto *spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    QString sortTitle = noteSyncText("Sort");
    sortTitle.chop(1);
    m_sort = toolbar->addAction(sortTitle);
    auto *menu = new QMenu(root);
    menu->setAccessibleName(sortTitle);
    struct Row { const char *key; std::function<void()> act; };
    auto add = [&](const char *key, std::function<void()> act, std::function<bool()> checked) {
        QAction *a = menu->addAction(noteSyncText(key));
        a->setCheckable(true);
        // Triggering a checkable action flips its own mark, so the marks are worked out again from
        // the sort fields each time the menu opens. That keeps exactly one method and one
        // direction checked without an action group.
        connect(menu, &QMenu::aboutToShow, a, [a, checked] { a->setChecked(checked()); });
        connect(a, &QAction::triggered, this, std::move(act));
    };
    add("CreateDate", [this] { setSortMethod(0); }, [this] { return m_sortMethod == 0; });
    add("ModifiedDate", [this] { setSortMethod(1); }, [this] { return m_sortMethod == 1; });
    add("TitleHighlight", [this] { setSortMethod(2); }, [this] { return m_sortMethod == 2; });
    menu->addSeparator();
    add("Ascend", [this] { setAscending(true); }, [this] { return m_ascendOrDescend; });
    add("Descend", [this] { setAscending(false); }, [this] { return !m_ascendOrDescend; });
    m_sort->setMenu(menu);
    connect(m_sort, &QAction::triggered, menu, [menu, toolbar, this] {
        // The button's geometry is relative to the toolbar, so the toolbar maps it to screen
        // coordinates; the menu opens at the button's lower left corner.
        menu->popup(toolbar->mapToGlobal(toolbar->widgetForAction(m_sort)->geometry().bottomLeft()));
    });
    layout->addWidget(toolbar);
    setView(root);
}

// The saved sort settings are read before the notes are requested, because updateSort, run when
// the notes arrive, both uses these fields and writes them back.
void ENotesViewController::viewDidLoad()
{
    if (navigationItem().rightBarItems.isEmpty()) {
        m_import = new QAction(noteSyncText("Import"), this);
        connect(m_import, &QAction::triggered, this, [this] { accept(); });
        navigationItem().rightBarItems << m_import;
    }
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    // A stored value outside the three methods is pulled to the nearest one: 7 becomes 2 and -1
    // becomes 0.
    m_sortMethod = int(std::clamp<qlonglong>(defaults->integerForKey(SortMethodKey), 0, 2));
    m_ascendOrDescend = defaults->boolForKey(SortAscendKey);
    if (m_notebook)
        loadNotes();
    updateImport();
}

void ENotesViewController::viewWillAppear(bool)
{
    setPreferredContentSize(QSize(500, 600));
    updateImport();
}

// Before the view is loaded this only remembers the notebook, and viewDidLoad fetches its notes;
// afterwards the fetch starts at once.
void ENotesViewController::setNotebook(const edam::Notebook &notebook)
{
    m_notebook = notebook;
    if (isViewLoaded())
        loadNotes();
}

// Sets the title straight away, then asks for the list in the background. On a failed request the
// rows stay as they were and only the log tells of it.
void ENotesViewController::loadNotes()
{
    if (!m_notebook)
        return;
    setTitle(edam::qs(m_notebook->name));
    if (NavigationController *nav = navigationController())
        nav->refreshNavigationBar();
    edam::NoteFilter filter;
    // The most recently changed notes come first, so a notebook with more than the 1000 notes
    // requested below yields its latest ones. The order the user sees is made afterwards by
    // updateSort.
    filter.__set_order(edam::NoteSortOrder::UPDATE_SEQUENCE_NUMBER);
    filter.__set_ascending(false);
    filter.__set_notebookGuid(m_notebook->guid);
    filter.__set_inactive(false);
    edam::NotesMetadataResultSpec spec;
    spec.__set_includeTitle(true);
    spec.__set_includeCreated(true);
    spec.__set_includeUpdated(true);
    // The controller may be destroyed while the request runs. The worker only carries this pointer
    // along; it is tested on the main thread, where the controller is used.
    QPointer<ENotesViewController> self(this);
    Evernote::sharedInstance().runAsync([self, filter, spec] {
        auto found = Evernote::sharedInstance().findNotesMetadataOffsetMaxcntSpec(filter, 0, 1000, spec);
        runOnMainThread(nullptr, [self, found] {
            if (!self)
                return;
            if (!found) {
                qCInfo(lcNoteSync) << "the notes could not be listed:" << found.error().description();
                return;
            }
            if (found->notes.empty())
                return;
            self->m_noteList = found->notes;
            // Sorting also fills the list widget, so no separate reload is needed.
            self->updateSort();
        });
    });
}

// A value out of range is clamped, so updateSort sees only 0 (created), 1 (updated) or 2 (title).
void ENotesViewController::setSortMethod(int method)
{
    m_sortMethod = std::clamp(method, 0, 2);
    updateSort();
}

void ENotesViewController::setAscending(bool ascending)
{
    m_ascendOrDescend = ascending;
    updateSort();
}

// Sorts m_noteList in place, rebuilds the rows to match and saves both settings. The rebuild makes
// new items, so a selection made before does not survive a change of order.
void ENotesViewController::updateSort()
{
    const int method = m_sortMethod;
    const bool up = m_ascendOrDescend;
    // Being stable, the sort leaves notes with equal keys in the order they had before, so sorting
    // by date and then by title keeps the date order among equal titles.
    std::stable_sort(m_noteList.begin(), m_noteList.end(),
                     [method, up](const edam::NoteMetadata &a, const edam::NoteMetadata &b) {
                         if (method == 2) {
                             const int c = edam::qs(a.title).compare(edam::qs(b.title), Qt::CaseInsensitive);
                             return up ? c < 0 : c > 0;
                         }
                         const qint64 x = method == 0 ? a.created : a.updated;
                         const qint64 y = method == 0 ? b.created : b.updated;
                         // Each direction has its own strict comparison. Negating the ascending
                         // one would claim that two notes with equal dates each come before the
                         // other, which std::stable_sort does not allow.
                         return up ? x < y : x > y;
                     });
    reload();
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    defaults->setIntegerForKey(m_sortMethod, SortMethodKey);
    defaults->setBoolForKey(m_ascendOrDescend, SortAscendKey);
}

QStringList ENotesViewController::rowTitles() const
{
    QStringList titles;
    for (const edam::NoteMetadata &m : m_noteList)
        titles << edam::qs(m.title);
    return titles;
}

// Makes one row for each entry of m_noteList, in the same order; accept relies on this to get from
// a row back to its note. Does nothing until loadView has made the list.
void ENotesViewController::reload()
{
    if (!m_list)
        return;
    m_list->clear();
    for (const edam::NoteMetadata &m : m_noteList) {
        auto *item = new QListWidgetItem(edam::qs(m.title), m_list);
        item->setData(Qt::AccessibleTextRole, edam::qs(m.title));
        item->setSizeHint(QSize(0, 36));
    }
    // The new rows start out unselected, so Import has to be brought up to date here.
    updateImport();
}

// A row outside the list is ignored, and so is a call before the view is loaded.
void ENotesViewController::setRowSelected(int row, bool selected)
{
    if (m_list && row >= 0 && row < m_list->count())
        m_list->item(row)->setSelected(selected);
    updateImport();
}

bool ENotesViewController::importEnabled() const
{
    return m_list && !m_list->selectedItems().isEmpty();
}

QString ENotesViewController::toggleTitle() const
{
    return m_toggle ? m_toggle->text() : QString();
}

// Can be called at any stage: the action and the navigation controller are each used only if
// present. The bar is refreshed so that it shows the action's new state.
void ENotesViewController::updateImport()
{
    if (m_import)
        m_import->setEnabled(importEnabled());
    if (NavigationController *nav = navigationController())
        nav->refreshNavigationBar();
}

void ENotesViewController::selectToggle()
{
    if (!m_list)
        return;
    // One unselected row is enough to select all: 3 of 5 selected goes to 5, and 5 of 5 goes to
    // none. An empty list compares 0 with 0 and counts as fully selected.
    const bool all = m_list->selectedItems().size() < m_list->count();
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setSelected(all);
    // The caption names what the next press does, so it reads NONE once everything is selected.
    m_toggle->setText(noteSyncText(all ? "NONE" : "ALL"));
    updateImport();
}

// A notebook Work whose first chosen note is Plan gives Work_Plan; if that note has no title, the
// result is just Work.
QString ENotesViewController::bookTitle(const QString &notebookName, const QString &firstTitle)
{
    return firstTitle.isEmpty() ? notebookName : notebookName + QLatin1Char('_') + firstTitle;
}

// Collects the selected notes in row order, then either posts their guids or builds a book in the
// background and opens it. With nothing selected it does nothing.
void ENotesViewController::accept()
{
    if (!m_list)
        return;
    std::vector<edam::NoteMetadata> chosen;
    QStringList guids;
    // Widget rows are matched to m_noteList by index, so the loop stops at the end of the shorter
    // one. The first note collected also gives the book its title.
    for (int i = 0; i < m_list->count() && i < int(m_noteList.size()); ++i)
        if (m_list->item(i)->isSelected()) {
            chosen.push_back(m_noteList[size_t(i)]);
            guids << edam::qs(m_noteList[size_t(i)].guid);
        }
    if (chosen.empty())
        return;
    NotificationCenter *center = NotificationCenter::defaultCenter();
    if (!m_importBookMode) {
        center->postNotificationName(QStringLiteral("ImportNotesFromEvernote"), this,
                                     {{QStringLiteral("notelist"), guids}});
        return;
    }
    // Every path after this must post StopWaitHUD, on failure as well as on success, or the wait
    // would not be ended.
    center->postNotificationName(QStringLiteral("WaitHUD"), this,
                                 {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view())}});
    auto *manager = EverNoteSyncManager::sharedInstance();
    const QVariantMap user = manager ? manager->userInfo() : QVariantMap();
    // The worker gets copies of all it needs, so it does not read the controller's fields from
    // another thread. The notebook is set here, since rows come only from loadNotes, which needs
    // one.
    const edam::Notebook notebook = *m_notebook;
    const QString documents = AppFolders::documentsFolder();
    QPointer<ENotesViewController> self(this);
    Evernote::sharedInstance().runAsync([self, notebook, chosen, user, documents] {
        const Result<QString> built = buildBook(notebook, chosen, user, documents);
        // Unlike in loadNotes, the outcome is handled even if the controller is gone: the wait
        // still has to end and the book still has to reach the library. The notifications then
        // carry a null sender.
        runOnMainThread(nullptr, [self, built] {
            NotificationCenter *center = NotificationCenter::defaultCenter();
            QObject *sender = self ? static_cast<QObject *>(self.data()) : nullptr;
            auto *manager = EverNoteSyncManager::sharedInstance();
            if (!built) {
                center->postNotificationName(QStringLiteral("StopWaitHUD"), sender);
                if (manager) {
                    manager->environment().prompts->runAlert(
                        {noteSyncText("ImportFailedTitle"), noteSyncText("ImportFailed"),
                         built.error().message, {noteSyncText("OKButton")}});
                    if (manager->environment().analytics)
                        manager->environment().analytics(QStringLiteral("EvernoteImportError"),
                                                         {{QStringLiteral("description"), built.error().message}});
                }
                return;
            }
            center->postNotificationName(QStringLiteral("PopulateShelf"), sender,
                                         {{QStringLiteral("nodelay"), true},
                                          {QStringLiteral("path"), built.value()}});
            // The library has the new file now; it opens with the user's own notebook.
            const QString md5 = QlDocIdentity::BookMd5FromPath(built.value());
            auto tool = QlModelTool::globalInstance();
            // Without a model tool, a hash or a matching entry, book is null and the opening is
            // skipped, but the closing notifications below are still posted.
            if (QlBook *book = tool && !md5.isEmpty() ? tool->getBookFromMd5(md5) : nullptr) {
                if (tool->getTopicsOfBook(book->md5real()).isEmpty())
                    book->setCurrenttopicid(tool->getMyTopicOfBook(book));
                AppDelegate *app = AppDelegate::sharedInstance();
                // A root controller that does not implement the opening interface gives null here;
                // the book then stays in the library unopened.
                if (auto *root = dynamic_cast<QlRootDocumentOpening *>(app ? app->rootViewController() : nullptr))
                    root->delayOpenBook({{QStringLiteral("bookmd5"), md5},
                                         {QStringLiteral("clearhis"), false},
                                         {QStringLiteral("delaytime"), 0}});
            }
            center->postNotificationName(QStringLiteral("PopDropboxFolderList"), sender);
            center->postNotificationName(QStringLiteral("StopWaitHUD"), sender);
            if (manager && manager->environment().analytics)
                manager->environment().analytics(QStringLiteral("ImportBookFromEvernote"), {});
        });
    });
}

// Runs on the worker thread and touches no controller state: all input comes as arguments. It
// fetches the notes one after another, adds a page and pictures for each, and returns the path of
// the finished file or an error.
Result<QString> ENotesViewController::buildBook(const edam::Notebook &notebook,
                                                const std::vector<edam::NoteMetadata> &chosen,
                                                const QVariantMap &userInfo,
                                                const QString &documentsFolder)
{
    // The title below is taken from chosen.front(), which needs at least one note.
    if (chosen.empty())
        return Error(QStringLiteral("no notes were chosen"));
    const QString user = userInfo.value(QStringLiteral("username")).toString();
    const QString author = userInfo.value(QStringLiteral("ischina")).toBool()
                               ? QStringLiteral("%1 (印象笔记)").arg(user)
                               : QStringLiteral("%1 (Evernote)").arg(user);
    const QString title = bookTitle(edam::qs(notebook.name), edam::qs(chosen.front().title));
    // Local time to the second, so importing the same notes again later gets a new file name.
    // Hyphens stand in for colons, which some file systems refuse in names.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("(yyyy-MM-dd-HH-mm-ss)"));
    // Titles come from the service: one safe segment of a file name, never a path.
    const QString fileName = FileNames::safeStemWithExtension(title + stamp, QStringLiteral("epub"),
                                                   QStringLiteral("Notes"), 200);
    const QString parent = AppFolders::processTemporaryFolder();
    if (parent.isEmpty() || documentsFolder.isEmpty())
        return Error(QStringLiteral("no private work folder"));
    QTemporaryDir work(parent + QStringLiteral("/notesbook-XXXXXX")); // removed, whatever happens
    if (!work.isValid())
        return Error(QStringLiteral("no private work folder"));

    EpubPackageWriter book;
    EpubPackageWriter::Metadata meta;
    meta.title = title;
    meta.creator = author;
    meta.date = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd"));
    book.setMetadata(meta);
    const QString titlePage = readTemplate(QStringLiteral("title.xhtml"));
    const QString contentPage = readTemplate(QStringLiteral("content.xhtml"));
    // Checked before the loop, so that missing templates fail at once and not after the notes have
    // been downloaded.
    if (titlePage.isEmpty() || contentPage.isEmpty())
        return Error(QStringLiteral("the book templates are missing"));
    const QString t = XmlStreamWriter::escaped(Enml::withoutXmlInvalidCharacters(title));
    const QString a = XmlStreamWriter::escaped(Enml::withoutXmlInvalidCharacters(author));
    // The four values go in with one arg call, which replaces all placeholders in a single pass.
    // With chained calls, a title containing %2 would be taken for a placeholder itself.
    book.addItem({QStringLiteral("text/title.xhtml"),
                  titlePage.arg(t, t, a, a).toUtf8(), QStringLiteral("application/xhtml+xml"), true,
                  QObject::tr("Title Page")});
    Evernote &ev = Evernote::sharedInstance();
    for (const edam::NoteMetadata &meta : chosen) {
        const QString guid = edam::qs(meta.guid);
        // A malformed guid costs only that note and a log line, while a failed download further
        // down ends the whole import.
        if (!guidIsSafe(guid)) {
            qCWarning(lcNoteSync) << "a note with a malformed identity was left out";
            continue;
        }
        ServiceReply<edam::Note> note = ev.getNoteContentRecognition(guid, true, true);
        if (!note)
            return Error(note.error().description());
        QList<EpubPackageWriter::Item> files;
        // Fills files as well as returning the markup. The pictures lie in text/ next to the page,
        // which is why the page can refer to them by bare file name.
        const QString body = noteBody(note.value(), files);
        const QString noteTitle = XmlStreamWriter::escaped(Enml::withoutXmlInvalidCharacters(edam::qs(note->title)));
        // The body goes in without escaping because noteBody has already escaped its text;
        // escaping again would show the tags to the reader. Here too a single arg call keeps
        // percent signs in the note from being read as placeholders.
        const QString page = contentPage.arg(noteTitle, QStringLiteral("<h1>") + noteTitle
                                                            + QStringLiteral("</h1><hr/>") + body);
        book.addItem({QStringLiteral("text/") + guid + QStringLiteral(".xhtml"), page.toUtf8(),
                      QStringLiteral("application/xhtml+xml"), true, edam::qs(note->title)});
        for (const EpubPackageWriter::Item &f : files)
            book.addItem(f);
    }
    // Creates missing parent folders too, and an existing folder is no error.
    QDir().mkpath(documentsFolder);
    const QString target = QDir(documentsFolder).filePath(fileName);
    const Result<void> written = book.write(work.path() + QStringLiteral("/book"), target);
    if (!written)
        return Error(written.error().message);
    // Removes a companion file with this name, so that none left from an earlier book at the same
    // path stays beside the new one.
    QFile::remove(target + QStringLiteral(".md5"));
    return target;
}
