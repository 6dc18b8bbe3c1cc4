// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlDataModel.h"

#include "QlBook.h"
#include "QlBookConfig.h"
#include "QlBookNote.h"
#include "QlBookTag.h"
#include "QlEpubRange.h"
#include "QlMedia.h"
#include "QlTopic.h"

#include <platform/store/Model.h>
#include <platform/store/Record.h>

#include <QVariant>

#include <mutex>

using store::AttributeType;

namespace {

// Short names for the attribute types keep each row of the tables below on one line. X marks
// values stored through the archive encoding, Bin raw bytes.
constexpr AttributeType S = AttributeType::String;
constexpr AttributeType I16 = AttributeType::Integer16;
constexpr AttributeType I32 = AttributeType::Integer32;
constexpr AttributeType I64 = AttributeType::Integer64;
constexpr AttributeType D = AttributeType::Double;
constexpr AttributeType B = AttributeType::Boolean;
constexpr AttributeType T = AttributeType::Date;
constexpr AttributeType Bin = AttributeType::Binary;
constexpr AttributeType X = AttributeType::Transformable;

// One row of an entity table. A row with two members, such as {"usn", I64}, leaves the default an
// invalid QVariant; only a row with a third member, such as zindex with 0, carries a value to
// addAttribute().
struct Attr
{
    const char *name;
    AttributeType type;
    QVariant defaultValue = {};
};

// Turns the literal tables of buildModel() into an entity description. Attributes are added in the
// order listed, and each inner list of `indexes` becomes one index: {"bookmd5", "startpage"} is a
// single index over two columns, while {{"noteid"}, {"topicid"}} makes two indexes of one column
// each. Names are Latin-1 literals and are not compared with the attributes here, so a misspelt
// index key passes through this function unnoticed.
store::EntityDescription entity(const char *name, std::initializer_list<Attr> attrs,
                                std::initializer_list<std::initializer_list<const char *>> indexes)
{
    store::EntityDescription e{QString::fromLatin1(name)};
    for (const Attr &a : attrs)
        e.addAttribute(QString::fromLatin1(a.name), a.type, a.defaultValue);
    for (const auto &index : indexes) {
        QStringList keys;
        for (const char *k : index)
            keys << QString::fromLatin1(k);
        // Keys go on exactly as written, in their order, including a leading "-" as in
        // "-highlight_date" or "-lastvisit".
        e.addIndex(keys);
    }
    return e;
}

// Builds the whole schema in one pass. Entities refer to each other only through string attributes
// that hold the same identifier, such as topicid in BookNote and Topic; no relationship is
// declared, so code that changes or deletes an identifier has to look after the records that
// mention it.
std::shared_ptr<const store::Model> buildModel()
{
    // The model is mutable only inside this function. The return type adds const, so entities have
    // to be complete before it is handed out.
    auto model = std::make_shared<store::Model>(QlDataModel::Version);
    // The notes. The table is followed by a second list, the change stamp, which names the
    // attributes again by hand. It is keyed by topicid and leaves out evernoteid, usn, synchash
    // and syncapphash. A new attribute that the map picture draws has to be entered in both lists,
    // and one that only serves syncing belongs in the first alone. The indexes cover single
    // lookups by identifier, the pages of one book through bookmd5 and startpage together, and the
    // two dates.
    model->addEntity(
        entity("BookNote",
               {
                   {"noteid", S},
                   {"topicid", S},
                   {"bookmd5", S},
                   {"startpage", I32},
                   {"endpage", I32},
                   {"startpos", S},
                   {"endpos", S},
                   {"highlight_text", S},
                   {"highlight_pic", X},
                   {"highlight_style", S},
                   {"highlights", X},
                   {"notes", X},
                   {"notes_text", S},
                   {"media_list", S},
                   {"notetitle", S},
                   {"highlight_date", T},
                   {"note_date", T},
                   // New notes start with an empty flag word rather than nil, so that the bit tests
                   // of the queries ("zindex >= 0", "(zindex & 16384) == 0") select them.
                   {"zindex", I32, qint64(0)},
                   {"mindlinks", S},
                   {"mindpos", S},
                   {"mindclose", I16},
                   {"groupnoteid", S},
                   {"evernoteid", S},
                   {"recognize_text", S},
                   {"recognize_media", S},
                   {"usn", I64},
                   {"synchash", S},
                   {"syncapphash", S},
                   {"author", S},
               },
               {{"noteid"},
                {"topicid"},
                {"bookmd5", "startpage"},
                {"evernoteid"},
                {"groupnoteid"},
                {"note_date"},
                {"-highlight_date"}})
            // What a notebook's map picture draws from: every attribute but the sync
            // bookkeeping, which changes with each upload and shows nothing.
            .setChangeStamp(QStringLiteral("topicid"),
                            {QStringLiteral("noteid"), QStringLiteral("bookmd5"), QStringLiteral("startpage"),
                             QStringLiteral("endpage"), QStringLiteral("startpos"), QStringLiteral("endpos"),
                             QStringLiteral("highlight_text"), QStringLiteral("highlight_pic"),
                             QStringLiteral("highlight_style"), QStringLiteral("highlights"),
                             QStringLiteral("notes"), QStringLiteral("notes_text"), QStringLiteral("media_list"),
                             QStringLiteral("notetitle"), QStringLiteral("highlight_date"),
                             QStringLiteral("note_date"), QStringLiteral("zindex"), QStringLiteral("mindlinks"),
                             QStringLiteral("mindpos"), QStringLiteral("mindclose"), QStringLiteral("groupnoteid"),
                             QStringLiteral("recognize_text"), QStringLiteral("recognize_media"),
                             QStringLiteral("author")}));
    // The notebooks. The change stamp is keyed by topicid, as in BookNote, so the stamps of both
    // entities refer to the same notebook identifier. Its list is much shorter than the table:
    // attributes such as lastvisit, usn, synchash, syncdirty, taglist and hashtags are absent from
    // it. An attribute that starts to affect how the map looks needs an entry there too.
    model->addEntity(entity("Topic",
                            {
                                {"topicid", S},
                                {"title", S},
                                {"date", T},
                                {"lastvisit", T},
                                {"historydate", T},
                                {"localbookmd5", S},
                                {"booklist", S},
                                {"mindlinks", S},
                                {"taglist", S},
                                {"hashtags", S},
                                {"syncmode", I16},
                                {"syncdirty", B},
                                {"usn", I64},
                                {"synchash", S},
                                {"author", S},
                                {"evernoteid", S},
                                {"exportevernoteid", S},
                                {"islink", B},
                                {"ischina", B},
                                {"delnotes", X},
                                {"forumid", S},
                                {"forumowner", S},
                                {"privateforum", I16},
                                {"thumbnails", X},
                                {"evernotedirty", B},
                            },
                            {{"topicid"}, {"localbookmd5"}, {"evernoteid"}, {"-lastvisit"}})
                         // The map's root order, its options (in `forumowner`) and style (in
                         // `privateforum`) and its title; a visit or a sync moves nothing.
                         .setChangeStamp(QStringLiteral("topicid"),
                                         {QStringLiteral("title"), QStringLiteral("mindlinks"),
                                          QStringLiteral("forumowner"), QStringLiteral("privateforum"),
                                          QStringLiteral("localbookmd5"), QStringLiteral("booklist")}));
    // The documents. md5 and md5long are separate columns with an index each, so a record can be
    // looked up by either form of the identity. Unlike BookConfig, this entity has neither usn nor
    // synchash. Its thumbnail is plain binary, while the thumbnails attribute of Topic is
    // transformable, so the two cannot be read in the same way.
    model->addEntity(entity("Book",
                            {
                                {"md5", S},
                                {"md5long", S},
                                {"file", S},
                                {"path", S},
                                {"bookurl", S},
                                {"author", S},
                                {"currenttopicid", S},
                                {"lastvisit", T},
                                {"thumbnail", Bin},
                            },
                            {{"md5"}, {"md5long"}, {"file"}}));
    // The reading state and settings of a document, kept apart from its Book record and matched to
    // it by the same md5 and md5long pair. The page position is split over an integer page and two
    // floating-point values, and the sync attributes usn and synchash live here.
    model->addEntity(entity("BookConfig",
                            {
                                {"md5", S},
                                {"md5long", S},
                                {"title", S},
                                {"currpage", I32},
                                {"currpageoff", D},
                                {"currpagepercent", D},
                                {"fontName", S},
                                {"fontScale", D},
                                {"taglist", S},
                                {"cloudurl", S},
                                {"synchash", S},
                                {"usn", I64},
                            },
                            {{"md5"}, {"md5long"}}));
    // The tags. QlBookTag::dictionaryOfDataCRC() names tagclose, synchash and usn as left out,
    // which leaves tagid, tagname and taglinks. Whoever adds an attribute here has to decide
    // whether it belongs in that set too, since it can otherwise alter the checksums of existing
    // tags.
    model->addEntity(entity("BookTag",
                            {
                                {"tagid", S},
                                {"tagname", S},
                                {"taglinks", S},
                                {"tagclose", B},
                                {"synchash", S},
                                {"usn", I64},
                            },
                            {{"tagid"}}));
    // Binary contents looked up by md5, the only index. The large values sit in columns of their
    // own, so the key can be searched without them.
    model->addEntity(entity("Media",
                            {
                                {"md5", S},
                                {"data", Bin},
                                {"thumbnail", Bin},
                            },
                            {{"md5"}}));
    // A reduced copy of BookNote: every attribute here has the same name and type there, but
    // zindex, the two dates, notes_text, media_list, usn and the hashes, among others, are
    // missing. A type changed in one of the two tables has to be changed in the other if values
    // are to be copied between them unconverted. No index covers evernoteid or groupnoteid here,
    // unlike in BookNote.
    model->addEntity(entity("BookNoteSync",
                            {
                                {"noteid", S},
                                {"topicid", S},
                                {"highlight_style", S},
                                {"notes", X},
                                {"notetitle", S},
                                {"mindlinks", S},
                                {"mindpos", S},
                                {"startpage", I32},
                                {"endpage", I32},
                                {"startpos", S},
                                {"endpos", S},
                                {"highlight_text", S},
                                {"highlight_pic", X},
                                {"highlights", X},
                                {"groupnoteid", S},
                                {"evernoteid", S},
                            },
                            {{"noteid"}, {"topicid"}}));
    // The empty list at the end means no index at all. The entity has no identifier of its own
    // either, so its records cannot be told apart by a key as those of the other entities can.
    model->addEntity(entity("Setting",
                            {
                                {"lastbookmd5", S},
                                {"bookopening", S},
                                {"lastsyncusn", I64},
                                {"lastpromptinfo", X},
                                {"lastlinksyninfo", X},
                                {"uistatus", X},
                            },
                            {}));
    // Entries can be found by time, by note or by notebook, each through its own index. The three
    // are separate, so a query for one notebook ordered by time is not covered by a single index.
    model->addEntity(entity("Activity",
                            {
                                {"action", S},
                                {"noteid", S},
                                {"topicid", S},
                                {"time", T},
                                {"visited", B},
                                {"info", S},
                                {"newtext", S},
                                {"newmedia", X},
                                {"author", S},
                            },
                            {{"time"}, {"noteid"}, {"topicid"}}));
    // Only userid is indexed; a lookup by email or facebookid has no index to rely on.
    model->addEntity(entity("User",
                            {
                                {"userid", S},
                                {"email", S},
                                {"facebookid", S},
                            },
                            {{"userid"}}));
    // Comments form a tree through parentcommentid, which holds the commentid of another record.
    // Only commentid and topicid are indexed, so the replies to one comment are cheaper to pick
    // from the comments of its notebook than to search for by parent.
    model->addEntity(entity("BookComment",
                            {
                                {"commentid", S},
                                {"parentcommentid", S},
                                {"topicid", S},
                                {"bookmd5", S},
                                {"notelinks", S},
                                {"marknoteid", S},
                                // The comment's author in a shared notebook (stores made
                                // before get the column on open).
                                {"userid", S},
                            },
                            {{"commentid"}, {"topicid"}}));
    // The pagination cache of EPUB books (added later: stores made before get the table on open).
    model->addEntity(entity("EpubRange",
                            {
                                {"bookmd5", S},
                                {"viewwidth", D},
                                {"viewheight", D},
                                {"fontsize", D},
                                {"fontname", S},
                                {"version", D},
                                {"rangedata", Bin},
                            },
                            {{"bookmd5"}}));
    // Q_ASSERT expands to nothing when QT_NO_DEBUG is defined, so validate() runs in debug builds
    // only. After a change to the tables above, run such a build once; a release build hands out
    // the model without this check.
    Q_ASSERT(model->validate().ok());
    return model;
}

} // namespace

