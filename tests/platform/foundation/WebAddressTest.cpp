// SPDX-License-Identifier: AGPL-3.0-or-later
// Where secrets and page origins may go: https anywhere, plain http only to this computer.
#include <platform/foundation/WebAddress.h>

#include <QUrl>

#include <gtest/gtest.h>

TEST(WebAddress, PlainHttpGoesOnlyToThisComputer)
{
    const struct
    {
        const char *address;
        bool taken;
    } cases[] = {
        {"https://sync.example.org", true},
        {"HTTPS://sync.example.org/db", true},
        {"http://sync.example.org", false},
        {"http://localhost:5984", true},
        {"http://LocalHost:5984", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.8.9.10", true},
        {"http://[::1]:8080", true},
        {"http://[::ffff:127.0.0.1]", true},
        {"http://10.0.0.1", false},
        {"http://localhost.example.org", false},
        {"http://127.0.0.1.example.org", false},
        {"ftp://localhost", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"sync.example.org", false},
    };
    // Strict parsing makes a malformed address an invalid QUrl instead of letting Qt repair it
    // first.
    for (const auto &c : cases)
        EXPECT_EQ(WebAddress::isHttpsOrLocalHttp(QUrl(QString::fromLatin1(c.address), QUrl::StrictMode)), c.taken)
            << c.address;
}
