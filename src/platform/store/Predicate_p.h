// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Internals shared by the predicate parser and its two back-ends.

#include "Predicate.h"

#include <QVariant>

#include <memory>
#include <optional>

namespace store::pred {

struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;

// An operand: an attribute, a constant, or integer arithmetic over them. Constant-only
// arithmetic is folded when the tree is built.
struct Expr
{
    enum class Kind { Key, Constant, Add, Subtract, Multiply, BitAnd, Negate };
    Kind kind = Kind::Constant;
    QString key;    // Key
    QVariant value; // Constant: a scalar, or a QVariantList for "in"
    ExprPtr left;   // arithmetic; Negate uses left only
    ExprPtr right;

    bool isConstant() const { return kind == Kind::Constant; }
    bool isArithmetic() const { return kind != Kind::Key && kind != Kind::Constant; }
};

ExprPtr keyExpr(const QString &key);
ExprPtr constExpr(const QVariant &value);
// Builds arithmetic, folding constants. Fails when a constant operand is not a number.
Result<ExprPtr> arithExpr(Expr::Kind kind, ExprPtr left, ExprPtr right = {});

// The form a value takes in its column, which decides how it compares.
enum class ColumnKind { Number, Date, Text, Blob, Opaque };

ColumnKind kindOfType(AttributeType type);
bool isNil(const QVariant &v);
// The kind of an in-memory value; nullopt for nil.
std::optional<ColumnKind> kindOfValue(const QVariant &v);
// Both numeric (numbers and dates), or both the same kind.
bool kindsComparable(ColumnKind a, ColumnKind b);

// `v` in the column form of `target` (qint64, double, QString or QByteArray), or nullopt when
// it has none (text against a number column that is not numeric, a date against text, ...).
// Opaque targets take nothing: they compare by QVariant equality in memory only.
std::optional<QVariant> coerce(const QVariant &v, ColumnKind target);

// Three-way comparison of two column-form values of one family; nullopt across families.
std::optional<int> compareCells(const QVariant &a, const QVariant &b);
bool opHolds(CompareOp op, int cmp);
// Arithmetic on column-form numbers, as SQLite does it (integer overflow turns to double).
QVariant arith(Expr::Kind kind, const QVariant &a, const QVariant &b);

int codePointLength(const QString &s);

// The in-memory back-end on one node; the SQL back-end uses it to fold constant comparisons.
bool evaluateNode(const Predicate::Node &node,
                  const std::function<QVariant(const QString &key)> &valueOf);

} // namespace store::pred

namespace store {

struct Predicate::Node
{
    enum class Kind { True, False, And, Or, Not, Compare, StringMatch, In, InSubquery };
    Kind kind = Kind::True;
    QList<Predicate> children; // And, Or, Not
    CompareOp op = CompareOp::Equal;
    StringOp stringOp = StringOp::Contains;
    unsigned options = NoStringOptions;
    pred::ExprPtr lhs;
    pred::ExprPtr rhs; // In: a constant holding a QVariantList
    std::shared_ptr<const Subquery> subquery; // InSubquery (lhs is its key)
};

} // namespace store
