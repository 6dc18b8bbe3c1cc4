// SPDX-License-Identifier: AGPL-3.0-or-later
// The SQL back-end: turns a predicate into a WHERE clause with bound values.
//
// Every condition it emits is two-valued (1 or 0, never NULL), so NOT, AND and OR behave as in
// memory: "x = v" becomes "x IS ?", an ordering test is guarded by "x IS NOT NULL", and the
// text functions answer 0 for NULL. Values are converted to the column form of the attribute
// before binding, the way the in-memory back-end converts them before comparing.

#include "Predicate.h"
#include "Predicate_p.h"
#include "Model.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace store {

using pred::ColumnKind;
using pred::Expr;

namespace {

// Above this many elements "in" binds one JSON array instead of one value per element, so
// long id lists stay far below SQLite's limit on bound values, and a statement's text stays
// the same whatever the length of its list: statements are kept by their text, and one whose
// list grows by an element each search would be compiled again every time.
constexpr int kMaxInlineInList = 8;

struct Frag
{
    QString sql;
    QVariantList binds;
};

Frag text(const char *sql)
{
    return {QString::fromLatin1(sql), {}};
}

Frag bound(const QVariant &value)
{
    return {QStringLiteral("?"), {value}};
}

// Joins fragments and literal SQL in order, keeping the binds in placeholder order.
class FragBuilder
{
public:
    FragBuilder &operator<<(const Frag &f)
    {
        m_f.sql += f.sql;
        m_f.binds += f.binds;
        return *this;
    }
    FragBuilder &operator<<(const char *sql)
    {
        m_f.sql += QLatin1String(sql);
        return *this;
    }
    Frag take() { return std::move(m_f); }

private:
    Frag m_f;
};

Frag boolFrag(bool b)
{
    return text(b ? "1" : "0");
}

struct SqlSide
{
    Frag frag;                      // empty for a constant: bound once its form is known
    QVariant value;                 // constant
    std::optional<ColumnKind> kind; // nullopt: a nil constant
    bool constant = false;
    bool computed = false; // arithmetic
};

const char *sqlOp(CompareOp op)
{
    switch (op) {
    case CompareOp::Equal:
        return " IS ";
    case CompareOp::NotEqual:
        return " IS NOT ";
    case CompareOp::Less:
        return " < ";
    case CompareOp::LessOrEqual:
        return " <= ";
    case CompareOp::Greater:
        return " > ";
    case CompareOp::GreaterOrEqual:
        return " >= ";
    }
    return " IS ";
}

QString jsonString(const QString &s)
{
    // Ids and keys, the usual lists, need no escape: copied whole instead of one character
    // at a time.
    const bool plain = std::none_of(s.cbegin(), s.cend(), [](QChar c) {
        return c.unicode() == u'"' || c.unicode() == u'\\' || c.unicode() < 0x20;
    });
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    if (plain) {
        out += s;
        out += u'"';
        return out;
    }
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            out += u'\\';
            out += c;
        } else if (u < 0x20) {
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QChar(u'0'));
        } else {
            out += c;
        }
    }
    out += u'"';
    return out;
}

using TypesOf = std::function<Predicate::TypeOf(const QString &entity)>;

class SqlBuilder
{
public:
    // `table` names the rows the clause filters, for the subqueries tied to them; `depth` is
    // how deep in subqueries this clause sits.
    explicit SqlBuilder(const Predicate::TypeOf &typeOf, const QString &table = {},
                        const TypesOf *typesOf = nullptr, int depth = 0,
                        const Predicate::LeadsIndex *leadsIndex = nullptr)
        : m_typeOf(typeOf)
        , m_table(table)
        , m_typesOf(typesOf)
        , m_leadsIndex(leadsIndex && *leadsIndex ? leadsIndex : nullptr)
        , m_depth(depth)
    {}

