// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScriptPlatform.h"

#include "AddonLog.h"
#include "AddonSandbox.h"
#include "ScriptExports.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/web/NotePage.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStorageInfo>
#include <QVBoxLayout>

namespace addons {

using AddonSandbox::Access;

namespace {

// Looked up at each use and not kept, because the engine depends on the scope that is current.
// Callbacks that run later must enter withScope before they build any script value.
QJSEngine *jsEngine()
{
    return VessaScriptingSupport::globalContext();
}

// Ownership is set before the wrapper exists, since newQObject would otherwise hand a parentless
// object to the garbage collector. With scriptOwned false the object lives until C++ deletes it;
// with true it goes once no script refers to it.
QJSValue wrap(QObject *object, bool scriptOwned)
{
    QJSEngine *engine = jsEngine();
    engine->setObjectOwnership(object, scriptOwned ? QJSEngine::JavaScriptOwnership
                                                   : QJSEngine::CppOwnership);
    return engine->newQObject(object);
}

QJSValue stringList(const QStringList &list)
{
    return jsEngine()->toScriptValue(list);
}

} // namespace

// ---- files ----

QJSValue FileManagerExport::defaultManager()
{
    return jsEngine()->newQObject(this);
}

bool FileManagerExport::fileExistsAtPath(const QString &path)
{
    // The sandbox answers an empty string for a refused path, so a refusal and a missing file both
    // look like false to the script. Only the path it returns is used from here on.
    const QString p = AddonSandbox::allowed(path, Access::Read);
    return !p.isEmpty() && QFileInfo::exists(p);
}

bool FileManagerExport::isDirectoryAtPath(const QString &path)
{
    const QString p = AddonSandbox::allowed(path, Access::Read);
    return !p.isEmpty() && QFileInfo(p).isDir();
}

QJSValue FileManagerExport::contentsOfDirectoryAtPath(const QString &path)
{
    const QString p = AddonSandbox::allowed(path, Access::Read);
    // A path that is refused or is no folder answers undefined, which the script can tell from the
    // empty list of an empty folder.
    if (p.isEmpty() || !QFileInfo(p).isDir())
        return {};
    return stringList(QDir(p).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

QJSValue FileManagerExport::subpathsOfDirectoryAtPath(const QString &path)
{
    const QString p = AddonSandbox::allowed(path, Access::Read);
    if (p.isEmpty() || !QFileInfo(p).isDir())
        return {};
    QStringList out;
    // Linked folders are listed but not entered, as FollowSymlinks is not given, so the walk
    // cannot loop or leave the folder through a link.
    QDirIterator it(p, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // The list stops silently at 100000 entries. Each entry is cut to its part below the folder:
    // with p "/a/b", the entry "/a/b/c/d" loses 4 + 1 characters and becomes "c/d".
    while (it.hasNext() && out.size() < 100000)
        out << it.next().mid(p.size() + 1);
    return stringList(out);
}

QJSValue FileManagerExport::attributesOfItemAtPath(const QString &path)
{
    const QString p = AddonSandbox::allowed(path, Access::Read);
    const QFileInfo info(p);
    if (p.isEmpty() || !info.exists())
        return {};
    QJSValue out = jsEngine()->newObject();
    // Script numbers are doubles, so the size is converted here; it stays exact up to 2^53 bytes.
    out.setProperty(QStringLiteral("NSFileSize"), double(info.size()));
    out.setProperty(QStringLiteral("NSFileType"), info.isDir() ? QStringLiteral("NSFileTypeDirectory")
                                                               : QStringLiteral("NSFileTypeRegular"));
    out.setProperty(QStringLiteral("NSFileModificationDate"),
                    jsEngine()->toScriptValue(info.lastModified()));
    return out;
}

QJSValue FileManagerExport::attributesOfFileSystemForPath(const QString &path)
{
    const QString p = AddonSandbox::allowed(path, Access::Read);
    if (p.isEmpty())
        return {};
    const QStorageInfo storage(p);
    QJSValue out = jsEngine()->newObject();
    out.setProperty(QStringLiteral("NSFileSystemSize"), double(storage.bytesTotal()));
    // bytesAvailable is what the current user may still write, which can be less than all the free
    // space on the volume.
    out.setProperty(QStringLiteral("NSFileSystemFreeSize"), double(storage.bytesAvailable()));
    return out;
}

bool FileManagerExport::createDirectoryAtPathWithIntermediateDirectoriesAttributes(
    const QString &path, bool intermediate, const QJSValue &)
{
    // Each missing level is checked before it is made, so "a/b/../../x" cannot climb out.
    QStringList missing;
    // Folds ".." by text alone, before anything on disk is looked at: "/x/a/b/../../y" becomes
    // "/x/y".
    QString p = QDir::cleanPath(path);
    // Climbs from the wanted folder to the first one that exists, putting each missing level in
    // front. If only "/x" exists, "/x/a/b" gives "/x/a" and then "/x/a/b".
    while (!p.isEmpty() && !QFileInfo::exists(p)) {
        missing.prepend(p);
        const QString up = QFileInfo(p).path();
        // The top of a path is its own parent, so without this test the climb would never end.
        if (up == p)
            break;
        p = up;
    }
    // Nothing to make: the path was empty or is already there. An existing folder therefore
    // answers false, not true.
    if (missing.isEmpty())
        return false;
    if (missing.size() > 1 && !intermediate)
        return false;
    // Outermost first, because mkdir makes one level and needs its parent. When a level is refused
    // or fails, those made before it stay on disk.
    for (const QString &level : missing) {
        const QString allowed = AddonSandbox::allowed(level, Access::Write);
        if (allowed.isEmpty() || !QDir().mkdir(allowed))
            return false;
    }
    return true;
}

bool FileManagerExport::copyItemAtPathToPath(const QString &from, const QString &to)
{
    const QString a = AddonSandbox::allowed(from, Access::Read);
    const QString b = AddonSandbox::allowed(to, Access::Write);
    // Copies single files, not folders. QFile::copy does not overwrite, so an existing target
    // makes this false.
    return !a.isEmpty() && !b.isEmpty() && QFileInfo(a).isFile() && QFile::copy(a, b);
}

bool FileManagerExport::moveItemAtPathToPath(const QString &from, const QString &to)
{
    // The source needs write access as well, because moving takes it away from where it was.
    const QString a = AddonSandbox::allowed(from, Access::Write);
    const QString b = AddonSandbox::allowed(to, Access::Write);
    return !a.isEmpty() && !b.isEmpty() && !QFileInfo::exists(b) && QFile::rename(a, b);
}

QJSValue FileManagerExport::contentsAtPath(const QString &path)
{
    const QString p = AddonSandbox::allowed(path, Access::Read);
    QFile file(p);
    // The whole file is read into memory, so it may hold at most 256 << 20 = 268435456 bytes.
    // Larger, refused and unreadable files all answer undefined.
    if (p.isEmpty() || file.size() > (qint64(256) << 20) || !file.open(QIODevice::ReadOnly))
        return {};
    return jsEngine()->toScriptValue(file.readAll());
}

bool FileManagerExport::createFileAtPathContentsAttributes(const QString &path,
                                                           const QJSValue &data, const QJSValue &)
{
    const QString p = AddonSandbox::allowed(path, Access::Write);
    if (p.isEmpty())
        return false;
    // A string is stored as UTF-8; anything else is converted as binary data, such as an
    // ArrayBuffer.
    const QByteArray bytes = data.isString() ? data.toString().toUtf8()
                                             : jsEngine()->fromScriptValue<QByteArray>(data);
    // The bytes go to a temporary file that replaces the target on commit. If any step fails, a
    // file already at the path keeps its old contents.
    QSaveFile file(p);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// ---- timer ----

QJSValue TimerExport::scheduledTimerWithTimeInterval(double seconds, bool repeats,
                                                     const QJSValue &block)
{
    // Has no parent and is not owned by the script, so dropping the handle does not stop it. A
    // single-shot timer deletes itself after firing; a repeating one runs until invalidate.
    auto *timer = new TimerExport;
    QJSValue handle = wrap(timer, false);
    auto *qt = new QTimer(timer);
    timer->m_timer = qt;
    qt->setSingleShot(!repeats);
    // Held between 0 and one day, so the product is at most 86400000 ms and fits an int. 2.5
    // seconds becomes 2500; a negative value becomes 0 and fires on the next turn of the event
    // loop.
    qt->setInterval(int(std::clamp(seconds, 0.0, 86400.0) * 1000));
    // Both self and the scope are taken now, while the add-on's call is running. By the time the
    // timer fires, another add-on's scope may be the current one.
    const QJSValue self = jsEngine()->globalObject().property(QStringLiteral("self"));
    const AddonScope scope = VessaScriptingSupport::currentScope();
    QObject::connect(qt, &QTimer::timeout, timer, [timer, handle, block, self, scope, repeats] {
        VessaScriptingSupport::withScope(scope, [&] {
            VessaScriptingSupport::call(block, self, {handle});
        });
        // Deleted later and not at once, since this runs inside the timer's own signal. It does no
        // harm if the block has already called invalidate, as a second deleteLater has no further
        // effect.
        if (!repeats)
            timer->deleteLater();
    });
    qt->start();
    return handle;
}

void TimerExport::invalidate()
{
    if (!m_timer)
        return; // the class object itself
    // Stopped at once because deleteLater waits for the event loop, and a tick could still come
    // before then. This also lets a block invalidate its own timer.
    m_timer->stop();
    deleteLater();
}

// ---- JSON ----

QJSValue JsonExport::dataWithJSONObjectOptions(const QJSValue &object, int options)
{
    // Only an object or an array makes a document. A lone number or string gives a null one, and
    // the script gets undefined.
    const QJsonDocument doc = QJsonDocument::fromVariant(object.toVariant());
    if (doc.isNull())
        return {};
    // Only the lowest bit of the options counts: 1 and 3 give indented text, 0 and 2 compact text.
    return jsEngine()->toScriptValue(
        doc.toJson(options & 1 ? QJsonDocument::Indented : QJsonDocument::Compact));
}

QJSValue JsonExport::JSONObjectWithDataOptions(const QJSValue &data, int)
{
    const QByteArray bytes = data.isString() ? data.toString().toUtf8()
                                             : jsEngine()->fromScriptValue<QByteArray>(data);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    return jsEngine()->toScriptValue(doc.toVariant());
}

// ---- observers ----

QJSValue NotificationCenterExport::defaultCenter()
{
    return jsEngine()->newQObject(this);
}

void NotificationCenterExport::addObserverSelectorName(const QJSValue &observer,
                                                       const QString &selector,
                                                       const QString &name)
{
    // The native object behind the script value is the key for the registration, and
    // removeObserverName finds it by the same one. A plain script object has none, so it is
    // ignored.
    QObject *native = VessaScriptingSupport::nativeOf(observer);
    if (!native || name.isEmpty())
        return;
    const QString member = VessaScriptingSupport::scriptName(selector);
    // The note is made in the engine of the add-on that observes.
    const AddonScope scope = VessaScriptingSupport::chainOf(observer).scope;
    NotificationCenter::defaultCenter()->addObserver(
        native, name, nullptr, [observer, member, scope](const Notification &n) {
            VessaScriptingSupport::withScope(scope, [&] {
                QJSValue note = jsEngine()->newObject();
                note.setProperty(QStringLiteral("name"), n.name);
                note.setProperty(QStringLiteral("userInfo"), jsEngine()->toScriptValue(n.userInfo));
                // For checkNotifySenderInWindow; scripts cannot reach the sender through it.
                auto *sender = new SenderExport(n.object);
                // The sender wrapper has no parent and is made for one delivery, so the garbage
                // collector may free it together with the note.
                jsEngine()->setObjectOwnership(sender, QJSEngine::JavaScriptOwnership);
                note.setProperty(QStringLiteral("object"), jsEngine()->newQObject(sender));
                VessaScriptingSupport::callMember(observer, member, {note});
            });
        });
}

void NotificationCenterExport::removeObserverName(const QJSValue &observer, const QString &name)
{
    if (QObject *native = VessaScriptingSupport::nativeOf(observer))
        NotificationCenter::defaultCenter()->removeObserver(native, name);
}

// ---- alert ----

QJSValue AlertExport::showWithTitleMessageStyleCancelButtonTitleOtherButtonTitlesTapBlock(
    const QString &title, const QString &message, int, const QString &cancel,
    const QJSValue &others, const QJSValue &block)
{
    AlertRequest ask;
    ask.title = title;
    ask.message = message;
    // The cancel button goes first, so that its position is 0.
    if (!cancel.isEmpty())
        ask.buttons << cancel;
    // Anything without a length, such as undefined, counts as an empty list; at most 16 further
    // buttons are taken.
    const int count = others.property(QStringLiteral("length")).toInt();
    for (int i = 0; i < count && i < 16; ++i)
        ask.buttons << others.property(quint32(i)).toString();
    if (ask.buttons.isEmpty())
        ask.buttons << tr("OK");
    // Keeps index 0 for cancel even when there is no such button. With cancel and "A", "A" is at
    // position 1 and gives 1; without cancel it is at position 0 and gives 0 + 1 = 1. The default
    // OK button also gives 1.
    const int offset = cancel.isEmpty() ? 1 : 0;
    auto *alert = new AlertExport;
    QJSValue handle = wrap(alert, true);
    const QJSValue self = jsEngine()->globalObject().property(QStringLiteral("self"));
    const AddonScope scope = VessaScriptingSupport::currentScope();
    // The alert waits for the user outside the script call, so the call's time limit does not
    // run while the user reads.
    QTimer::singleShot(0, VessaScriptingSupport::instance(), [ask, offset, handle, block, self, scope] {
        AppDelegate *app = AppDelegate::sharedInstance();
        // Without prompts no alert is shown and the block is never called.
        AppPrompts *prompts = app ? app->prompts() : nullptr;
        if (!prompts)
            return;
        const int index = prompts->runAlert(ask) + offset;
        VessaScriptingSupport::withScope(scope, [&] {
            VessaScriptingSupport::call(block, self, {handle, index});
        });
    });
    // Returned before the alert appears. The queued call holds its own copy of the handle, so the
    // object survives even if the script drops it.
    return handle;
}

// ---- view controller ----

ScriptViewController::ScriptViewController(const QJSValue &instance, QObject *parent)
    : ViewController(parent), m_instance(instance),
      m_addonPath(VessaScriptingSupport::addonPathOf(instance))
{
}

void ScriptViewController::loadView()
{
    // The root must carry a vertical layout, because column() casts to that type and the add
    // methods put their widgets into it.
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("addonView"));
    root->setAccessibleName(m_title.isEmpty() ? tr("Add-on view") : m_title);
    new QVBoxLayout(root);
    setView(root);
}

void ScriptViewController::viewDidLoad()
{
    VessaScriptingSupport::callMember(m_instance, QStringLiteral("viewDidLoad"), {});
}

void ScriptViewController::viewWillDisappear(bool animated)
{
    VessaScriptingSupport::callMember(m_instance, QStringLiteral("viewWillDisappear"), {animated});
}

QVBoxLayout *ScriptViewController::column()
{
    return qobject_cast<QVBoxLayout *>(view()->layout());
}

QJSValue ScriptViewController::addLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setAccessibleName(text);
    column()->addWidget(label);
    // The control is a child of its widget and goes with it, so a handle kept by the script does
    // not keep it alive.
    return wrap(new ScriptControl(label, label), false);
}

QJSValue ScriptViewController::addButton(const QString &title, const QJSValue &block)
{
    auto *button = new QPushButton(title);
    button->setAccessibleName(title);
    column()->addWidget(button);
    const QJSValue instance = m_instance;
    const QString path = m_addonPath;
    // A click comes from the event loop and not from a script call, so the scope is built from the
    // add-on's path, with the folder's name as its second field. Unlike timers, the block runs
    // with the controller's instance as its this value. The connection ends with the controller.
    connect(button, &QPushButton::clicked, this, [instance, block, path] {
        AddonScope scope{path, QFileInfo(path).fileName(), {}, {}};
        VessaScriptingSupport::withScope(scope, [&] {
            VessaScriptingSupport::call(block, instance, {});
        });
    });
    return wrap(new ScriptControl(button, button), false);
}

QJSValue ScriptViewController::addTextField(const QString &text)
{
    auto *field = new QLineEdit(text);
    field->setAccessibleName(tr("Add-on text"));
    column()->addWidget(field);
    return wrap(new ScriptControl(field, field), false);
}

QJSValue ScriptViewController::addWebView(const QString &fileName)
{
    // Links are resolved here and for the file below, so the two can be compared as text. The
    // result is empty when the folder does not exist.
    const QString root = QFileInfo(m_addonPath).canonicalFilePath();
    NotePage *page = NotePage::create();
    if (!page) {
        // No web pages in this program: the add-on gets a control that shows and runs nothing.
        auto *none = new QLabel;
        column()->addWidget(none, 1);
        return wrap(new ScriptControl(none, none), false);
    }
    page->view()->setAccessibleName(tr("Add-on page"));
    column()->addWidget(page->view(), 1);
    // Made before loading starts, so that its loadFinished connection is in place when the page
    // reports.
    auto *control = new ScriptControl(page->view(), page->view());
    // Only a page of the add-on's own folder, served from it alone (no network, no files).
    const QString file = QFileInfo(QDir(root).filePath(fileName)).canonicalFilePath();
    // The added slash keeps out neighbours: "/a/foobar/x" does not begin with "/a/foo/". A missing
    // file resolves to an empty path and fails too, and the page is then left blank.
    if (!root.isEmpty() && file.startsWith(root + QLatin1Char('/')))
        page->loadPage(root, QDir(root).relativeFilePath(file));
    else
        page->setNoteHtml(QString());
    return wrap(control, false);
}

ScriptControl::ScriptControl(QWidget *widget, QObject *parent) : QObject(parent), m_widget(widget)
{
    if (NotePage *page = NotePage::of(widget)) {
        connect(page, &NotePage::loadFinished, this, [this] {
            // Set before the waiting calls run, so that one which asks for the page again runs at
            // once and is not queued for a load that is already over.
            m_pageReady = true;
            // Moved out first, because a call may add to m_waiting while this loop goes through
            // the list.
            const QList<std::function<void()>> waiting = std::move(m_waiting);
            m_waiting.clear();
            for (const auto &run : waiting)
                run();
        });
    }
}

QString ScriptControl::text() const
{
    if (auto *l = qobject_cast<QLabel *>(m_widget))
        return l->text();
    if (auto *b = qobject_cast<QPushButton *>(m_widget))
        return b->text();
    if (auto *e = qobject_cast<QLineEdit *>(m_widget))
        return e->text();
    // For a page this is the text last given to setText, not what the page shows now; changes made
    // by its own scripts do not appear here.
    if (NotePage::of(m_widget))
        return m_pageText;
    return {};
}

void ScriptControl::setText(const QString &text)
{
    if (auto *l = qobject_cast<QLabel *>(m_widget))
        l->setText(text);
    else if (auto *b = qobject_cast<QPushButton *>(m_widget))
        b->setText(text);
    else if (auto *e = qobject_cast<QLineEdit *>(m_widget))
        e->setText(text);
    else if (NotePage *page = NotePage::of(m_widget)) {
        m_pageText = text;
        // Cleared before the new text is loaded, so scripts sent after setText wait for the new
        // document and do not run in the old one.
        m_pageReady = false;
        page->setNoteHtml(text);
    }
}

void ScriptControl::whenPageReady(std::function<void()> run)
{
    // Runs within this call when the page is ready, otherwise after the next loadFinished, in the
    // order queued.
    if (m_pageReady)
        run();
    else
        m_waiting << std::move(run);
}

void ScriptControl::evaluateJavaScript(const QString &script, const QJSValue &block)
{
    const QJSValue self = jsEngine()->globalObject().property(QStringLiteral("self"));
    const AddonScope scope = VessaScriptingSupport::currentScope();
    NotePage *page = NotePage::of(m_widget);
    if (!page) {
        // Not a page: nothing runs, the block hears so.
        QTimer::singleShot(0, this, [block, self, scope] {
            VessaScriptingSupport::withScope(scope, [&] {
                VessaScriptingSupport::call(block, self, {QJSValue(QJSValue::NullValue)});
            });
        });
        return;
    }
    // The page may be deleted while the script waits; then nothing runs and the block is not
    // called.
    QPointer<NotePage> target = page;
    whenPageReady([target, script, block, self, scope] {
        if (!target)
            return;
        target->runScript(script, [block, self, scope](const QVariant &result) {
            VessaScriptingSupport::withScope(scope, [&] {
                // Undefined and null results both reach the block as null. The value is made
                // inside the scope so that it belongs to the add-on's engine.
                const QJSValue value = result.isValid() && !result.isNull()
                                           ? jsEngine()->toScriptValue(result)
                                           : QJSValue(QJSValue::NullValue);
                VessaScriptingSupport::call(block, self, {value});
            });
        });
    });
}

void ScriptControl::takeSnapshotWithWidth(double width, const QJSValue &block)
{
    const QJSValue self = jsEngine()->globalObject().property(QStringLiteral("self"));
    const AddonScope scope = VessaScriptingSupport::currentScope();
    // Stays null for labels, buttons and fields, which makes the answer null.
    QPointer<QWidget> target = NotePage::of(m_widget) ? m_widget.data() : nullptr;
    auto answer = [target, width, block, self, scope] {
        QJSValue image(QJSValue::NullValue);
        // A hidden page or a width outside 1 to 8192 answers null; the upper bound limits the
        // memory the scaled picture takes.
        if (target && target->isVisible() && width >= 1 && width <= 8192) {
            const QImage shot = target->grab().toImage();
            if (!shot.isNull()) {
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                // The height follows the width: a shot of 800 by 600 asked at 400 is saved as 400
                // by 300. Fractions of the width are dropped.
                shot.scaledToWidth(int(width), Qt::SmoothTransformation).save(&buffer, "PNG");
                VessaScriptingSupport::withScope(scope, [&] { image = jsEngine()->toScriptValue(png); });
            }
        }
        VessaScriptingSupport::withScope(scope, [&] {
            VessaScriptingSupport::call(block, self, {image});
        });
    };
    if (!target) {
        // Put off to the event loop so that the block does not run inside the script's own call.
        QTimer::singleShot(0, this, answer);
        return;
    }
    whenPageDrawn(answer);
}

void ScriptControl::whenPageDrawn(std::function<void()> run)
{
    // Two waits in turn: first for the page to load, then for it to be drawn. A loaded page may
    // not have painted yet, and a snapshot then would miss its contents.
    whenPageReady([this, run = std::move(run)] {
        // A hidden page draws no frames: nothing to wait for.
        if (!m_widget || !m_widget->isVisible()) {
            run();
            return;
        }
        // Bounded, so a page that never draws still gets its answer.
        askPageDrawn(++m_drawnAsks, QDeadlineTimer(5000), run);
    });
}

// Polls until the page has drawn. Each request has its own number, so snapshots that overlap do
// not use up each other's mark. For ask 7 the first poll sets d[7] to false and answers false;
// once two frames have passed, a poll finds true, deletes the entry and answers true.
void ScriptControl::askPageDrawn(int ask, QDeadlineTimer bound, std::function<void()> run)
{
    NotePage *page = NotePage::of(m_widget);
    if (!page) {
        run();
        return;
    }
    // The second animation frame comes only once the first, the one with the loaded page, has
    // been drawn. Asked in a script world of our own, so the add-on's page sees none of it.
    const QString script = QStringLiteral(
        "(function () { var d = window.drawnAsks || (window.drawnAsks = {});"
        " if (!(%1 in d)) { d[%1] = false; requestAnimationFrame(function () {"
        " requestAnimationFrame(function () { d[%1] = true; }); }); }"
        " if (!d[%1]) return false; delete d[%1]; return true; })()").arg(ask);
    // The control can be destroyed between the question and its answer; the polling then ends
    // without calling run.
    QPointer<ScriptControl> self(this);
    page->runScript(
        script,
        [self, ask, bound, run](const QVariant &drawn) {
            if (!self)
                return;
            // When the time is up, run is called all the same, and the snapshot takes whatever is
            // there. A script that gives no result counts as not drawn and is asked again.
            if (drawn.toBool() || bound.hasExpired()) {
                run();
                return;
            }
            // About one frame at 60 per second between polls, so the 5000 ms bound allows some 312
            // of them at most.
            QTimer::singleShot(16, self, [self, ask, bound, run] { self->askPageDrawn(ask, bound, run); });
        },
        true);
}

// The engine must be the current one when this is called, because wrap builds its wrappers with
// jsEngine(). The objects are children of the engine and last as long as it does; both names of a
// pair give the same object.
void addFoundationSupport(QJSEngine *engine)
{
    QJSValue global = engine->globalObject();
    global.setProperty(QStringLiteral("FileManager"), wrap(new FileManagerExport(engine), false));
    global.setProperty(QStringLiteral("NSFileManager"), global.property(QStringLiteral("FileManager")));
    // This instance stands for the class and has no running timer; scheduledTimerWithTimeInterval
    // makes a new object for each timer.
    global.setProperty(QStringLiteral("Timer"), wrap(new TimerExport(engine), false));
    global.setProperty(QStringLiteral("NSTimer"), global.property(QStringLiteral("Timer")));
    global.setProperty(QStringLiteral("JSONSerialization"), wrap(new JsonExport(engine), false));
    global.setProperty(QStringLiteral("NSJSONSerialization"),
                       global.property(QStringLiteral("JSONSerialization")));
    global.setProperty(QStringLiteral("NotificationCenter"),
                       wrap(new NotificationCenterExport(engine), false));
    global.setProperty(QStringLiteral("NSNotificationCenter"),
                       global.property(QStringLiteral("NotificationCenter")));
}

void addInterfaceSupport(QJSEngine *engine)
{
    QJSValue global = engine->globalObject();
    global.setProperty(QStringLiteral("UIAlertView"), wrap(new AlertExport(engine), false));
    // Registers how the native half of a script class based on UIViewController is made: one new
    // controller, without a parent, for each script instance it is called with.
    VessaScriptingSupport::instance()->registerBase(
        QStringLiteral("UIViewController"),
        [](const QJSValue &instance) -> QObject * { return new ScriptViewController(instance); });
}

} // namespace addons
