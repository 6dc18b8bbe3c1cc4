// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>
#include <platform/store/AttributeType.h>

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace store {

// A fetch condition over the attributes of one entity: an immutable tree, cheap to copy and
// safe to share between threads. It has two back-ends that give the same answer for the same
// data: toSql() for rows already in the file, evaluate() for records held in memory (unsaved
// inserts and changes).
//
// Meaning, shared by both back-ends:
// - nil is an invalid QVariant. "x = nil" holds only for nil, "x != nil" only for a value.
//   A comparison of nil with a value is false for = < <= > >=, and true for !=; so
//   "visited = NO" is false when visited is nil, and callers write "visited = NO or
//   visited = nil" for "not YES". Two nils are equal ("startpos = endpos" holds for two nils).
// - A value is compared in the form of the attribute it meets: numbers (integers, doubles,
//   booleans as 0/1) compare numerically; a date is its seconds since 1970; a number meeting a
//   string attribute compares as its decimal text; a numeric text meeting a number attribute
//   compares as that number. Values that cannot take the attribute's form (a date against a
//   string, text against a binary attribute, "abc" against a number) are unequal and
//   unordered: = < <= > >= are false, != is true.
// - Strings order by Unicode code point (SQLite's BINARY collation) and compare exactly;
//   only the [c] option ignores case, only [d] ignores accents (see TextFold.h).
// - contains, beginswith and endswith hold only for a string attribute and a string (or
//   number) operand; an empty operand is contained in every string, never in nil.
// - "x in array" holds when x equals an element; an empty array matches nothing.
// - Arithmetic (+ - * and bitwise &) is integer arithmetic as in SQLite; nil in, nil out.
// - Transformable attributes only take nil tests in SQL (their column holds an encoding).
// - "x in subquery" (a Subquery argument, below) holds when x equals the subquery's attribute
//   on some record of its entity meeting its predicate; nil equals nothing there.
// - The key "objectID" (no attribute may take that name) is the record's own key, an integer:
//   "objectID in %@" with a list of keys holds for exactly those records. Unsaved records'
//   keys are their temporary ones.
enum class CompareOp { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

enum class StringOp { Contains, BeginsWith, EndsWith };

// The key a predicate names a record's own key by.
inline constexpr const char *kObjectIdKey = "objectID";

// The [c] and [d] modifiers of the string operators, as flags.
enum StringOption : unsigned {
    NoStringOptions = 0,
    CaseInsensitive = 1,      // [c]
    DiacriticInsensitive = 2, // [d]
};

// A WHERE clause for one entity's table: column names are the attribute names in double
// quotes, every value is a "?" placeholder, bound in order from `binds`. Binds are only
// qint64, double, QString or QByteArray, never nil; an empty QString is empty text and an
// empty QByteArray an empty BLOB (bind it with a non-null pointer, or SQLite makes it NULL).
// The clause may call the functions installed by registerStoreFunctions() (TextFold.h).
struct SqlWhere
{
    QString sql;
    QVariantList binds;
};

struct Subquery;

class Predicate
{
public:
    struct Node;
    using TypeOf = std::function<std::optional<AttributeType>(const QString &key)>;

    // The predicate that every record satisfies (TRUEPREDICATE).
    Predicate();

    // Parses a predicate format string. Placeholders take the arguments in order:
    // %@ any value (QString, number, bool, QDateTime, QVariantList/QStringList for "in", or
    // any other value such as an ObjectId, compared by equality only); %d %i %ld %lld %u
    // integers; %f %lf doubles; %K an attribute name; %% a literal percent sign. Arguments are
    // always values, never predicate text: a string argument cannot change the predicate's
    // shape. An invalid QVariant is nil ("x = %@" becomes "x = nil"); a null QString is the
    // empty string. Inside quotes only "%%" is special (one "%"); "%@" there is plain text.
    // Malformed text, a missing argument or an argument of the wrong kind is an Error.
    // Arguments beyond the last placeholder are ignored.
    static Result<Predicate> parse(const QString &format, const QVariantList &args = {});

    static Predicate truePredicate();
    static Predicate falsePredicate();
    // key <op> value; a nil value gives the nil tests "key = nil" / "key != nil".
    static Predicate compare(const QString &key, CompareOp op, const QVariant &value);
    // key <op> key2, e.g. "startpos = endpos".
    static Predicate keyCompare(const QString &key, CompareOp op, const QString &key2);
    static Predicate in(const QString &key, const QVariantList &values);
    // key in the values of a subquery ("topicid in %@" with a Subquery argument).
    static Predicate inSubquery(const QString &key, const Subquery &subquery);
    static Predicate contains(const QString &key, const QString &value, unsigned options = 0);
    static Predicate beginsWith(const QString &key, const QString &value, unsigned options = 0);
    static Predicate endsWith(const QString &key, const QString &value, unsigned options = 0);
    // (key & mask) <op> value, for flag words.
    static Predicate bitAnd(const QString &key, qint64 mask, CompareOp op, qint64 value);
    static Predicate isNil(const QString &key);
    static Predicate andOf(const QList<Predicate> &parts); // empty: true
    static Predicate orOf(const QList<Predicate> &parts);  // empty: false
    static Predicate notOf(const Predicate &p);

    // The WHERE clause for this predicate. `typeOf` answers the attribute type of a key, or
    // nullopt for a key the entity does not have, which makes the whole call an Error (as
    // does a comparison the SQL form cannot express, such as a transformable attribute
    // against a value).
    Result<SqlWhere>
    toSql(const std::function<std::optional<AttributeType>(const QString &key)> &typeOf) const;
    // The same for a predicate that may hold subqueries, each read inside the clause over its
    // entity's table (`table` is the table the clause filters). `typesOf` answers the
    // attribute types of an entity by name, or an empty function for an unknown entity;
    // without them a subquery is an Error. `leadsIndex` tells whether an index of an entity
    // begins with an attribute, which decides how SQLite is asked for a subquery's values
    // (without it, as a list read once).
    using LeadsIndex = std::function<bool(const QString &entity, const QString &key)>;
    Result<SqlWhere> toSql(const TypeOf &typeOf, const QString &table,
                           const std::function<TypeOf(const QString &entity)> &typesOf,
                           const LeadsIndex &leadsIndex = {}) const;

    // Evaluates the predicate on a record in memory. `valueOf` answers an attribute's value
    // in the store's in-memory form (QString, qint64, double, bool, QDateTime in UTC,
    // QByteArray, a decoded transformable tree; invalid for nil).
    // A subquery holds nothing here: resolve it first (resolved()).
    bool evaluate(const std::function<QVariant(const QString &key)> &valueOf) const;

    // The entities the predicate's subqueries read, nested ones included, each once.
    QStringList subqueryEntities() const;
    // This predicate with every subquery replaced by the list of its values, as `valuesOf`
    // answers them (the in-memory form of "x in subquery"); an error of `valuesOf` is the
    // answer's.
    Result<Predicate>
    resolved(const std::function<Result<QVariantList>(const Subquery &subquery)> &valuesOf) const;

    // A readable rendering in predicate syntax, for logs and tests; parse(format()) gives an
    // equal predicate for predicates whose values are strings, numbers, booleans and arrays.
    QString format() const;

    // The attribute names the predicate reads, each once, in order of first use.
    QStringList keys() const;

    // Internal: the tree, for the back-ends.
    const Node &node() const { return *m_node; }
    explicit Predicate(std::shared_ptr<const Node> node);

private:
    std::shared_ptr<const Node> m_node;
};

// The values of one attribute over the records of an entity that meet a predicate, as the
// right side of "in": "topicid in %@" with {"Topic", "topicid", scope} holds for a record whose
// topicid is the topicid of a Topic meeting `scope`. The SQL form reads it inside the same
// statement, so a long list of values never travels through the caller.
struct Subquery
{
    QString entity;
    QString key;
    Predicate where;
};

} // namespace store

Q_DECLARE_METATYPE(store::Subquery)