std::shared_ptr<const store::Model> QlDataModel::managedObjectModel()
{
    // Initialising a local static is thread-safe in C++: concurrent first callers wait until
    // buildModel() has finished, and all later calls return the same pointer. The static keeps one
    // reference, so the model outlives every store that uses it until the program ends.
    static const std::shared_ptr<const store::Model> model = buildModel();
    return model;
}

void QlDataModel::registerRecordClasses()
{
    static std::once_flag once;
    // Callers that arrive during the first registration block until it is complete, so nobody
    // returns from here with only some of the classes registered. If the registration throws, the
    // flag stays unset and the next call tries again.
    std::call_once(once, [] {
        // The strings have to match the entity names in buildModel() letter for letter, as nothing
        // here compares the two. BookNoteSync, Setting, Activity, User and BookComment get no
        // class of their own in this function.
        store::registerRecordClass<QlBookNote>(QStringLiteral("BookNote"));
        store::registerRecordClass<QlTopic>(QStringLiteral("Topic"));
        store::registerRecordClass<QlBook>(QStringLiteral("Book"));
        store::registerRecordClass<QlBookConfig>(QStringLiteral("BookConfig"));
        store::registerRecordClass<QlBookTag>(QStringLiteral("BookTag"));
        store::registerRecordClass<QlMedia>(QStringLiteral("Media"));
        // This name comes from the class instead of a literal, so it has to agree with the
        // "EpubRange" written out in buildModel().
        store::registerRecordClass<QlEpubRange>(QlEpubRange::entityName());
    });
}
