// The activation-key picker in a real window under the test desktop.
#include "pill-ui/kit/BrenvollStyle.h"
#include "platform/DesktopTerms.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "voice/keys/ActivationKeyPickerModel.h"
#include "voice/keys/ActivationKeyStore.h"
#include "support/EventLoop.h"
#include "support/QuickViewHost.h"

#include <gtest/gtest.h>

namespace {

class ActivationKeyPickerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the X server of the test desktop";
        UserDefaults::standard().remove(ActivationKeyStore::defaultsKey);
        NotificationCenter::defaultCenter().observe(ActivationKeyStore::didChange, &observer, [this](const QVariantMap &info) {
            posted.append(info.value(QStringLiteral("object")).toString());
        });
    }

    void open()
    {
        model = std::make_unique<ActivationKeyPickerModel>(ActivationKeyStore::current());
        host = std::make_unique<QuickViewHost>(QStringLiteral("ActivationKeyPickerContent"), model.get(), 460);
        ASSERT_TRUE(host->root()) << host->errors().toStdString();
        ASSERT_TRUE(host->show());
    }

    QQuickItem *card(const QString &key)
    {
        QQuickItem *found = host->item(QStringLiteral("card_") + key);
        EXPECT_TRUE(found) << key.toStdString();
        return found;
    }
    QString radio(const QString &key)
    {
        QQuickItem *mark = QuickViewHost::find(card(key), QStringLiteral("radio"));
        return mark ? mark->property("source").toUrl().fileName() : QString();
    }

    QObject observer;
    QStringList posted;
    std::unique_ptr<ActivationKeyPickerModel> model;
    std::unique_ptr<QuickViewHost> host;
};

TEST_F(ActivationKeyPickerTest, NothingStoredSelectsFn)
{
    open();
    EXPECT_EQ(radio(QStringLiteral("fn")), QStringLiteral("largecircle.fill.circle.svg"));
    for (const QString &key : {QStringLiteral("rightOption"), QStringLiteral("rightCommand"), QStringLiteral("rightControl"),
                              QStringLiteral("leftControl")})
        EXPECT_EQ(radio(key), QStringLiteral("circle.svg")) << key.toStdString();
}

TEST_F(ActivationKeyPickerTest, AClickInACardsPaddingStoresItsKeyOnce)
{
    open();
    // The corner of the padded area, away from every text and mark.
    host->click(card(QStringLiteral("rightOption")), QPointF(4, 4));
    EXPECT_EQ(posted, QStringList{QStringLiteral("rightOption")});
    EXPECT_EQ(UserDefaults::standard().string(ActivationKeyStore::defaultsKey), QStringLiteral("rightOption"));
    EXPECT_EQ(radio(QStringLiteral("rightOption")), QStringLiteral("largecircle.fill.circle.svg"));
    EXPECT_EQ(radio(QStringLiteral("fn")), QStringLiteral("circle.svg"));

    // The card already selected stores and announces again.
    host->click(card(QStringLiteral("rightOption")));
    EXPECT_EQ(posted, (QStringList{QStringLiteral("rightOption"), QStringLiteral("rightOption")}));

    // A new picker starts from the stored key.
    host.reset();
    open();
    EXPECT_EQ(radio(QStringLiteral("rightOption")), QStringLiteral("largecircle.fill.circle.svg"));
}

// With the built-in bindings Left Control is the AI-command key and Right Option the dashboard
// key: their cards say, in the window, what picking them moves; the others say nothing more.
TEST_F(ActivationKeyPickerTest, CardsSayWhatPickingAKeyMoves)
{
    open();
    const auto shownNote = [&](const QString &key) {
        QQuickItem *note = QuickViewHost::find(card(key), QStringLiteral("note"));
        return note && note->isVisible() && note->height() > 0 ? note->property("text").toString() : QString();
    };
    EXPECT_TRUE(shownNote(QStringLiteral("leftControl")).contains(QStringLiteral("AI Command moves to Shift + hold")));
    // Where the dashboard is then still reached, also on a desktop without a tray.
    EXPECT_TRUE(shownNote(QStringLiteral("rightOption")).contains(QStringLiteral("a rest of the pointer at the top centre")));
    for (const QString &key : {QStringLiteral("fn"), QStringLiteral("rightCommand"), QStringLiteral("rightControl")})
        EXPECT_EQ(shownNote(key), QString()) << key.toStdString();
}

