# SPDX-License-Identifier: AGPL-3.0-or-later
# The predicate language of the store: parser, SQL and in-memory back-ends, text folding.
set(STORE_PREDICATE_SOURCES
    Predicate.h Predicate_p.h Predicate.cpp
    PredicateParser.cpp PredicateSql.cpp PredicateEval.cpp
    TextFold.h TextFold.cpp)
