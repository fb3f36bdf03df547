/*
 * Builds the prompt text of an interview profile by collecting its filled-in fields under Markdown
 * headings.
 */
#include "interview/InterviewProfile.h"

#include <QStringList>

QString InterviewProfile::promptBlock() const
{
    // The array order is the order of the sections in the prompt; pointers avoid copying the
    // texts.
    const std::pair<QString, const QString *> sections[] = {
        {QStringLiteral("## RÉSUMÉ"), &resumeText},
        {QStringLiteral("## JOB DESCRIPTION"), &jobDescription},
        {QStringLiteral("## COMPANY"), &companyInfo},
        {QStringLiteral("## PREP NOTES"), &notes},
    };
    QStringList parts;
    for (const auto &[heading, field] : sections) {
        if (!field->isEmpty())
            parts.append(heading + QStringLiteral("\n\n") + *field);
    }
    return parts.join(QStringLiteral("\n\n"));
}
