// The sign-in sheet's local sign-in over a session with its defaults in a temporary folder.
#include "app/account/AuthSession.h"
#include "dashboard/views/SignInSheetModel.h"
#include "platform/UserDefaults.h"
#include "support/FakePlatform.h"
#include "support/QStringPrinter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SignInSheet : public testing::Test
{
protected:
    SignInSheet()
        : defaults(dir.filePath(QStringLiteral("defaults.json")))
        , session(AuthSession::Services{&defaults, &keyring, nullptr, dir.filePath(QStringLiteral("tokens.json"))})
        , sheet(session)
    {
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    MemorySecretStore keyring;
    AuthSession session;
    SignInSheetModel sheet;
};

TEST_F(SignInSheet, AnAddressWithoutAnAtSignOrADotIsRefusedAndTheMessageStaysUntilASuccess)
{
    for (const char *typed : {"", "   ", "ada", "ada@example", "ada.example.org"}) {
        SCOPED_TRACE(typed);
        EXPECT_FALSE(sheet.attempt(QLatin1String(typed)));
        EXPECT_EQ(sheet.error(), QStringLiteral("Enter a valid email."));
        EXPECT_FALSE(session.isSignedIn());
        EXPECT_FALSE(defaults.contains(AuthSession::emailKey));
    }
    EXPECT_TRUE(sheet.attempt(QStringLiteral("  ada@example.org\n")));
    EXPECT_EQ(sheet.error(), QString());
    EXPECT_EQ(session.email(), QStringLiteral("ada@example.org"));
    EXPECT_EQ(defaults.string(AuthSession::emailKey), QStringLiteral("ada@example.org"));
}

TEST_F(SignInSheet, TheProviderButtonsSignInWithTheirOwnPlaceholder)
{
    sheet.continueWith(QStringLiteral("google"));
    EXPECT_EQ(session.email(), SignInSheetModel::googleAddress);
    session.signOut();
    sheet.continueWith(QStringLiteral("apple"));
    EXPECT_EQ(session.email(), SignInSheetModel::appleAddress);
    EXPECT_EQ(keyring.items.size(), 0);
}

} // namespace
