// SPDX-License-Identifier: AGPL-3.0-or-later
// The in-memory back-end: evaluates a predicate on record values. Its rules are the reference
// the SQL back-end is built to match (see Predicate.h).

#include "Predicate.h"
#include "Predicate_p.h"
#include "TextFold.h"

namespace store::pred {

namespace {

using ValueFn = std::function<QVariant(const QString &key)>;

struct Side
{
    QVariant value;
    std::optional<ColumnKind> kind; // nullopt: nil
    bool constant = false;
    bool computed = false; // the result of arithmetic
};

Side side(const Expr &e, const ValueFn &valueOf);

// An arithmetic operand as a number, or nullopt (nil, or not numeric: SQL refuses those).
std::optional<QVariant> numberOf(const Expr &e, const ValueFn &valueOf)
{
    const Side s = side(e, valueOf);
    if (!s.kind || (*s.kind != ColumnKind::Number && *s.kind != ColumnKind::Date))
        return std::nullopt;
    return coerce(s.value, ColumnKind::Number);
}

Side side(const Expr &e, const ValueFn &valueOf)
{
    switch (e.kind) {
    case Expr::Kind::Key: {
        const QVariant v = valueOf(e.key);
        return {v, kindOfValue(v), false};
    }
    case Expr::Kind::Constant:
        return {e.value, kindOfValue(e.value), true};
    case Expr::Kind::Negate: {
        const std::optional<QVariant> x = numberOf(*e.left, valueOf);
        if (!x)
            return {QVariant(), std::nullopt, false, true};
        return {arith(Expr::Kind::Subtract, qint64(0), *x), ColumnKind::Number, false, true};
    }
    case Expr::Kind::Add:
    case Expr::Kind::Subtract:
    case Expr::Kind::Multiply:
    case Expr::Kind::BitAnd: {
        const std::optional<QVariant> a = numberOf(*e.left, valueOf);
        const std::optional<QVariant> b = numberOf(*e.right, valueOf);
        if (!a || !b)
            return {QVariant(), std::nullopt, false, true};
        return {arith(e.kind, *a, *b), ColumnKind::Number, false, true};
    }
    }
    return {};
}

bool compareSides(const Side &l, CompareOp op, const Side &r)
{
    if (!l.kind || !r.kind) {
        // Arithmetic on nil satisfies nothing but a nil test: a flag test such as
        // "(zindex & 8192) != 0" never selects a record whose flag word is nil.
        const bool nilTest = (!l.kind && l.constant) || (!r.kind && r.constant);
        if (!nilTest && ((!l.kind && l.computed) || (!r.kind && r.computed)))
            return false;
        if (!l.kind && !r.kind)
            return op == CompareOp::Equal;
        return op == CompareOp::NotEqual;
    }
    // A constant takes the form of the attribute it meets; two attributes keep their own.
    ColumnKind targetL = *l.kind;
    ColumnKind targetR = *r.kind;
    if (l.constant && !r.constant)
        targetL = *r.kind;
    else if (r.constant)
        targetR = *l.kind;
    if (targetL == ColumnKind::Opaque || targetR == ColumnKind::Opaque) {
        // Opaque values (ids, decoded trees) only compare for equality.
        if (op == CompareOp::Equal)
            return l.value == r.value;
        return op == CompareOp::NotEqual && l.value != r.value;
    }
    if (!l.constant && !r.constant && !kindsComparable(*l.kind, *r.kind))
        return op == CompareOp::NotEqual;
    const std::optional<QVariant> a = coerce(l.value, targetL);
    const std::optional<QVariant> b = coerce(r.value, targetR);
    if (!a || !b)
        return op == CompareOp::NotEqual;
    const std::optional<int> cmp = compareCells(*a, *b);
    if (!cmp)
        return op == CompareOp::NotEqual;
    return opHolds(op, *cmp);
}

std::optional<QString> textOf(const Side &s)
{
    if (!s.kind)
        return std::nullopt;
    if (*s.kind == ColumnKind::Text)
        return s.value.toString();
    // Only a constant changes form; a number attribute is not a string.
    if (s.constant)
        if (std::optional<QVariant> t = coerce(s.value, ColumnKind::Text))
            return t->toString();
    return std::nullopt;
}

bool matchSides(const Side &hay, StringOp op, unsigned options, const Side &needle)
{
    const std::optional<QString> h = textOf(hay);
    const std::optional<QString> n = textOf(needle);
    if (!h || !n)
        return false;
    const TextMatch m = op == StringOp::Contains     ? TextMatch::Contains
                        : op == StringOp::BeginsWith ? TextMatch::BeginsWith
                                                     : TextMatch::EndsWith;
    return foldedMatch(m, *h, *n, options & CaseInsensitive, options & DiacriticInsensitive);
}

} // namespace

bool evaluateNode(const Predicate::Node &n, const ValueFn &valueOf)
{
    using K = Predicate::Node::Kind;
    switch (n.kind) {
    case K::True:
        return true;
    case K::False:
        return false;
    case K::And:
        for (const Predicate &c : n.children)
            if (!evaluateNode(c.node(), valueOf))
                return false;
        return true;
    case K::Or:
        for (const Predicate &c : n.children)
            if (evaluateNode(c.node(), valueOf))
                return true;
        return false;
    case K::Not:
        return !evaluateNode(n.children.first().node(), valueOf);
    case K::Compare:
        return compareSides(side(*n.lhs, valueOf), n.op, side(*n.rhs, valueOf));
    case K::StringMatch:
        return matchSides(side(*n.lhs, valueOf), n.stringOp, n.options, side(*n.rhs, valueOf));
    case K::In: {
        const Side lhs = side(*n.lhs, valueOf);
        if (!lhs.kind)
            return false;
        for (const QVariant &item : n.rhs->value.toList()) {
            if (isNil(item))
                continue;
            if (compareSides(lhs, CompareOp::Equal, Side{item, kindOfValue(item), true}))
                return true;
        }
        return false;
    }
    case K::InSubquery:
        return false; // resolved to its values before an evaluation in memory
    }
    return false;
}

} // namespace store::pred

namespace store {

bool Predicate::evaluate(const std::function<QVariant(const QString &key)> &valueOf) const
{
    return pred::evaluateNode(*m_node, valueOf);
}

} // namespace store
