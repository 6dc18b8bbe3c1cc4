# SPDX-License-Identifier: AGPL-3.0-or-later
# Tests of the store's predicate language and text folding.
set(STORE_PREDICATE_TEST_SOURCES tst_predicate.cpp tst_textfold.cpp)
