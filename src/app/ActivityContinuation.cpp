// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ActivityContinuation.h"

#include "AppLog.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/MainThread.h>
#include <platform/foundation/NotificationCenter.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Keys of the stored form, written by dictionary() and read by fromDictionary(). Changing one
// makes that field of activities archived earlier read as missing.
const QString kTypeKey = QStringLiteral("type");
const QString kTitle = QStringLiteral("title");
const QString kKeywords = QStringLiteral("keywords");
const QString kInfo = QStringLiteral("info");

// An empty string or a zero counts as present; only a missing key or a null value does not.
bool has(const QVariantMap &info, const char *key)
{
    const QVariant value = info.value(QString::fromLatin1(key));
    return value.isValid() && !value.isNull();
}

QString text(const QVariantMap &info, const char *key)
{
    return info.value(QString::fromLatin1(key)).toString();
}

void post(ActivityWindow &window, const QString &name, const QVariantMap &info)
{
    NotificationCenter::defaultCenter()->postNotificationName(name, window.rootController(), info);
}

} // namespace

// --- QlUserActivity ---

QVariantMap QlUserActivity::dictionary() const
{
    QVariantMap map{{kTypeKey, type}};
    // Tests for null, not for empty: a title set to "" is stored, while an unset one is left out
    // and comes back as null.
    if (!title.isNull())
        map.insert(kTitle, title);
    if (!keywords.isEmpty())
        map.insert(kKeywords, QVariant(keywords).toList());
    if (!userInfo.isEmpty())
        map.insert(kInfo, userInfo);
    return map;
}

// Lenient by design of its lookups: missing entries become empty values and nothing is reported.
// The check for a usable type is made in fromArchive().
QlUserActivity QlUserActivity::fromDictionary(const QVariantMap &map)
{
    QlUserActivity activity;
    activity.type = map.value(kTypeKey).toString();
    activity.title = map.value(kTitle).toString();
    for (const QVariant &word : map.value(kKeywords).toList())
        activity.keywords << word.toString();
    activity.userInfo = map.value(kInfo).toMap();
    return activity;
}

QByteArray QlUserActivity::archive() const
{
    return Archive::encode(dictionary());
}

Result<QlUserActivity> QlUserActivity::fromArchive(const QByteArray &bytes)
{
    Result<QVariant> decoded = Archive::decodeAs(bytes, Archive::Type::Map);
    if (!decoded.ok())
        return decoded.error();
    const QVariantMap map = decoded.value().toMap();
    // The stored type is tested before any conversion, because toString() would turn a number such
    // as 7 into "7" and let a malformed map through. An empty string still passes.
    if (map.value(kTypeKey).typeId() != QMetaType::QString)
        return Error(QStringLiteral("the activity has no type"), Archive::Malformed);
    return fromDictionary(map);
}

ActivityWindow::~ActivityWindow() = default;
HandoffChannel::~HandoffChannel() = default;

// --- ActivityContinuation ---

ActivityContinuation::ActivityContinuation(ActivityWindow &window)
    : m_window(window)
    , m_noteHash([](QlBookNote *note) { return QVariant(note->hashOfDataCRCNoDate()); })
    , m_token(std::make_shared<int>(0))
{}

