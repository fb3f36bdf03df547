/*
 * Builds the texts of one request to the model from a screen snapshot, the spoken words and the
 * state of the screenshot. The system prompt joins fixed prose, read once from a resource, with
 * facts about the destination and one of two tails, for voice or for a tap. The user text gathers
 * whatever was spoken, typed or visible. A stock answer asking for direction can be picked at
 * random, recognised in a reply, and replayed as an earlier assistant turn while it is recent.
 */
#include "screen/AICommandPrompt.h"

#include "platform/DesktopTerms.h"

#include <QFile>
#include <QRandomGenerator>

#include <cmath>

namespace AICommandPrompt {
namespace {
struct Prose {
    QString head;   // identity to the worked example
    QString voice;  // the tail when the user spoke
    QString silent; // the tail for a tap; holds "{placeholder}"
};

// The long prose lives in a resource file of sections headed "[name]".
const Prose &prose()
{
    // Parsed on the first call and kept for the life of the process. A resource that cannot be
    // opened ends the program through qFatal, so callers need no failure path.
    static const Prose loaded = [] {
        QFile file(QStringLiteral(":/Parlune/screen/prompts/ai-command-system.txt"));
        Prose result;
        if (!file.open(QIODevice::ReadOnly))
            qFatal("the AI command's prompt resource is missing");
        // Points at the section being filled. Lines before the first header are dropped, and a
        // header counts only when it is the whole line, without spaces around it.
        QString *into = nullptr;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line == QLatin1String("[head]"))
                into = &result.head;
            else if (line == QLatin1String("[voice]"))
                into = &result.voice;
            else if (line == QLatin1String("[silent]"))
                into = &result.silent;
            else if (into)
                *into += line + QLatin1Char('\n');
        }
        // Each stored line got a newline, and blank lines may close a section. Both are cut here,
        // so that the spacing between the parts is set by buildSystemPrompt() alone.
        for (QString *section : {&result.head, &result.voice, &result.silent}) {
            while (section->endsWith(QLatin1Char('\n')))
                section->chop(1);
        }
        return result;
    }();
    return loaded;
}
} // namespace

RandomSource systemRandom()
{
    // bounded() excludes its upper limit, which keeps the promise that the result is below the
    // bound.
    return [](int bound) { return int(QRandomGenerator::global()->bounded(bound)); };
}

const QStringList &placeholders()
{
    // Pasted into the user's document as they stand: in this desktop's key names.
    static const QStringList texts = [] {
        QStringList written{
        QStringLiteral("I'm here, watching. Tell me what you'd like — a few words is enough — then tap Shift+Fn again and I'll get to work."),
        QStringLiteral("I can see what's on your screen, but I'm holding off until I know what you want. Type or say a few words, then Shift+Fn again."),
        QStringLiteral("Give me a nudge — what should I do with this? A line or two will do, then tap Shift+Fn and I'll take it from there."),
        };
        for (QString &text : written)
            text = DesktopTerms::say(text);
        return written;
    }();
    return texts;
}

QString randomPlaceholder(const RandomSource &random)
{
    const QStringList &texts = placeholders();
    // The clamp keeps a source that breaks its range from reading outside the list: with three
    // texts, a result of 3 picks index 2 and -1 picks index 0.
    return texts.at(std::clamp(random(int(texts.size())), 0, int(texts.size()) - 1));
}