// Each card names its key as this desktop does, on a key cap, and draws none of the other
// platform's key glyphs, as text or as a picture.
TEST_F(ActivationKeyPickerTest, EachCardNamesItsKeyAsThisDesktopDoes)
{
    open();
    const QList<std::pair<QString, QString>> caps = {{QStringLiteral("fn"), DesktopTerms::fnKeyName()},
                                                     {QStringLiteral("rightOption"), QStringLiteral("Alt")},
                                                     {QStringLiteral("rightCommand"), QStringLiteral("Super")},
                                                     {QStringLiteral("rightControl"), QStringLiteral("Ctrl")},
                                                     {QStringLiteral("leftControl"), QStringLiteral("Ctrl")}};
    for (const auto &[key, cap] : caps) {
        SCOPED_TRACE(key.toStdString());
        QQuickItem *shown = QuickViewHost::find(card(key), QStringLiteral("keyCap"));
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->property("text").toString(), cap);
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *at) {
            if (!at->isVisible())
                return;
            const QString picture = at->property("source").toUrl().fileName();
            EXPECT_FALSE(picture == u"option.svg" || picture == u"command.svg" || picture == u"control.svg") << picture.toStdString();
            const QString text = at->property("text").toString();
            for (const QString &glyph : {QStringLiteral("⌥"), QStringLiteral("⌘"), QStringLiteral("⌃")})
                EXPECT_FALSE(text.contains(glyph)) << text.toStdString();
            for (QQuickItem *child : at->childItems())
                walk(child);
        };
        walk(card(key));
    }
}

TEST_F(ActivationKeyPickerTest, ModelIgnoresAnUnknownKey)
{
    ActivationKeyPickerModel picker(ActivationKey::RightCommand);
    picker.choose(QStringLiteral("leftCommand")); // a key slot, not an activation key
    EXPECT_EQ(picker.selected(), ActivationKey::RightCommand);
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_FALSE(UserDefaults::standard().contains(ActivationKeyStore::defaultsKey));
}

// In both appearances every card's texts and marks are drawn in ink that reads on the page: a view
// that keeps the light colours in the dark, or draws a card blank, fails here. The pictures go to
// PARLUNE_SCREENSHOT_DIR when it is set, for a look by eye.
TEST_F(ActivationKeyPickerTest, EveryCardReadsInBothAppearances)
{
    open();
    model->choose(QStringLiteral("rightCommand"));
    const QString dirPath = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR");
    for (const bool dark : {false, true}) {
        QuickViewHost::setDark(dark);
        const QColor paper = BrenvollStyle().paper();
        const QList<const QQuickItem *> cards{card(QStringLiteral("fn")), card(QStringLiteral("leftControl"))};
        const QImage shot = host->grabWhen([&](const QImage &image) { return QuickViewHost::shows(image, QPoint(2, 2), paper, cards); });
        ASSERT_FALSE(shot.isNull()) << "the page never turned " << (dark ? "dark" : "light");
        if (!dirPath.isEmpty())
            shot.save(dirPath + QStringLiteral("/picker-") + (dark ? QStringLiteral("dark") : QStringLiteral("light"))
                      + QStringLiteral(".png"));
        for (const QString &key : {QStringLiteral("fn"), QStringLiteral("rightOption"), QStringLiteral("rightCommand"),
                                   QStringLiteral("rightControl"), QStringLiteral("leftControl")}) {
            const QRect area = QuickViewHost::sceneRect(card(key));
            EXPECT_GT(QuickViewHost::inkPixels(shot, area, paper), 40) << key.toStdString() << (dark ? " dark" : " light");
        }
    }
    QuickViewHost::setDark(false);
}

} // namespace
