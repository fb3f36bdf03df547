#include "interview/ResumeStore.h"

#include <QStringList>

ResumeStore::ResumeStore(QList<Doc> docs, QObject *parent)
    : QObject(parent)
    , m_docs(std::move(docs))
{
}

ResumeStore &ResumeStore::shared()
{
    static ResumeStore *store = new ResumeStore();
    return *store;
}

QString ResumeStore::enabledBriefing() const
{
    QStringList parts;
    for (const Doc &doc : m_docs) {
        const QString body = doc.body.trimmed();
        if (doc.enabled && !body.isEmpty())
            parts.append(QStringLiteral("## ") + doc.label + u'\n' + body);
    }
    return parts.join(QStringLiteral("\n\n"));
}
