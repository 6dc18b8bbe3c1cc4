// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Predicate.h"
#include "Predicate_p.h"

#include <platform/foundation/ValueDescription.h>

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <cstring>
#include <limits>

namespace store::pred {

// Builds predicate trees, renders them as text and supplies the value rules for judging them. The
// first half turns values into cells (64-bit integer, double, string or bytes) with coerce(), then
// compares and combines cells in step with SQLite's own rules. The second half holds the Predicate
// factories, which fill a node and then share it as const, so copies of a predicate can share one
// tree. The walks at the end read that tree recursively: to format it, to list its keys and
// subquery entities, or to build a new tree with the subqueries replaced by their values.
ExprPtr keyExpr(const QString &key)
{
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Kind::Key;
    e->key = key;
    return e;
}

ExprPtr constExpr(const QVariant &value)
{
    auto e = std::make_shared<Expr>();
    e->kind = Expr::Kind::Constant;
    e->value = value;
    return e;
}

// Builds an arithmetic node, or folds it to a constant when its operands are constants: 6 & 3
// becomes the constant 2. For Negate, `right` is null and `left` is the operand. A constant that
// is not a number gives an error; a key is accepted here whatever its type, since the entity is
// not known at this point.
Result<ExprPtr> arithExpr(Expr::Kind kind, ExprPtr left, ExprPtr right)
{
    const auto numericConstant = [](const ExprPtr &e) -> std::optional<QVariant> {
        if (!e || !e->isConstant())
            return std::nullopt;
        // Text is refused before coerce() is asked, because coerce() would read "5" as the number
        // 5.
        if (e->value.typeId() == QMetaType::QString || isNil(e->value))
            return std::nullopt; // "abc" + 1 has no meaning; SQLite would make it 1
        return coerce(e->value, ColumnKind::Number);
    };
    // Checked for both sides before any folding, so the dereferences of numericConstant() below
    // have a value. The null right side of Negate is skipped.
    for (const ExprPtr &side : {left, right}) {
        if (side && side->isConstant() && !numericConstant(side))
            return Error(QStringLiteral("arithmetic needs numbers, not %1")
                             .arg(side->value.toString().isEmpty()
                                      ? QString::fromLatin1(side->value.typeName())
                                      : side->value.toString()));
    }
    if (kind == Expr::Kind::Negate) {
        // Negation is computed as 0 - x, which lets arith() handle the one integer without a
        // positive twin: the smallest 64-bit value overflows and becomes the double
        // 9223372036854775808.0.
        if (left->isConstant())
            return constExpr(arith(Expr::Kind::Subtract, qint64(0), *numericConstant(left)));
    } else if (left->isConstant() && right->isConstant()) {
        return constExpr(arith(kind, *numericConstant(left), *numericConstant(right)));
    }
    // At least one side depends on a record's key, so the operation is kept as a node. A constant
    // side stays as it was given; its cell form was only needed for the check.
    auto e = std::make_shared<Expr>();
    e->kind = kind;
    e->left = std::move(left);
    e->right = std::move(right);
    return ExprPtr(e);
}

// Booleans count as numbers, matching coerce(), which turns them into 0 or 1. The switch has no
// default so that the compiler can point out a new attribute type; the last return covers a value
// outside the enum.
ColumnKind kindOfType(AttributeType type)
{
    switch (type) {
    case AttributeType::String:
        return ColumnKind::Text;
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
    case AttributeType::Double:
    case AttributeType::Boolean:
        return ColumnKind::Number;
    case AttributeType::Date:
        return ColumnKind::Date;
    case AttributeType::Binary:
        return ColumnKind::Blob;
    case AttributeType::Transformable:
        return ColumnKind::Opaque;
    }
    return ColumnKind::Opaque;
}

// A valid variant that holds a null QString or QByteArray is not nil here; only a missing value, a
// nullptr or an invalid date is.
bool isNil(const QVariant &v)
{
    if (!v.isValid() || v.typeId() == QMetaType::Nullptr)
        return true;
    // The store writes an invalid date as NULL, so it is nil here as well.
    return v.typeId() == QMetaType::QDateTime && !v.toDateTime().isValid();
}

namespace {


// Integers become signed 64-bit cells. An unsigned value above 9223372036854775807 does not fit
// and becomes a double, so it stays large and positive instead of wrapping to a negative number;
// its last digits may be rounded.
QVariant integerCell(const QVariant &v)
{
    const int id = v.typeId();
    if (id == QMetaType::ULongLong || id == QMetaType::ULong) {
        const qulonglong u = v.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return double(u);
        return qint64(u);
    }
    return v.toLongLong();
}

// Seconds since the Unix epoch with milliseconds as the fraction: 1500 ms gives 1.5.
double dateSeconds(const QVariant &v)
{
    return double(v.toDateTime().toMSecsSinceEpoch()) / 1000.0;
}

// Numeric text in the column form SQLite's numeric affinity would give it.
std::optional<QVariant> numberFromText(const QString &text)
{
    // The integer reading comes first because it is exact: "9007199254740993" read as a double
    // would end in 2. Text such as "4.5", or an integer beyond 64 bits, falls through to the
    // double.
    const QString t = text.trimmed();
    bool ok = false;
    const qint64 i = t.toLongLong(&ok);
    if (ok)
        return QVariant(i);
    const double d = t.toDouble(&ok);
    // Qt also parses "inf" and "nan" as doubles; the finite check keeps them from becoming
    // numbers.
    if (ok && std::isfinite(d))
        return QVariant(d);
    return std::nullopt;
}

// Expects a cell that is already a 64-bit integer or a double. The shortest form that reads back
// to the same double is used, so 0.1 gives "0.1" without a tail of rounding digits.
QString textOfNumber(const QVariant &cell)
{
    if (cell.typeId() == QMetaType::LongLong)
        return QString::number(cell.toLongLong());
    return QString::number(cell.toDouble(), 'g', QLocale::FloatingPointShortest);
}

// Exact comparison of an integer with a double, as SQLite does it.
int compareIntDouble(qint64 i, double d)
{
    // NaN has no place in the order, so it is put below the integers.
    if (std::isnan(d))
        return 1;
    // These two bounds are 2^63 and -2^63. They decide the cases outside the integer range and
    // keep the cast of d further down within it.
    if (d >= 9223372036854775808.0)
        return -1;
    if (d < -9223372036854775808.0)
        return 1;
    // Comparing as doubles settles most pairs, such as 3 against 3.5. A tie may only come from
    // rounding: 9007199254740993 becomes 9007199254740992.0 and looks equal to that double, so the
    // integers are compared next and give 1.
    const double di = double(i);
    if (di < d)
        return -1;
    if (di > d)
        return 1;
    const qint64 id = qint64(d); // d is integral here or within one ulp of i
    return i < id ? -1 : (i > id ? 1 : 0);
}

// UTF-16 code units reordered so that surrogates sort above U+E000..U+FFFF: comparing them
// gives Unicode code point order, the order of UTF-8 bytes in SQLite's BINARY collation.
inline int codePointKey(char16_t u)
{
    // The higher range is tested first since it also passes the surrogate test. The two blocks
    // swap places without overlap: 0xFF5E maps to 0xF75E and the surrogate 0xD83D to 0xF83D, so a
    // character beyond U+FFFF sorts above U+FF5E.
    if (u >= 0xE000)
        return u - 0x800;
    if (u >= 0xD800)
        return u + 0x2000;
    return u;
}

int compareCodePoints(const QString &a, const QString &b)
{
    // The first differing unit decides; when one string is a prefix of the other, the shorter
    // comes first, so "ab" is below "abc". Case is significant.
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t *pa = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *pb = reinterpret_cast<const char16_t *>(b.constData());
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] != pb[i])
            return codePointKey(pa[i]) < codePointKey(pb[i]) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

// Nil has no kind, which is why the result is optional. Types not listed, among them QDate and
// lists, count as Opaque, which coerce() does not convert to anything.
std::optional<ColumnKind> kindOfValue(const QVariant &v)
{
    if (isNil(v))
        return std::nullopt;
    const int id = v.typeId();
    if (id == QMetaType::Bool || id == QMetaType::Double || id == QMetaType::Float ||
        isIntegerMetaType(id))
        return ColumnKind::Number;
    if (id == QMetaType::QDateTime)
        return ColumnKind::Date;
    if (id == QMetaType::QString)
        return ColumnKind::Text;
    if (id == QMetaType::QByteArray)
        return ColumnKind::Blob;
    return ColumnKind::Opaque;
}

// Dates and numbers compare with each other because both turn into numeric cells. Opaque values
// are not comparable even with one another, since there is no cell form to compare.
bool kindsComparable(ColumnKind a, ColumnKind b)
{
    const auto numeric = [](ColumnKind k) {
        return k == ColumnKind::Number || k == ColumnKind::Date;
    };
    if (numeric(a) && numeric(b))
        return true;
    return a == b && a != ColumnKind::Opaque;
}

// Turns a value into the cell form of `target`, or gives nothing when it has none. Nil gives
// nothing too, so a caller must tell nil from an unsuitable value by isNil(). The cells it makes
// are the only types compareCells() accepts.
std::optional<QVariant> coerce(const QVariant &v, ColumnKind target)
{
    const std::optional<ColumnKind> from = kindOfValue(v);
    if (!from || target == ColumnKind::Opaque)
        return std::nullopt;
    const int id = v.typeId();
    switch (target) {
    case ColumnKind::Number:
    case ColumnKind::Date:
        if (id == QMetaType::Bool)
            return QVariant(qint64(v.toBool() ? 1 : 0));
        if (isIntegerMetaType(id))
            return integerCell(v);
        if (id == QMetaType::Double || id == QMetaType::Float)
            return QVariant(v.toDouble());
        if (*from == ColumnKind::Date)
            return QVariant(dateSeconds(v));
        // Text converts to a number but not to a date, so "5" suits a Number column and is refused
        // for a Date column.
        if (*from == ColumnKind::Text && target == ColumnKind::Number)
            return numberFromText(v.toString());
        return std::nullopt;
    case ColumnKind::Text:
        if (*from == ColumnKind::Text) {
            const QString s = v.toString();
            return QVariant(s.isNull() ? QString(QStringLiteral("")) : s);
        }
        // The number goes through its own cell form first, so 7 becomes "7" whichever integer type
        // held it. That inner call has a value for any Number kind. A bool is left out and has no
        // text form.
        if (*from == ColumnKind::Number && id != QMetaType::Bool)
            return QVariant(textOfNumber(*coerce(v, ColumnKind::Number)));
        return std::nullopt;
    case ColumnKind::Blob:
        if (*from == ColumnKind::Blob)
            return v;
        return std::nullopt;
    case ColumnKind::Opaque:
        break;
    }
    return std::nullopt;
}

// Orders two cells as -1, 0 or 1. Both must already have passed through coerce(): an int variant,
// for instance, is not recognised. Cells of different classes, such as text and a number, give
// nothing rather than an order.
std::optional<int> compareCells(const QVariant &a, const QVariant &b)
{
    const int ta = a.typeId();
    const int tb = b.typeId();
    const bool na = ta == QMetaType::LongLong || ta == QMetaType::Double;
    const bool nb = tb == QMetaType::LongLong || tb == QMetaType::Double;
    if (na && nb) {
        if (ta == QMetaType::LongLong && tb == QMetaType::LongLong) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        if (ta == QMetaType::LongLong)
            return compareIntDouble(a.toLongLong(), b.toDouble());
        // The operands are swapped to put the integer first, so the sign of the result is turned
        // back.
        if (tb == QMetaType::LongLong)
            return -compareIntDouble(b.toLongLong(), a.toDouble());
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ta == QMetaType::QString && tb == QMetaType::QString)
        return compareCodePoints(a.toString(), b.toString());
    if (ta == QMetaType::QByteArray && tb == QMetaType::QByteArray) {
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        // Bytes compare as unsigned, so 0xFF is above 0x01; on a tie over the common length the
        // shorter array comes first.
        const int c =
            std::memcmp(x.constData(), y.constData(), size_t(std::min(x.size(), y.size())));
        // memcmp promises only the sign, so the result is brought to -1 or 1 like the other
        // branches.
        if (c != 0)
            return c < 0 ? -1 : 1;
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
    return std::nullopt;
}

// `cmp` is the order of the left operand against the right, as compareCells() returns it. Nil or
// incomparable operands have no such number and must be settled before this call.
bool opHolds(CompareOp op, int cmp)
{
    switch (op) {
    case CompareOp::Equal:
        return cmp == 0;
    case CompareOp::NotEqual:
        return cmp != 0;
    case CompareOp::Less:
        return cmp < 0;
    case CompareOp::LessOrEqual:
        return cmp <= 0;
    case CompareOp::Greater:
        return cmp > 0;
    case CompareOp::GreaterOrEqual:
        return cmp >= 0;
    }
    return false;
}

namespace {

// SQLite's CAST of a real to an integer: truncation, saturating at the ends.
qint64 toInteger(const QVariant &cell)
{
    if (cell.typeId() == QMetaType::LongLong)
        return cell.toLongLong();
    const double d = cell.toDouble();
    if (std::isnan(d))
        return 0;
    // The literal is not exact as a double and rounds up to 2^63, the first value too large for
    // the cast below; the largest double under it still converts.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

} // namespace

// Works on numeric cells and is meant for Add, Subtract, Multiply and BitAnd; arithExpr()
// expresses a constant negation as a subtraction. Two integers give an integer as long as the
// result fits, and any double operand makes the result a double, except for BitAnd.
QVariant arith(Expr::Kind kind, const QVariant &a, const QVariant &b)
{
    // Both sides are cut to integers first, so 6.9 & 3 is 6 & 3, which is 2.
    if (kind == Expr::Kind::BitAnd)
        return QVariant(toInteger(a) & toInteger(b));
    const bool ints = a.typeId() == QMetaType::LongLong && b.typeId() == QMetaType::LongLong;
    if (ints) {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        qint64 r = 0;
        bool overflow = false;
        switch (kind) {
        case Expr::Kind::Add:
            overflow = __builtin_add_overflow(x, y, &r);
            break;
        case Expr::Kind::Subtract:
            overflow = __builtin_sub_overflow(x, y, &r);
            break;
        case Expr::Kind::Multiply:
            overflow = __builtin_mul_overflow(x, y, &r);
            break;
        default:
            break;
        }
        // An overflow falls through to the double calculation, as in SQLite: 9223372036854775807 +
        // 1 gives 9223372036854775808.0 rather than a wrapped negative number.
        if (!overflow)
            return QVariant(r);
    }
    const double x = a.toDouble(), y = b.toDouble();
    switch (kind) {
    case Expr::Kind::Add:
        return QVariant(x + y);
    case Expr::Kind::Subtract:
        return QVariant(x - y);
    case Expr::Kind::Multiply:
        return QVariant(x * y);
    default:
        return QVariant();
    }
}

int codePointLength(const QString &s)
{
    int n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A surrogate pair is one character in two units, so its second half is skipped: an "a"
        // followed by an emoji has size 3 and length 2. An unpaired surrogate counts as one.
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

} // namespace store::pred

namespace store {

using pred::Expr;
using pred::ExprPtr;

namespace {

// The node is still mutable here; the caller fills it before wrapping it in a Predicate, which
// holds it as const.
std::shared_ptr<Predicate::Node> makeNode(Predicate::Node::Kind kind)
{
    auto n = std::make_shared<Predicate::Node>();
    n->kind = kind;
    return n;
}

Predicate stringMatch(StringOp op, const QString &key, const QString &value, unsigned options)
{
    auto n = makeNode(Predicate::Node::Kind::StringMatch);
    n->stringOp = op;
    // Bits other than the two known options are dropped, so they cannot reach the node or its
    // text.
    n->options = options & (CaseInsensitive | DiacriticInsensitive);
    n->lhs = pred::keyExpr(key);
    n->rhs = pred::constExpr(value);
    return Predicate(n);
}

Predicate combine(Predicate::Node::Kind kind, const QList<Predicate> &parts)
{
    auto n = makeNode(kind);
    n->children = parts;
    return Predicate(n);
}

} // namespace

// A default predicate matches every record. It copies the one made by truePredicate(), which uses
// the node constructor, so there is no recursion.
Predicate::Predicate()
    : Predicate(truePredicate())
{}

Predicate::Predicate(std::shared_ptr<const Node> node)
    : m_node(std::move(node))
{}

Predicate Predicate::truePredicate()
{
    // One shared node serves every true predicate, so making a default Predicate does not allocate
    // a node after the first time. The static is initialised once even with several threads.
    static const std::shared_ptr<const Node> node = makeNode(Node::Kind::True);
    return Predicate(node);
}

Predicate Predicate::falsePredicate()
{
    return Predicate(makeNode(Node::Kind::False));
}

Predicate Predicate::compare(const QString &key, CompareOp op, const QVariant &value)
{
    auto n = makeNode(Node::Kind::Compare);
    n->op = op;
    n->lhs = pred::keyExpr(key);
    n->rhs = pred::constExpr(value);
    return Predicate(n);
}

Predicate Predicate::keyCompare(const QString &key, CompareOp op, const QString &key2)
{
    auto n = makeNode(Node::Kind::Compare);
    n->op = op;
    n->lhs = pred::keyExpr(key);
    n->rhs = pred::keyExpr(key2);
    return Predicate(n);
}

Predicate Predicate::in(const QString &key, const QVariantList &values)
{
    auto n = makeNode(Node::Kind::In);
    n->lhs = pred::keyExpr(key);
    // The whole list becomes a single constant, with its items kept as given. An InSubquery node
    // takes this same shape once resolved.
    n->rhs = pred::constExpr(values);
    return Predicate(n);
}

Predicate Predicate::inSubquery(const QString &key, const Subquery &subquery)
{
    auto n = makeNode(Node::Kind::InSubquery);
    n->lhs = pred::keyExpr(key);
    // The subquery is copied into the node, so the caller's object may change or go away
    // afterwards.
    n->subquery = std::make_shared<const Subquery>(subquery);
    return Predicate(n);
}

Predicate Predicate::contains(const QString &key, const QString &value, unsigned options)
{
    return stringMatch(StringOp::Contains, key, value, options);
}

Predicate Predicate::beginsWith(const QString &key, const QString &value, unsigned options)
{
    return stringMatch(StringOp::BeginsWith, key, value, options);
}

Predicate Predicate::endsWith(const QString &key, const QString &value, unsigned options)
{
    return stringMatch(StringOp::EndsWith, key, value, options);
}

Predicate Predicate::bitAnd(const QString &key, qint64 mask, CompareOp op, qint64 value)
{
    auto n = makeNode(Node::Kind::Compare);
    n->op = op;
    // The result is dereferenced without a check because the error needs a constant that is not a
    // number, and the mask is an integer. With a key on the left nothing is folded either, so the
    // node keeps its BitAnd form.
    n->lhs = *pred::arithExpr(Expr::Kind::BitAnd, pred::keyExpr(key), pred::constExpr(mask));
    n->rhs = pred::constExpr(value);
    return Predicate(n);
}

Predicate Predicate::isNil(const QString &key)
{
    // A nil test is an Equal comparison with an invalid variant, so code that reads Compare nodes
    // must treat a nil constant as a null test. It formats as "key == nil".
    return compare(key, CompareOp::Equal, QVariant());
}

Predicate Predicate::andOf(const QList<Predicate> &parts)
{
    // With no parts there is no condition to fail, so the result is true; orOf() with no parts is
    // false because nothing can hold. It also keeps childless And and Or nodes, which would format
    // as nothing, from being made here.
    return parts.isEmpty() ? truePredicate() : combine(Node::Kind::And, parts);
}

Predicate Predicate::orOf(const QList<Predicate> &parts)
{
    return parts.isEmpty() ? falsePredicate() : combine(Node::Kind::Or, parts);
}

Predicate Predicate::notOf(const Predicate &p)
{
    // Not carries exactly one child, which formatNode() relies on when it takes the first.
    return combine(Node::Kind::Not, {p});
}

// ---- rendering ---------------------------------------------------------------------------

namespace {

const char *opText(CompareOp op)
{
    switch (op) {
    case CompareOp::Equal:
        return "==";
    case CompareOp::NotEqual:
        return "!=";
    case CompareOp::Less:
        return "<";
    case CompareOp::LessOrEqual:
        return "<=";
    case CompareOp::Greater:
        return ">";
    case CompareOp::GreaterOrEqual:
        return ">=";
    }
    return "?";
}

// Backslashes and double quotes are escaped along with line breaks and tabs, so a value cannot end
// its own quotes in the text and the result stays on one line.
QString quoted(const QString &s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    for (QChar c : s) {
        switch (c.unicode()) {
        case '"':
            out += u"\\\"";
            break;
        case '\\':
            out += u"\\\\";
            break;
        case '\n':
            out += u"\\n";
            break;
        case '\t':
            out += u"\\t";
            break;
        case '\r':
            out += u"\\r";
            break;
        default:
            out += c;
        }
    }
    out += u'"';
    return out;
}

QString formatValue(const QVariant &v)
{
    // The order of the tests matters: an invalid date must print as nil before the date branch
    // sees it, and a bool as YES or NO before the number branch would print it as 1 or 0.
    if (pred::isNil(v))
        return QStringLiteral("nil");
    const int id = v.typeId();
    if (id == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    if (id == QMetaType::QString)
        return quoted(v.toString());
    // Items are formatted by the same rules, so a list of 1 and "a" prints as {1, "a"}.
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList) {
        QStringList items;
        for (const QVariant &item : v.toList())
            items << formatValue(item);
        return u'{' + items.join(QStringLiteral(", ")) + u'}';
    }
    // Seconds with three decimals keep the milliseconds: 1500 ms after the epoch prints as 1.500
    // inside the CAST.
    if (id == QMetaType::QDateTime)
        return QStringLiteral("CAST(%1, \"NSDate\")")
            .arg(QString::number(double(v.toDateTime().toMSecsSinceEpoch()) / 1000.0, 'f', 3));
    if (auto n = pred::kindOfValue(v); n == pred::ColumnKind::Number)
        return pred::coerce(v, pred::ColumnKind::Number)->toString();
    if (id == QMetaType::QByteArray)
        return QStringLiteral("<%1 bytes>").arg(v.toByteArray().size());
    const QString text = v.toString();
    return QStringLiteral("<%1%2>").arg(QString::fromLatin1(v.typeName()),
                                        text.isEmpty() ? QString() : u' ' + text);
}

bool isReservedWord(const QString &word)
{
    static const QStringList words = {
        QStringLiteral("AND"),           QStringLiteral("OR"),
        QStringLiteral("NOT"),           QStringLiteral("IN"),
        QStringLiteral("CONTAINS"),      QStringLiteral("BEGINSWITH"),
        QStringLiteral("ENDSWITH"),      QStringLiteral("LIKE"),
        QStringLiteral("MATCHES"),       QStringLiteral("BETWEEN"),
        QStringLiteral("YES"),           QStringLiteral("NO"),
        QStringLiteral("TRUE"),          QStringLiteral("FALSE"),
        QStringLiteral("NIL"),           QStringLiteral("NULL"),
        QStringLiteral("TRUEPREDICATE"), QStringLiteral("FALSEPREDICATE"),
        QStringLiteral("ANY"),           QStringLiteral("ALL"),
        QStringLiteral("SOME"),          QStringLiteral("NONE")};
    // Keywords match in any case, so a key named "all" is reserved just like "ALL"; formatExpr()
    // then writes it as #all.
    return words.contains(word, Qt::CaseInsensitive);
}

QString formatExpr(const Expr &e)
{
    switch (e.kind) {
    case Expr::Kind::Key:
        return isReservedWord(e.key) ? u'#' + e.key : e.key;
    case Expr::Kind::Constant:
        return formatValue(e.value);
    case Expr::Kind::Negate:
        return QStringLiteral("-") + formatExpr(*e.left);
    case Expr::Kind::Add:
    case Expr::Kind::Subtract:
    case Expr::Kind::Multiply:
    case Expr::Kind::BitAnd: {
        const char *sign = e.kind == Expr::Kind::Add        ? " + "
                           : e.kind == Expr::Kind::Subtract ? " - "
                           : e.kind == Expr::Kind::Multiply ? " * "
                                                            : " & ";
        // Binary arithmetic is put in parentheses wherever it stands, so no precedence has to be
        // known: a bitAnd() test on zindex prints as (zindex & 16384) == 0.
        return u'(' + formatExpr(*e.left) + QLatin1String(sign) + formatExpr(*e.right) + u')';
    }
    }
    return QString();
}

// `nested` says that the text goes inside a larger expression, where an And or Or needs
// parentheses. An Or inside an And gives (a == 1 OR b == 2) AND c == 3, while the outermost And
// stays bare.
QString formatNode(const Predicate::Node &n, bool nested)
{
    using K = Predicate::Node::Kind;
    switch (n.kind) {
    case K::True:
        return QStringLiteral("TRUEPREDICATE");
    case K::False:
        return QStringLiteral("FALSEPREDICATE");
    case K::Not:
        return QStringLiteral("NOT ") + formatNode(n.children.first().node(), true);
    case K::And:
    case K::Or: {
        // A group of one adds nothing and prints as its child. `nested` is passed on unchanged
        // because the child takes the group's place.
        if (n.children.size() == 1)
            return formatNode(n.children.first().node(), nested);
        QStringList parts;
        for (const Predicate &c : n.children)
            parts << formatNode(c.node(), true);
        const QString text =
            parts.join(n.kind == K::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
        return nested ? u'(' + text + u')' : text;
    }
    case K::Compare:
        return formatExpr(*n.lhs) + u' ' + QLatin1String(opText(n.op)) + u' ' + formatExpr(*n.rhs);
    case K::StringMatch: {
        QString op = n.stringOp == StringOp::Contains     ? QStringLiteral("CONTAINS")
                     : n.stringOp == StringOp::BeginsWith ? QStringLiteral("BEGINSWITH")
                                                          : QStringLiteral("ENDSWITH");
        if (n.options) {
            op += u'[';
            if (n.options & CaseInsensitive)
                op += u'c';
            if (n.options & DiacriticInsensitive)
                op += u'd';
            op += u']';
        }
        return formatExpr(*n.lhs) + u' ' + op + u' ' + formatExpr(*n.rhs);
    }
    case K::In:
        return formatExpr(*n.lhs) + QStringLiteral(" IN ") + formatExpr(*n.rhs);
    case K::InSubquery:
        // The WHERE part starts afresh as not nested, since the parentheses of SUBQUERY already
        // enclose it.
        return formatExpr(*n.lhs) + QStringLiteral(" IN SUBQUERY(%1.%2 WHERE %3)")
                                        .arg(n.subquery->entity, n.subquery->key,
                                             formatNode(n.subquery->where.node(), false));
    }
    return QString();
}

void collectKeys(const Expr *e, QStringList &out)
{
    // Leaves and the missing right side of Negate end the recursion here.
    if (!e)
        return;
    if (e->kind == Expr::Kind::Key) {
        if (!out.contains(e->key))
            out << e->key;
        return;
    }
    collectKeys(e->left.get(), out);
    collectKeys(e->right.get(), out);
}

// Keys come out once each, children before the node's own operands. A subquery's condition is not
// entered, because its keys name attributes of the subquery's entity; only the key left of the IN
// is taken.
void collectKeys(const Predicate::Node &n, QStringList &out)
{
    for (const Predicate &c : n.children)
        collectKeys(c.node(), out);
    collectKeys(n.lhs.get(), out);
    collectKeys(n.rhs.get(), out);
}

void collectSubqueryEntities(const Predicate::Node &n, QStringList &out)
{
    for (const Predicate &c : n.children)
        collectSubqueryEntities(c.node(), out);
    if (n.subquery) {
        if (!out.contains(n.subquery->entity))
            out << n.subquery->entity;
        // A subquery's condition may hold further subqueries, whose entities count too; the outer
        // entity is listed before the inner ones.
        collectSubqueryEntities(n.subquery->where.node(), out);
    }
}

// Rebuilds the tree with each InSubquery node replaced by an In node over the values that
// `valuesOf` returns. The given tree is not changed, and the first error ends the walk. A subquery
// that appears twice is asked for twice.
Result<Predicate> resolvedNode(const Predicate &p,
                               const std::function<Result<QVariantList>(const Subquery &)> &valuesOf)
{
    const Predicate::Node &n = p.node();
    if (n.kind == Predicate::Node::Kind::InSubquery) {
        // The subquery is handed over as it stands, so subqueries inside its own condition are
        // left for `valuesOf` to deal with.
        Result<QVariantList> values = valuesOf(*n.subquery);
        if (!values)
            return values.error();
        auto in = makeNode(Predicate::Node::Kind::In);
        in->lhs = n.lhs;
        in->rhs = pred::constExpr(QVariant(*values));
        return Predicate(in);
    }
    // A leaf without a subquery is shared with the new tree rather than copied.
    if (n.children.isEmpty())
        return p;
    QList<Predicate> children;
    children.reserve(n.children.size());
    for (const Predicate &c : n.children) {
        Result<Predicate> r = resolvedNode(c, valuesOf);
        if (!r)
            return r.error();
        children << *r;
    }
    return combine(n.kind, children);
}

} // namespace

QStringList Predicate::subqueryEntities() const
{
    QStringList out;
    collectSubqueryEntities(*m_node, out);
    return out;
}

Result<Predicate>
Predicate::resolved(const std::function<Result<QVariantList>(const Subquery &subquery)> &valuesOf) const
{
    // Without subqueries the result shares this predicate's node instead of being a rebuilt tree,
    // and `valuesOf` is not called.
    if (subqueryEntities().isEmpty())
        return *this;
    return resolvedNode(*this, valuesOf);
}

QString Predicate::format() const
{
    return formatNode(*m_node, false);
}

QStringList Predicate::keys() const
{
    QStringList out;
    collectKeys(*m_node, out);
    return out;
}

} // namespace store
