// Key vocabulary, the activation-key store and the bindings read from the user defaults.
#include "platform/KeyEvent.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "voice/keys/ActivationKeyStore.h"
#include "voice/keys/BindingStore.h"
#include "voice/keys/ParluneTrigger.h"

#include <gtest/gtest.h>

namespace {

using Slot = ParluneKeySlot;

// Checks the key names and codes first, then how a chord is looked up in the user defaults: the
// stored list, then the stored single key, then a built-in value, which for chat and dictation is
// the activation key. The tests write raw entries through the shared defaults and read them back
// through BindingStore and ActivationKeyStore. Because those defaults outlive a test, the entries
// written here are cleared both before and after each one.
class KeyBindings : public testing::Test
{
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Dictate needs no entry of its own in this list, since it uses chat's. OpenDashboard is left
    // out because no test here writes it; one that does must add its keys. The local reference is
    // needed as a static function cannot reach the member of the same name.
    static void clear()
    {
        UserDefaults &defaults = UserDefaults::standard();
        for (const QString &key : {ActivationKeyStore::defaultsKey, BindingStore::chordKey(ParluneAction::Chat),
                                   BindingStore::key(ParluneAction::Chat), BindingStore::chordKey(ParluneAction::AiResponse),
                                   BindingStore::key(ParluneAction::AiResponse)})
            defaults.remove(key);
    }
    UserDefaults &defaults = UserDefaults::standard();
};

TEST_F(KeyBindings, RawValuesAndKeyTable)
{
    EXPECT_EQ(toString(ActivationKey::RightOption), QStringLiteral("rightOption"));
    EXPECT_EQ(parluneKeySlotFromString(QStringLiteral("leftCommand")), Slot::LeftCommand);
    EXPECT_EQ(toString(ParluneAction::OpenDashboard), QStringLiteral("openDashboard"));
    EXPECT_EQ(parluneTriggerFromString(QStringLiteral("hold")), ParluneTrigger::Hold);
    // A valid slot name is not always an activation key: leftCommand parses as a ParluneKeySlot
    // above but gives no value here.
    EXPECT_FALSE(activationKeyFromString(QStringLiteral("leftCommand")));
    EXPECT_EQ(keyCode(ActivationKey::Fn), 63u);
    EXPECT_EQ(flagBit(ActivationKey::Fn), 0x800000u);
    EXPECT_EQ(keyCode(ActivationKey::RightControl), 62u);
    EXPECT_EQ(flagBit(ActivationKey::RightControl), 0x2000u);
    EXPECT_EQ(displayLabel(ActivationKey::LeftControl), QStringLiteral("Left Control (⌃)"));
    EXPECT_EQ(symbolName(ActivationKey::Fn), QStringLiteral("globe"));
}

TEST_F(KeyBindings, PressTestAllowsShiftOnly)
{
    using namespace KeyCodes;
    EXPECT_TRUE(isOnlyDeviceBitAllowingShift(ActivationKey::Fn, fnFlag | leftShiftBit | shiftFlag | capsLockFlag));
    EXPECT_FALSE(isOnlyDeviceBitAllowingShift(ActivationKey::Fn, fnFlag | rightCommandBit));
    // optionFlag accompanies the right Option's own bit and does not count as a second key. In the
    // next check leftOptionBit does, so the two sides are told apart by their device bits.
    EXPECT_TRUE(isOnlyDeviceBitAllowingShift(ActivationKey::RightOption, rightOptionBit | optionFlag | rightShiftBit));
    EXPECT_FALSE(isOnlyDeviceBitAllowingShift(ActivationKey::RightOption, rightOptionBit | leftOptionBit));
    // With no flags at all the key's own bit is missing, so the test must fail even though no
    // other key is held.
    EXPECT_FALSE(isOnlyDeviceBitAllowingShift(ActivationKey::LeftControl, 0));
}

TEST_F(KeyBindings, EmptyDefaultsGiveTheBuiltInChords)
{
    EXPECT_EQ(ActivationKeyStore::current(), ActivationKey::Fn);
    EXPECT_EQ(BindingStore::chord(ParluneAction::Chat), QList<Slot>{Slot::Fn});
    EXPECT_EQ(BindingStore::chord(ParluneAction::Dictate), QList<Slot>{Slot::Fn});
    EXPECT_EQ(BindingStore::chord(ParluneAction::OpenDashboard), QList<Slot>{Slot::RightOption});
    EXPECT_EQ(BindingStore::chord(ParluneAction::AiResponse), QList<Slot>{Slot::LeftControl});
}

TEST_F(KeyBindings, StoredChordsDecodeOrFallThrough)
{
    const QString chord = BindingStore::chordKey(ParluneAction::AiResponse);
    const QString single = BindingStore::key(ParluneAction::AiResponse);
    EXPECT_EQ(chord, QStringLiteral("Parlune.chord.aiResponse.v2"));
    EXPECT_EQ(single, QStringLiteral("Parlune.binding.aiResponse.v1"));

    struct Row {
        QVariant chordValue;
        QVariant singleValue;
        QList<Slot> expected;
    };
    // Unknown names are dropped and the rest kept, and five names are cut to the first three. An
    // element that is not a string rejects the whole list, even with a valid "fn" before it. A
    // list that yields nothing falls to the single key, and if that is absent or unknown too, to
    // the built-in left Control.
    const QList<Row> rows = {
        {QVariantList{"leftCommand", "bogus", "fn"}, {}, {Slot::LeftCommand, Slot::Fn}},
        {QVariantList{"fn", "rightOption", "rightCommand", "rightControl", "leftControl"}, {}, {Slot::Fn, Slot::RightOption, Slot::RightCommand}},
        {QVariantList{}, QStringLiteral("rightCommand"), {Slot::RightCommand}},
        {QVariantList{"fn", qint64(3)}, QStringLiteral("rightCommand"), {Slot::RightCommand}},
        {QVariantList{"fn", qint64(3)}, {}, {Slot::LeftControl}},
        {QVariantList{"bogus"}, QStringLiteral("bogus"), {Slot::LeftControl}},
        {QStringLiteral("fn"), {}, {Slot::LeftControl}}, // not an array
    };
    for (const Row &row : rows) {
        // Both entries are written for every row, with an empty QVariant standing for no value, so
        // nothing carries over from the row before.
        defaults.setValue(chord, row.chordValue);
        defaults.setValue(single, row.singleValue);
        EXPECT_EQ(BindingStore::chord(ParluneAction::AiResponse), row.expected) << row.chordValue.toString().toStdString();
    }
}

TEST_F(KeyBindings, DictateSharesTheChatEntries)
{
    defaults.setValue(BindingStore::chordKey(ParluneAction::Chat), QVariantList{"rightControl"});
    EXPECT_EQ(BindingStore::chordKey(ParluneAction::Dictate), QStringLiteral("Parlune.chord.chat.v2"));
    EXPECT_EQ(BindingStore::chord(ParluneAction::Dictate), QList<Slot>{Slot::RightControl});
}

TEST_F(KeyBindings, StoringTheActivationKeyAlwaysAnnouncesItAndDrivesTheChatChord)
{
    QList<QVariantMap> posts;
    QObject context;
    NotificationCenter::defaultCenter().observe(ActivationKeyStore::didChange, &context,
                                                [&](const QVariantMap &info) { posts.append(info); });
    ActivationKeyStore::setCurrent(ActivationKey::RightCommand);
    ActivationKeyStore::setCurrent(ActivationKey::RightCommand);
    // Two equal writes give two posts. This has to be an ASSERT, as posts[1] is read next.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[1].value(QStringLiteral("object")), QStringLiteral("rightCommand"));
    EXPECT_EQ(defaults.string(ActivationKeyStore::defaultsKey), QStringLiteral("rightCommand"));
    EXPECT_EQ(ActivationKeyStore::current(), ActivationKey::RightCommand);

    // The picked key is what the chat gestures use, unless a chord of their own is stored.
    EXPECT_EQ(BindingStore::chord(ParluneAction::Chat), QList<Slot>{Slot::RightCommand});
    // The single-key entry outranks the activation key, which is still rightCommand at this point.
    defaults.setValue(BindingStore::key(ParluneAction::Chat), QStringLiteral("rightOption"));
    EXPECT_EQ(BindingStore::chord(ParluneAction::Chat), QList<Slot>{Slot::RightOption});

    // Written past setCurrent(), which takes only an ActivationKey. The unusable name reads as Fn,
    // not as the rightCommand stored before it.
    defaults.setValue(ActivationKeyStore::defaultsKey, QStringLiteral("leftCommand"));
    EXPECT_EQ(ActivationKeyStore::current(), ActivationKey::Fn);
}

} // namespace