// Restores the window first and looks for missing data afterwards. Everything up to focusNote()
// runs before the return; the channel's answer may come later, so true does not mean that notes or
// documents from the other device have arrived. A notebook activity without a topicid is refused,
// though the window has been activated by then.
bool ActivityContinuation::continueUserActivity(const QlUserActivity &activity,
                                                HandoffChannel *channel)
{
    m_window.activateWindow();
    if (activity.type != QlUserActivity::notebookViewType())
        return m_window.libraryContinueUserActivity(activity);
    const QVariantMap &info = activity.userInfo;
    qCInfo(lcApp) << "UserActivity:" << info;
    if (!has(info, "topicid"))
        return false;
    const QString topicid = text(info, "topicid");

    m_window.restoreFromBackupInfo(info);

    if (has(info, "scrollpos")) {
        const QVariant raw = info.value(QStringLiteral("scrollpos"));
        // The position may come as bytes or as a string, both holding JSON. Anything that does not
        // parse to an object is skipped and the rest of the activity still goes on.
        const QJsonDocument json = QJsonDocument::fromJson(
            raw.typeId() == QMetaType::QByteArray ? raw.toByteArray() : raw.toString().toUtf8());
        if (json.isObject()) {
            m_window.setScrollPosOfTopic(topicid, json.object().toVariantMap());
            // The position is kept for the topic in any case, but loaded right away only if the
            // study board already shows that topic.
            if (m_window.studyBoardTopicId() == topicid)
                m_window.loadScrollPos();
        }
    }

    const int contextIndex = info.value(QStringLiteral("contextindex")).toInt();
    // Split modes are carried over with regard to width, where 640 and above counts as wide and a
    // missing narrowdisplay reads as wide. With equal widths the mode is taken as it is. From wide
    // to narrow any split becomes 2: displaymode 1 on a board 600 wide gives 2, and 0 stays 0.
    // From narrow to wide the mode is applied unless the window's display mode is 1.
    if (has(info, "displaymode") && contextIndex == 1) {
        const int mode = info.value(QStringLiteral("displaymode")).toInt();
        const bool narrow = m_window.studyBoardWidth() < 640;
        const bool narrowBefore = info.value(QStringLiteral("narrowdisplay")).toBool();
        if (narrow == narrowBefore)
            m_window.setBookSplitMode(mode);
        else if (narrow)
            m_window.setBookSplitMode(mode != 0 ? 2 : 0);
        else if (m_window.displayMode() != 1)
            m_window.setBookSplitMode(mode);
    }

    const int page = info.value(QStringLiteral("currpage")).toInt();
    const double percent = info.value(QStringLiteral("currpagepercent")).toDouble();
    const QString bookmd5 = text(info, "bookmd5");
    const QString mark = text(info, "currpagemark");
    // Handed over before either branch below opens a page or changes the topic.
    if (has(info, "bookmd5"))
        m_window.setHandoffBookLocation(bookmd5, page, percent, mark);

    const QString openMd5 = m_window.currentDocumentMd5();
    const bool sameNotebook = m_window.currentDocumentTopicId() == topicid;
    // When this very document is open in the same notebook and context, only the page is turned.
    // The test for an empty openMd5 matters: with no document open and no bookmd5 sent, the two
    // would compare equal.
    if (!openMd5.isEmpty() && sameNotebook && openMd5 == bookmd5
        && contextIndex == m_window.contextIndex()) {
        if (m_window.currentDocumentIsEpub())
            m_window.openEpubPage(page, percent);
        else
            m_window.setPageAtIndex(page - 1);
    } else {
        // Leaves the study board only if the topic exists here. Otherwise the window stays where
        // it is, and processHandOffNotebooks() does this step later if the topic has arrived.
        if (!(sameNotebook && m_window.contextIndex() == contextIndex) && m_window.studyBoardVisible()
            && QlModelTool::globalInstance()->hasTopic(topicid))
            m_window.goRoot();
        m_window.setContextIndex(contextIndex);
        QVariantMap change{{QStringLiteral("topicid"), topicid}};
        if (has(info, "bookmd5"))
            change.insert(QStringLiteral("bookmd5"), bookmd5);
        post(m_window, QStringLiteral("ChangeCurrentTopic"), change);
    }

    focusNote(info);

    if (channel) {
        // The callback can run after this object is gone, so it holds a weak token along with its
        // own copies of the activity and the hash function. The members are not touched until the
        // token has been checked on the main thread.
        const std::weak_ptr<int> alive = m_token;
        const QlUserActivity copy = activity;
        auto noteHash = m_noteHash;
        channel->readAddress([this, alive, copy, noteHash](bool ok, const QByteArray &bytes) {
            if (!ok)
                return;
            // Looked up in this thread's own context; only plain values go to the main thread.
            const std::optional<QVariantMap> request = handOffRequest(
                *QlModelTool::globalInstance(), copy, addressFromBytes(bytes), noteHash);
            // No request means that nothing has to be fetched from the other device.
            if (!request)
                return;
            runOnMainThread(nullptr, [this, alive, request] {
                if (!alive.expired())
                    processHandOffNotebooks(*request);
            });
        });
    }
    return true;
}

// Called once after the window is restored and again after a hand-off, when notes lacking the
// first time may be there. An editingnoteid takes precedence: if its note is missing, the method
// ends without trying donatenoteid.
void ActivityContinuation::focusNote(const QVariantMap &info)
{
    auto tool = QlModelTool::globalInstance();
    const QString topicid = text(info, "topicid");
    if (has(info, "editingnoteid")) {
        const QString noteid = text(info, "editingnoteid");
        if (!tool->hasNote(noteid))
            return;
        post(m_window, QStringLiteral("OpenBookDigestView"),
             {{QStringLiteral("noteid"), noteid},
              {QStringLiteral("topicid"), topicid},
              {QStringLiteral("noselect"), false},
              {QStringLiteral("focus"), true},
              {QStringLiteral("delay"), 0.8},
              {QStringLiteral("checkBook"), true},
              {QStringLiteral("NoteClick"), true},
              {QStringLiteral("nomenu"), true}});
        return;
    }
    if (!has(info, "donatenoteid"))
        return;
    const QString noteid = text(info, "donatenoteid");
    QlBookNote *note = tool->getNoteFromId(noteid);
    // The note may have changed since the activity was made, so it is opened only if it still
    // belongs to the same notebook and document. The null test must stay first.
    if (!note || note->topicid() != topicid
        || !QlDocIdentity::isEqualToMd5(note->bookmd5(), text(info, "bookmd5")))
        return;
    QVariantMap open{{QStringLiteral("noteid"), noteid},
                     {QStringLiteral("topicid"), topicid},
                     {QStringLiteral("noselect"), false}};
    // Asks for the window's context as it is now, not the one sent in the info.
    if (m_window.contextIndex() == 2)
        open.insert(QStringLiteral("NoteClick"), true);
    post(m_window, QStringLiteral("OpenBookDigestView"), open);
    m_window.delayFocusNote(noteid);
}