bool isPlaceholder(const QString &answer)
{
    // Matched anywhere in the answer and regardless of case, so a model's own wording around a
    // phrase still counts. A change to the stock texts should be checked against these phrases.
    for (const char *phrase : {"let me know what you'd like", "give me a nudge", "tell me what"}) {
        if (answer.contains(QLatin1String(phrase), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString unreadableScreenAnswer(const QString &why)
{
    return DesktopTerms::say(QStringLiteral("I couldn't read your screen (%1). Tell me what you'd like — a few words is enough — "
                                            "then tap Shift+Fn again and I'll get to work.")
                                 .arg(why));
}

// The parts are joined by newlines, with an empty entry before and after the facts to set them
// off. Facts that are empty leave no line behind. The random source is called only without voice,
// when the silent tail needs a stock text.
QString buildSystemPrompt(const ScreenContextCapture::Snapshot &ax, bool hasVoice, bool screenAttached,
                          const RandomSource &random, const QString &screenUnreadable)
{
    QStringList lines{prose().head, QString()};
    if (!ax.appName.isEmpty())
        lines << QStringLiteral("Destination app: ") + ax.appName + QStringLiteral(" (bundle: ") + ax.appBundleID + QStringLiteral(")");
    if (!ax.focusedRole.isEmpty())
        lines << QStringLiteral("Focused field role: ") + ax.focusedRole;
    // An attached screenshot wins over a reason for failure. With neither, the prompt says nothing
    // of the screen.
    if (screenAttached)
        lines << QStringLiteral("A screenshot of the user's screen is attached.");
    else if (!screenUnreadable.isEmpty())
        lines << QStringLiteral("The user's screen could not be read (%1), so no screenshot is attached. If the task needs "
                                "what is on the screen, say in one short line that Parlune could not read it and why.")
                     .arg(screenUnreadable);
    lines << QString();
    if (hasVoice) {
        lines << prose().voice;
    } else {
        QString silent = prose().silent;
        silent.replace(QStringLiteral("{placeholder}"), randomPlaceholder(random));
        lines << silent;
    }
    return lines.join(QLatin1Char('\n'));
}

// Each part is added only when it has content, in the order spoken, typed, visible; the window
// text stands between "---" lines, which mark where the screen's content begins and ends.
QString buildUserText(const QString &voiceInstruction, const ScreenContextCapture::Snapshot &ax)
{
    QStringList lines;
    if (!voiceInstruction.isEmpty()) {
        lines << QStringLiteral("USER SPOKE (could be a directive, talking points to expand, OR questions to answer — decide from the content):")
              << voiceInstruction << QString();
    }
    if (!ax.focusedValue.isEmpty()) {
        lines << QStringLiteral("USER ALREADY TYPED IN THE FOCUSED FIELD (could be a directive, talking points to expand, OR questions to "
                                "answer — decide from the content; if it reads like questions, ANSWER them, do not ask the user for the answers):")
              << ax.focusedValue << QString();
    }
    if (!ax.windowText.isEmpty()) {
        lines << QStringLiteral("FULL TEXT VISIBLE IN THE FOCUSED WINDOW (the actual content on screen — this may contain questions to "
                                "answer, an email thread to reply to, a doc to extend, etc. Use this as the primary source of intent when "
                                "voice is empty):")
              << QStringLiteral("---") << ax.windowText << QStringLiteral("---");
    }
    // runClaude() reaches this only with a screenshot in hand, since it answers by itself when
    // there is no text and no frame either.
    if (lines.isEmpty()) {
        lines << QStringLiteral("(No spoken instruction and no usable accessibility data. Use the attached screenshot + your judgement "
                                "to figure out what the user wants.)");
    }
    return lines.join(QLatin1Char('\n'));
}

QList<ClaudeClient::Message> buildHistory(const std::optional<QString> &placeholderPasted,
                                          const std::optional<QDateTime> &deliveredAt, const QDateTime &now)
{
    // The limit is exclusive: with a window of 300 seconds, a placeholder of 299,999 ms ago is
    // still sent and one of exactly 300,000 ms ago is not.
    if (!placeholderPasted || !deliveredAt || deliveredAt->msecsTo(now) >= historyWindowSeconds * 1000)
        return {};
    return {ClaudeClient::Message{QStringLiteral("assistant"), *placeholderPasted, std::nullopt, std::nullopt}};
}

QString imageLabel(QSizeF imagePixelSize)
{
    // Sizes are cut to whole pixels, not rounded: a width of 1279.9 is written as 1279.
    return QStringLiteral("(screenshot of the user's focused display attached — %1×%2 pixels)")
        .arg(qint64(std::trunc(imagePixelSize.width())))
        .arg(qint64(std::trunc(imagePixelSize.height())));
}

} // namespace AICommandPrompt