    Result<Frag> node(const Predicate::Node &n)
    {
        using K = Predicate::Node::Kind;
        switch (n.kind) {
        case K::True:
            return boolFrag(true);
        case K::False:
            return boolFrag(false);
        case K::And:
        case K::Or: {
            FragBuilder b;
            b << "(";
            bool first = true;
            for (const Predicate &c : n.children) {
                Result<Frag> part = node(c.node());
                if (!part)
                    return part;
                if (!first)
                    b << (n.kind == K::And ? " AND " : " OR ");
                b << *part;
                first = false;
            }
            b << ")";
            return b.take();
        }
        case K::Not: {
            Result<Frag> inner = node(n.children.first().node());
            if (!inner)
                return inner;
            FragBuilder b;
            b << "(NOT " << *inner << ")";
            return b.take();
        }
        case K::Compare:
            return compare(n);
        case K::StringMatch:
            return stringMatch(n);
        case K::In:
            return in(n);
        case K::InSubquery:
            return inSubquery(n);
        }
        return Error(QStringLiteral("unknown predicate node"));
    }

private:
    static QString quoteKey(const QString &key)
    {
        QString q = key;
        q.replace(u'"', QStringLiteral("\"\""));
        return u'"' + q + u'"';
    }

    Result<SqlSide> side(const Expr &e)
    {
        switch (e.kind) {
        case Expr::Kind::Key: {
            if (e.key == QLatin1String(kObjectIdKey)) {
                SqlSide s;
                s.frag = Frag{quoteKey(QString::fromLatin1(kPrimaryKeyColumn)), {}};
                s.kind = ColumnKind::Number;
                return s;
            }
            const std::optional<AttributeType> type = m_typeOf(e.key);
            if (!type)
                return Error(QStringLiteral("unknown attribute '%1'").arg(e.key));
            SqlSide s;
            s.frag = Frag{quoteKey(e.key), {}};
            s.kind = pred::kindOfType(*type);
            return s;
        }
        case Expr::Kind::Constant: {
            SqlSide s;
            s.constant = true;
            s.value = e.value;
            s.kind = pred::kindOfValue(e.value);
            return s;
        }
        case Expr::Kind::Negate:
        case Expr::Kind::Add:
        case Expr::Kind::Subtract:
        case Expr::Kind::Multiply:
        case Expr::Kind::BitAnd: {
            Result<Frag> a = arithOperand(*e.left);
            if (!a)
                return a.error();
            FragBuilder b;
            if (e.kind == Expr::Kind::Negate) {
                b << "(-" << *a << ")";
            } else {
                Result<Frag> c = arithOperand(*e.right);
                if (!c)
                    return c.error();
                const char *op = e.kind == Expr::Kind::Add        ? " + "
                                 : e.kind == Expr::Kind::Subtract ? " - "
                                 : e.kind == Expr::Kind::Multiply ? " * "
                                                                  : " & ";
                b << "(" << *a << op << *c << ")";
            }
            SqlSide s;
            s.frag = b.take();
            s.kind = ColumnKind::Number;
            s.computed = true;
            return s;
        }
        }
        return Error(QStringLiteral("unknown operand"));
    }

    Result<Frag> arithOperand(const Expr &e)
    {
        Result<SqlSide> s = side(e);
        if (!s)
            return s.error();
        if (s->constant) {
            const std::optional<QVariant> n = pred::coerce(s->value, ColumnKind::Number);
            if (!n)
                return Error(QStringLiteral("arithmetic needs numbers"));
            return bound(*n);
        }
        if (s->kind != ColumnKind::Number && s->kind != ColumnKind::Date)
            return Error(QStringLiteral("arithmetic on the non-numeric attribute '%1'").arg(e.key));
        return s->frag;
    }

    // A non-null guard for an operand that may be NULL: keeps an ordering test from being
    // unknown, and arithmetic on NULL from satisfying "!=".
    static void notNullGuard(FragBuilder &b, const SqlSide &s, CompareOp op)
    {
        const bool ordering = op != CompareOp::Equal && op != CompareOp::NotEqual;
        if (!s.constant && (ordering || s.computed))
            b << s.frag << " IS NOT NULL AND ";
    }

    static Error opaqueError(const Expr &l, const Expr &r)
    {
        const QString key = l.kind == Expr::Kind::Key ? l.key : r.key;
        return Error(
            QStringLiteral("the transformable attribute '%1' can only be tested against nil")
                .arg(key));
    }

