#pragma once

#include "pill/ConversationStore.h"
#include "pill/PillModel.h"
#include "pill/PillPresenter.h"
#include "platform/Clock.h"
#include "platform/FrontmostApplication.h"
#include "platform/PasteKeystroke.h"
#include "support/FakeProxy.h"
#include "support/ProxyEnvironment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>

// The active application a test sets by hand.
class FakeFrontmostApplication final : public FrontmostApplication
{
public:
    std::optional<App> app;
    QString title;
    std::optional<App> frontmost() const override { return app; }
    QString activeWindowTitle() const override { return title; }
};

// Counts paste keys instead of sending them; `fetch()` plays a target reading the clipboard.
class FakePasteKeystroke final : public PasteKeystroke
{
    Q_OBJECT

public:
    using PasteKeystroke::PasteKeystroke;
    bool available = true;
    int posted = 0;
    Keys lastKeys;
    // Whether the keys can type a chained insert's space (false: it goes in the pasted text), and
    // the clipboard's text as the last keys went.
    bool spaceTyped = true;
    QString pastedText;
    bool typesSpace() override { return spaceTyped; }
    // Another window holds the keyboard (a dialog's or a menu's grab).
    bool heldElsewhere = false;
    bool keyboardHeldElsewhere() override { return heldElsewhere; }
    bool postPaste(Keys keys) override
    {
        pastedText = QGuiApplication::clipboard()->text();
        if (available) {
            ++posted;
            lastKeys = keys;
        }
        return available;
    }
    // How many of the next ownership checks find a clipboard manager's entry put back in place of
    // our text.
    mutable int takenOverChecks = 0;
    QString takenOverWith = QStringLiteral("the manager's entry");
    int catchUps = 0;
    bool ownsClipboard(bool) const override
    {
        if (takenOverChecks == 0)
            return true;
        --takenOverChecks;
        QGuiApplication::clipboard()->setText(takenOverWith);
        return false;
    }
    void catchUpWithDisplayTime() override { ++catchUps; }
    void fetch() { Q_EMIT clipboardFetched(); }
    // Whether the program in front has taken note of the clipboard; ask() is its question.
    bool knowsClipboard = true;
    bool focusKnowsClipboard() const override { return knowsClipboard; }
    void ask() { Q_EMIT clipboardAsked(); }
    // Whether the program in front can be asked to answer (a ping), and its answer.
    bool answersPing = false;
    int probes = 0;
    bool probeFocus() override
    {
        ++probes;
        return answersPing;
    }
    void answerPing()
    {
        knowsClipboard = true;
        Q_EMIT focusAnswered();
    }
    // A sender that tells which program read the clipboard: the target asks for a format we do
    // not hold, or reads the text.
    bool readerKnown = false;
    bool tellsReader() const override { return readerKnown; }
    void targetAsks() { Q_EMIT pasteAsked(); }
    void targetReads()
    {
        Q_EMIT pasteAsked();
        Q_EMIT pasteFetched();
    }
};

// A pill panel without a window. Its model keeps chats in a folder of its own and its turns
// are answered by a local proxy.
class FakePillPresenter final : public PillPresenter
{
    Q_OBJECT

public:
    explicit FakePillPresenter(QObject *parent = nullptr)
        : PillPresenter(parent)
        , m_store(m_dir.filePath(QStringLiteral("conversations.json")), &Clock::system())
        , m_model(new PillModel(nullptr, &m_store, this))
    {
        m_proxy.installContract();
    }
    // The texts the model took as the user's messages, oldest first.
    QStringList submittedTexts() const
    {
        QStringList texts;
        for (const Conversation &conversation : m_store.conversations()) {
            for (const ChatMessage &message : conversation.messages) {
                if (message.role == ChatMessage::Role::User)
                    texts.append(message.text);
            }
        }
        return texts;
    }
    PillModel *model() const override { return m_model; }
    bool isVisible() const override { return visible; }
    bool isKeyWindow() const override { return key; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    void appendDictation(const QString &text) override { appended.append(text); }

    bool visible = false;
    bool key = false;
    QStringList appended;

private:
    FakeProxy m_proxy;
    ProxyEnvironment m_environment{m_proxy};
    QTemporaryDir m_dir;
    ConversationStore m_store;
    PillModel *m_model;
};
