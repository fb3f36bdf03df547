#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class QRandomGenerator;

// What the chips are chosen for.
struct SuggestionContext {
    std::optional<QString> frontmostApp; // the application's name for people; none when nothing is in front
    QDateTime time;                      // when the context was made; not consulted
};

// Three prompt chips that fit the application the user works in, in random order.
class SuggestionEngine
{
public:
    // `random` null: the system's generator.
    explicit SuggestionEngine(QRandomGenerator *random = nullptr);

    QStringList suggestions(const SuggestionContext &context) const;

    // The list for an application name, before shuffling: the first row whose words the
    // lower-cased name contains, else the default list.
    static QStringList listFor(const std::optional<QString> &appName);

private:
    QRandomGenerator *m_random;
};