    Result<Frag> compare(const Predicate::Node &n)
    {
        Result<SqlSide> l = side(*n.lhs);
        if (!l)
            return l.error();
        Result<SqlSide> r = side(*n.rhs);
        if (!r)
            return r.error();
        if (l->constant && r->constant)
            return boolFrag(pred::evaluateNode(n, [](const QString &) { return QVariant(); }));

        // Nil tests.
        if (!l->kind || !r->kind) {
            const SqlSide &x = l->kind ? *l : *r;
            FragBuilder b;
            if (n.op == CompareOp::Equal)
                b << "(" << x.frag << " IS NULL)";
            else if (n.op == CompareOp::NotEqual)
                b << "(" << x.frag << " IS NOT NULL)";
            else
                b << boolFrag(false);
            return b.take();
        }

        if (*l->kind == ColumnKind::Opaque || *r->kind == ColumnKind::Opaque) {
            if ((l->constant && *r->kind != ColumnKind::Opaque) ||
                (r->constant && *l->kind != ColumnKind::Opaque)) {
                // An id or tree against an ordinary attribute: never equal.
                return boolFrag(n.op == CompareOp::NotEqual);
            }
            return opaqueError(*n.lhs, *n.rhs);
        }

        if (!l->constant && !r->constant) {
            if (!pred::kindsComparable(*l->kind, *r->kind))
                return Error(
                    QStringLiteral("cannot compare '%1' with '%2': different types")
                        .arg(n.lhs->key.isEmpty() ? QStringLiteral("(expression)") : n.lhs->key,
                             n.rhs->key.isEmpty() ? QStringLiteral("(expression)") : n.rhs->key));
        } else {
            SqlSide &c = l->constant ? *l : *r;
            const SqlSide &x = l->constant ? *r : *l;
            const std::optional<QVariant> cell = pred::coerce(c.value, *x.kind);
            if (!cell) // no form in this column: unequal and unordered
                return boolFrag(n.op == CompareOp::NotEqual);
            c.frag = bound(*cell);
        }

        FragBuilder b;
        b << "(";
        notNullGuard(b, *l, n.op);
        notNullGuard(b, *r, n.op);
        b << l->frag << sqlOp(n.op) << r->frag << ")";
        return b.take();
    }

    // The operand of a text operator as a column of text, bound text, or nullopt when the
    // operator cannot hold (nil, or not text).
    Result<std::optional<Frag>> textOperand(SqlSide &s, const Expr &l, const Expr &r)
    {
        if (!s.kind)
            return std::optional<Frag>();
        if (s.constant) {
            const std::optional<QVariant> t = pred::coerce(s.value, ColumnKind::Text);
            if (!t)
                return std::optional<Frag>();
            s.value = *t;
            return std::optional<Frag>(bound(*t));
        }
        if (*s.kind == ColumnKind::Opaque)
            return opaqueError(l, r);
        if (*s.kind != ColumnKind::Text)
            return std::optional<Frag>();
        return std::optional<Frag>(s.frag);
    }

    Result<Frag> stringMatch(const Predicate::Node &n)
    {
        Result<SqlSide> l = side(*n.lhs);
        if (!l)
            return l.error();
        Result<SqlSide> r = side(*n.rhs);
        if (!r)
            return r.error();
        if (l->constant && r->constant)
            return boolFrag(pred::evaluateNode(n, [](const QString &) { return QVariant(); }));
        Result<std::optional<Frag>> hay = textOperand(*l, *n.lhs, *n.rhs);
        if (!hay)
            return hay.error();
        Result<std::optional<Frag>> needle = textOperand(*r, *n.lhs, *n.rhs);
        if (!needle)
            return needle.error();
        if (!*hay || !*needle)
            return boolFrag(false);

        FragBuilder b;
        if (n.options == NoStringOptions && r->constant) {
            // Exact tests with built-in functions (never LIKE: it folds ASCII case and gives
            // "%" and "_" a meaning).
            const QString needleText = r->value.toString();
            b << "(" << **hay << " IS NOT NULL";
            if (!needleText.isEmpty()) {
                const qint64 length = pred::codePointLength(needleText);
                switch (n.stringOp) {
                case StringOp::Contains:
                    b << " AND instr(" << **hay << ", " << **needle << ") > 0";
                    break;
                case StringOp::BeginsWith:
                    b << " AND substr(" << **hay << ", 1, " << bound(length) << ") = " << **needle;
                    break;
                case StringOp::EndsWith:
                    b << " AND substr(" << **hay << ", " << bound(-length) << ") = " << **needle;
                    break;
                }
            }
            b << ")";
            return b.take();
        }
        const char *function = n.stringOp == StringOp::Contains     ? "store_contains("
                               : n.stringOp == StringOp::BeginsWith ? "store_beginswith("
                                                                    : "store_endswith(";
        b << function << **hay << ", " << **needle << ", " << bound(qint64(n.options)) << ")";
        return b.take();
    }

