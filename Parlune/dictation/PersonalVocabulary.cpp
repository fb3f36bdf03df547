#include "dictation/PersonalVocabulary.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DateCodec.h"
#include "platform/Graphemes.h"
#include "platform/JsonFile.h"

#include <QDir>

#include <algorithm>

namespace {
const char *const kUnusualPairs[] = {"tz", "cz", "kx", "zk", "xc", "vh", "pf", "rk"};

std::optional<QList<PersonalVocabulary::Term>> decodeTerms(const nlohmann::ordered_json &document)
{
    if (!document.is_array())
        return std::nullopt;
    QList<PersonalVocabulary::Term> terms;
    for (const auto &item : document) {
        if (!item.is_object())
            return std::nullopt;
        const auto canonical = item.find("canonical");
        const auto count = item.find("count");
        const auto lastSeen = item.find("lastSeen");
        if (canonical == item.end() || !canonical->is_string() || count == item.end() || !count->is_number_integer()
            || lastSeen == item.end() || !lastSeen->is_number())
            return std::nullopt;
        terms.append({QString::fromStdString(canonical->get<std::string>()), count->get<qint64>(),
                      DateCodec::fromReferenceSeconds(lastSeen->get<double>())});
    }
    return terms;
}
} // namespace

PersonalVocabulary::PersonalVocabulary(QString path, const Clock *clock, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_clock(clock ? clock : &Clock::system())
{
    load();
}

PersonalVocabulary &PersonalVocabulary::shared()
{
    static PersonalVocabulary *instance = new PersonalVocabulary(defaultPath());
    return *instance;
}

QString PersonalVocabulary::defaultPath()
{
    return QDir(AppPaths::parluneDir()).filePath(QStringLiteral("personal-vocabulary.json"));
}

void PersonalVocabulary::load()
{
    const auto document = JsonFile::read(m_path);
    if (!document)
        return;
    if (auto terms = decodeTerms(*document)) {
        m_terms = std::move(*terms);
        return;
    }
    // Kept aside rather than overwritten by the next change.
    JsonFile::setAside(m_path, QStringLiteral("not a list of vocabulary terms"));
}

QStringList PersonalVocabulary::tokenise(const QString &text)
{
    QStringList tokens;
    QString current;
    // Composed first, so that a word typed with combining accents is the same word as its
    // precomposed spelling; marks belong to the word they sit on (accents, Indic vowel signs).
    for (const char32_t code : text.normalized(QString::NormalizationForm_C).toUcs4()) {
        if (QChar::isLetter(code) || QChar::isMark(code) || code == U'-' || code == U'\'') {
            current += QString::fromUcs4(&code, 1);
        } else if (!current.isEmpty()) {
            tokens << current;
            current.clear();
        }
    }
    if (!current.isEmpty())
        tokens << current;
    return tokens;
}

bool PersonalVocabulary::isUncommon(const QString &word)
{
    if (Graphemes::count(word) > 7)
        return true;
    const QList<uint> codes = word.toUcs4();
    if (!codes.isEmpty()) {
        const char32_t first = codes.front();
        if (QChar::isUpper(first) || (QChar::toLower(first) != first && QChar::toUpper(first) == first))
            return true;
    }
    const QString lower = word.toLower();
    for (const char *pair : kUnusualPairs) {
        if (lower.contains(QLatin1String(pair)))
            return true;
    }
    return false;
}

void PersonalVocabulary::observe(const QString &text)
{
    const QStringList tokens = tokenise(text);
    if (tokens.isEmpty())
        return;
    bool changed = false;
    for (const QString &token : tokens) {
        if (Graphemes::count(token) < minLen)
            continue;
        const QString lower = token.toLower();
        const QDateTime now = m_clock->now();
        auto existing = std::find_if(m_terms.begin(), m_terms.end(),
                                     [&](const Term &term) {
                                         return term.canonical.normalized(QString::NormalizationForm_C).toLower() == lower;
                                     });
        if (existing != m_terms.end()) {
            existing->count += 1;
            existing->lastSeen = now;
        } else {
            m_terms.append({token, 1, now});
        }
        changed = true;
    }
    if (!changed)
        return;
    evictIfFull();
    persist();
    Q_EMIT termsChanged();
}

void PersonalVocabulary::evictIfFull()
{
    if (m_terms.size() <= maxTerms)
        return;
    auto score = [](const Term &term) {
        return double(term.count) * 1000.0 + double(term.lastSeen.toMSecsSinceEpoch()) / 1000.0 / 86400.0;
    };
    std::stable_sort(m_terms.begin(), m_terms.end(), [&](const Term &a, const Term &b) { return score(a) > score(b); });
    m_terms.resize(maxTerms);
}

QList<PersonalVocabulary::Term> PersonalVocabulary::activeTerms() const
{
    QList<Term> active;
    for (const Term &term : m_terms) {
        if (term.count >= 3 || (term.count >= 1 && isUncommon(term.canonical)))
            active.append(term);
    }
    std::stable_sort(active.begin(), active.end(), [](const Term &a, const Term &b) {
        if (a.count != b.count)
            return a.count > b.count;
        return a.lastSeen > b.lastSeen;
    });
    return active;
}

QString PersonalVocabulary::whisperPromptHint() const
{
    const QList<Term> active = activeTerms();
    if (active.isEmpty())
        return {};
    QStringList names;
    for (qsizetype i = 0; i < std::min<qsizetype>(60, active.size()); ++i)
        names << active[i].canonical;
    return QStringLiteral("Vocabulary the speaker uses: ") + names.join(QStringLiteral(", ")) + QLatin1Char('.');
}

void PersonalVocabulary::resetVocabulary()
{
    m_terms.clear();
    persist();
    Q_EMIT termsChanged();
}

void PersonalVocabulary::persist()
{
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    for (const Term &term : m_terms) {
        document.push_back({{"canonical", term.canonical.toStdString()},
                            {"count", term.count},
                            {"lastSeen", DateCodec::toReferenceSeconds(term.lastSeen)}});
    }
    JsonFile::write(m_path, document, JsonFile::Style::Compact);
}