// Takes apart the map built by handOffRequest(), so the keys of both must agree. The message goes
// to the window first; the topic is changed only if the open document belongs to another one.
void ActivityContinuation::processHandOffNotebooks(const QVariantMap &request)
{
    const QVariantMap info = request.value(QStringLiteral("userInfo")).toMap();
    m_window.processShareNotebook(request.value(QStringLiteral("messageBody")).toString(),
                                  request.value(QStringLiteral("ipAddress")).toString());
    const QString topicid = text(info, "topicid");
    if (m_window.currentDocumentTopicId() != topicid) {
        if (QlModelTool::globalInstance()->hasTopic(topicid))
            m_window.goRoot();
        QVariantMap change{{QStringLiteral("topicid"), topicid}};
        if (has(info, "bookmd5"))
            change.insert(QStringLiteral("bookmd5"), text(info, "bookmd5"));
        post(m_window, QStringLiteral("ChangeCurrentTopic"), change);
    }
    focusNote(info);
}

QString ActivityContinuation::addressFromBytes(const QByteArray &bytes)
{
    // Reads up to the first NUL within the first 512 bytes: "abc\0def" gives "abc". Without a NUL
    // all of those bytes are used.
    QByteArray head = bytes.left(512);
    const int nul = head.indexOf('\0');
    if (nul >= 0)
        head.truncate(nul);
    return QString::fromUtf8(head);
}

std::optional<QVariantMap> ActivityContinuation::handOffRequest(
    QlModelTool &tool, const QlUserActivity &activity, const QString &address,
    const std::function<QVariant(QlBookNote *)> &noteHash)
{
    // Works only from its arguments, so it can run off the main thread with that thread's own
    // tool. It returns nothing when the topic is marked sharetopic or when all that is needed is
    // already here.
    const QVariantMap &info = activity.userInfo;
    if (info.value(QStringLiteral("sharetopic")).toBool())
        return std::nullopt;
    const QString topicid = text(info, "topicid");

    bool documentsMissing = false;
    // One missing document is enough to ask, so the search stops there. An absent booklist counts
    // as nothing missing.
    for (const QVariant &md5 : info.value(QStringLiteral("booklist")).toList()) {
        if (!tool.getBookFromMd5(md5.toString())) {
            documentsMissing = true;
            break;
        }
    }
    // A key that was not sent is not a missing note.
    const auto missingNote = [&](const char *key) {
        return has(info, key) && !tool.hasNote(text(info, key));
    };
    bool notebookNeeded = !tool.hasTopic(topicid) || missingNote("noteid")
                          || missingNote("editingnoteid") || missingNote("donatenoteid");
    // Having the note is not enough, its content must match too. If no local hash can be made, or
    // no notehash was sent, the notebook counts as out of date and is requested.
    if (!notebookNeeded && has(info, "noteid")) {
        QlBookNote *note = tool.getNoteFromId(text(info, "noteid"));
        const QVariant local = note && noteHash ? noteHash(note) : QVariant();
        notebookNeeded = !local.isValid() || local != info.value(QStringLiteral("notehash"));
    }
    if (!documentsMissing && !notebookNeeded)
        return std::nullopt;

    QVariantMap message{{QStringLiteral("notebooks"), QVariantList{topicid}},
                        {QStringLiteral("sharename"), activity.title.isNull() ? QString(QLatin1String(""))
                                                                              : activity.title},
                        {QStringLiteral("message"), QStringLiteral("handoff_notebooks")}};
    // Set only when the notebook is current but a document is lacking. With one of two listed
    // books missing and equal hashes, booksonly is true; if the hashes differ as well, the key is
    // left out.
    if (!notebookNeeded)
        message.insert(QStringLiteral("booksonly"), true);
    return QVariantMap{
        {QStringLiteral("messageBody"),
         QString::fromUtf8(QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact))},
        {QStringLiteral("userInfo"), info},
        {QStringLiteral("ipAddress"), address}};
}