    Result<Frag> in(const Predicate::Node &n)
    {
        Result<SqlSide> l = side(*n.lhs);
        if (!l)
            return l.error();
        if (l->constant)
            return boolFrag(pred::evaluateNode(n, [](const QString &) { return QVariant(); }));
        if (*l->kind == ColumnKind::Opaque)
            return opaqueError(*n.lhs, *n.lhs);

        const QVariantList items = n.rhs->value.toList();
        // Record keys and other integers against a number column, the usual long list: each
        // is its own cell, written straight into the array.
        if ((*l->kind == ColumnKind::Number || *l->kind == ColumnKind::Date) && items.size() > kMaxInlineInList
            && std::all_of(items.cbegin(), items.cend(),
                           [](const QVariant &item) { return item.typeId() == QMetaType::LongLong; })) {
            QString json;
            json.reserve(items.size() * 8 + 2);
            json += u'[';
            char digits[24];
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (i)
                    json += u',';
                const auto end = std::to_chars(digits, digits + sizeof digits, items.at(i).toLongLong()).ptr;
                json += QLatin1StringView(digits, end - digits);
            }
            json += u']';
            FragBuilder b;
            b << "(" << l->frag << " IS NOT NULL AND " << l->frag << " IN (SELECT value FROM json_each("
              << bound(json) << ")))";
            return b.take();
        }
        QVariantList cells;
        bool jsonable = *l->kind != ColumnKind::Blob;
        for (const QVariant &item : items) {
            if (pred::isNil(item))
                continue;
            if (std::optional<QVariant> cell = pred::coerce(item, *l->kind)) {
                if (cell->typeId() == QMetaType::Double && !std::isfinite(cell->toDouble()))
                    jsonable = false;
                cells << *cell;
            }
        }
        if (cells.isEmpty())
            return boolFrag(false);

