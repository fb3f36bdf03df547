/*
 * Picks prompt chips by looking for known words in the name of the application in front. A name
 * goes lower-cased through a fixed table whose first matching row supplies the texts, or a general
 * list when no row matches. The chosen list is then shuffled and cut to three, so the same
 * application can show different chips each time. The tables are built once and only read; the
 * random generator is the one thing an engine holds.
 */
#include "pill/SuggestionEngine.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>

namespace {
struct Row {
    QStringList words;
    QStringList texts;
};

// Plain substring tests, first row wins: "Arc" and "Search" both land on the browser row.
const std::array<Row, 6> &rows()
{
    // Words must be lower case, since they are sought in a lower-cased name with a case-sensitive
    // test. Row order matters too: "Mail Search" contains "arc" and gets the browser texts,
    // although "mail" has a row further down.
    static const std::array<Row, 6> table{{
        {{QStringLiteral("xcode")},
         {QStringLiteral("Explain this Swift error"), QStringLiteral("Suggest a fix for the failing build"),
          QStringLiteral("What does the selected function do?"), QStringLiteral("Add tests for this file")}},
        {{QStringLiteral("safari"), QStringLiteral("chrome"), QStringLiteral("arc")},
         {QStringLiteral("Summarise this page"), QStringLiteral("Find the key takeaway"),
          QStringLiteral("Translate to plain English"), QStringLiteral("What's the action item here?")}},
        {{QStringLiteral("slack"), QStringLiteral("messages"), QStringLiteral("discord")},
         {QStringLiteral("Summarise the unread thread"), QStringLiteral("Draft a reply"), QStringLiteral("What did I miss?"),
          QStringLiteral("Make this more concise")}},
        {{QStringLiteral("mail"), QStringLiteral("airmail"), QStringLiteral("superhuman")},
         {QStringLiteral("Draft a polite reply"), QStringLiteral("Extract the deadline"),
          QStringLiteral("Summarise this thread"), QStringLiteral("Write a one-line ack")}},
        {{QStringLiteral("terminal"), QStringLiteral("iterm"), QStringLiteral("warp")},
         {QStringLiteral("Explain this command"), QStringLiteral("Suggest a faster way"),
          QStringLiteral("What does this error mean?"), QStringLiteral("Write a script to do this")}},
        {{QStringLiteral("notes"), QStringLiteral("obsidian"), QStringLiteral("notion")},
         {QStringLiteral("Summarise these notes"), QStringLiteral("Pull the action items"), QStringLiteral("What did I decide?"),
          QStringLiteral("Convert to a checklist")}},
    }};
    return table;
}

const QStringList &defaultList()
{
    static const QStringList list{QStringLiteral("What's on my screen?"), QStringLiteral("Summarise this for me"),
                                  QStringLiteral("What should I do next?"), QStringLiteral("Find this on screen")};
    return list;
}
} // namespace

// The generator is not owned, so one passed in must outlive the engine.
SuggestionEngine::SuggestionEngine(QRandomGenerator *random)
    : m_random(random ? random : QRandomGenerator::system())
{
}

QStringList SuggestionEngine::listFor(const std::optional<QString> &appName)
{
    // No application gives an empty name, which contains none of the words and so ends at the
    // default list.
    const QString name = appName.value_or(QString()).toLower();
    for (const Row &row : rows()) {
        for (const QString &word : row.words) {
            if (name.contains(word))
                return row.texts;
        }
    }
    return defaultList();
}

QStringList SuggestionEngine::suggestions(const SuggestionContext &context) const
{
    QStringList list = listFor(context.frontmostApp);
    // Shuffles this call's own copy; the shared table keeps its order.
    std::shuffle(list.begin(), list.end(), *m_random);
    if (list.size() >= 4)
        list = list.mid(0, 3);
    return list;
}
