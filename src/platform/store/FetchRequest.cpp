// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FetchRequest.h"

#ifdef CORVANELLE_STORE_PREDICATES
#include "Predicate.h"

#endif

namespace store {

// Gathers what a fetch asks for: an entity, an optional predicate and counts, with a predicate
// that could not be made kept as an error text instead of being reported to the caller at once.
FetchRequest::FetchRequest(QString entity) : m_entity(std::move(entity)) {}

#ifdef CORVANELLE_STORE_PREDICATES
void FetchRequest::setPredicate(const Predicate &predicate)
{
    m_predicate = std::make_shared<const Predicate>(predicate);
    m_predicateError.clear();
}

void FetchRequest::setPredicateFormat(const QString &format, const QVariantList &arguments)
{
    Result<Predicate> parsed = Predicate::parse(format, arguments);
    if (!parsed) {
        // The earlier predicate goes too, so a failed parse does not leave the old filter in place
        // beside the error.
        m_predicate.reset();
        // A parser error without words still gets a text, so the failure is not mistaken for no
        // error.
        m_predicateError = parsed.error().message.isEmpty() ? QStringLiteral("bad predicate")
                                                            : parsed.error().message;
        return;
    }
    setPredicate(parsed.value());
}
#else
void FetchRequest::setPredicate(const Predicate &)
{
    m_predicateError = QStringLiteral("predicates are not available in this build");
}

void FetchRequest::setPredicateFormat(const QString &, const QVariantList &)
{
    m_predicateError = QStringLiteral("predicates are not available in this build");
}
#endif

void FetchRequest::addCount(const QString &key, const QString &name)
{
    m_counts.append({key, name});
}

} // namespace store