        FragBuilder b;
        b << "(" << l->frag << " IS NOT NULL AND " << l->frag << " IN (";
        if (jsonable && cells.size() > kMaxInlineInList) {
            QString json;
            json += u'[';
            for (qsizetype i = 0; i < cells.size(); ++i) {
                if (i)
                    json += u',';
                const QVariant &c = cells.at(i);
                if (c.typeId() == QMetaType::QString)
                    json += jsonString(c.toString());
                else if (c.typeId() == QMetaType::LongLong)
                    json += QString::number(c.toLongLong());
                else
                    json += QString::number(c.toDouble(), 'g', 17);
            }
            json += u']';
            b << "SELECT value FROM json_each(" << bound(json) << ")";
        } else {
            for (qsizetype i = 0; i < cells.size(); ++i) {
                if (i)
                    b << ", ";
                b << bound(cells.at(i));
            }
        }
        b << "))";
        return b.take();
    }

    // Whether the subquery's own predicate, in one of the terms it cannot hold without,
    // tests an attribute other than its key for equality (a value, nil or a list) where an
    // index begins with it.
    bool testsOtherIndexedEquality(const Predicate::Node &n, const Subquery &q) const
    {
        using K = Predicate::Node::Kind;
        const auto indexedOther = [&](const Expr &e) {
            return e.kind == Expr::Kind::Key && e.key != q.key && (*m_leadsIndex)(q.entity, e.key);
        };
        switch (n.kind) {
        case K::And:
            return std::any_of(n.children.cbegin(), n.children.cend(),
                               [&](const Predicate &c) { return testsOtherIndexedEquality(c.node(), q); });
        case K::Compare:
            return n.op == CompareOp::Equal && ((indexedOther(*n.lhs) && n.rhs->isConstant()) ||
                                                (indexedOther(*n.rhs) && n.lhs->isConstant()));
        case K::In:
        case K::InSubquery:
            return indexedOther(*n.lhs);
        default:
            return false;
        }
    }

    // "x in subquery". Its predicate names only its own table's attributes (a nested subquery
    // is tied to this one's rows the same way), so it can be asked two ways:
    // - as a list read once per statement, "x IN (SELECT key FROM entity WHERE ...)";
    // - as an EXISTS tied to each outer row through an index of the key, which looks at only
    //   the subquery's rows of that row's value: far less when the outer rows are few and the
    //   subquery's scope wide (the notebooks of a library section).
    // The tied form only when an index begins with the key and no other index serves an
    // equality of the predicate: with no statistics SQLite may take the inner search through
    // that other index instead and walk most of the table for every outer row.
    Result<Frag> inSubquery(const Predicate::Node &n)
    {
        const Subquery &q = *n.subquery;
        if (!m_typesOf || m_table.isEmpty())
            return Error(QStringLiteral("a subquery of %1 needs the tables of its entities").arg(q.entity));
        Result<SqlSide> l = side(*n.lhs);
        if (!l)
            return l.error();
        const Predicate::TypeOf inner = (*m_typesOf)(q.entity);
        if (!inner)
            return Error(QStringLiteral("a subquery of the unknown entity '%1'").arg(q.entity));
        const std::optional<AttributeType> type = inner(q.key);
        if (!type)
            return Error(QStringLiteral("unknown attribute '%1' of %2").arg(q.key, q.entity));
        const ColumnKind kind = pred::kindOfType(*type);
        if (kind != *l->kind || kind == ColumnKind::Opaque)
            return Error(QStringLiteral("'%1' and %2's '%3' are not of one kind").arg(n.lhs->key, q.entity, q.key));
        const QString alias = QStringLiteral("_sub%1").arg(m_depth + 1);
        Result<Frag> where = SqlBuilder(inner, alias, m_typesOf, m_depth + 1, m_leadsIndex).node(q.where.node());
        if (!where)
            return where;
        const bool tied = m_leadsIndex && (*m_leadsIndex)(q.entity, q.key) && !testsOtherIndexedEquality(q.where.node(), q);
        FragBuilder b;
        if (tied) {
            b << Frag{QStringLiteral("EXISTS (SELECT 1 FROM %1 AS %2 WHERE %2.%3 = %4.%5 AND ")
                          .arg(quoteKey(q.entity), quoteKey(alias), quoteKey(q.key), quoteKey(m_table),
                               quoteKey(n.lhs->key)),
                      {}}
              << *where << ")";
        } else {
            // Nil stays out of both sides, so the test is 1 or 0 as every condition here is:
            // NOT must keep the rows it does not match.
            b << "(" << l->frag << " IS NOT NULL AND " << l->frag
              << Frag{QStringLiteral(" IN (SELECT %2.%3 FROM %1 AS %2 WHERE %2.%3 IS NOT NULL AND ")
                          .arg(quoteKey(q.entity), quoteKey(alias), quoteKey(q.key)),
                      {}}
              << *where << "))";
        }
        return b.take();
    }

    const Predicate::TypeOf &m_typeOf;
    QString m_table;
    const TypesOf *m_typesOf = nullptr;
    const Predicate::LeadsIndex *m_leadsIndex = nullptr;
    int m_depth = 0;
};

} // namespace

Result<SqlWhere> Predicate::toSql(
    const std::function<std::optional<AttributeType>(const QString &key)> &typeOf) const
{
    Result<Frag> f = SqlBuilder(typeOf).node(*m_node);
    if (!f)
        return f.error();
    return SqlWhere{std::move(f->sql), std::move(f->binds)};
}

Result<SqlWhere> Predicate::toSql(const TypeOf &typeOf, const QString &table,
                                  const std::function<TypeOf(const QString &entity)> &typesOf,
                                  const LeadsIndex &leadsIndex) const
{
    Result<Frag> f = SqlBuilder(typeOf, table, &typesOf, 0, &leadsIndex).node(*m_node);
    if (!f)
        return f.error();
    return SqlWhere{std::move(f->sql), std::move(f->binds)};
}

} // namespace store
