// How long a test waits for a state of the desktop, the sound server or a child process.
// A loaded machine can take many seconds to map, paint or start what a test waits for; every
// wait ends as soon as its state holds, so a long limit costs a passing test nothing.
#pragma once

#include <QTest>

namespace Korvel::Test {
inline constexpr int patienceMs = 30000;
} // namespace Korvel::Test

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, Korvel::Test::patienceMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression)                                                      \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, Korvel::Test::patienceMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected)                                                               \
    QTRY_COMPARE_WITH_TIMEOUT(expr, expected, Korvel::Test::patienceMs)
