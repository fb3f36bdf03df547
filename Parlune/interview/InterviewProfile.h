#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// What the user prepared for one job interview.
struct InterviewProfile {
    QUuid id;
    QString name;
    QString resumeText;
    QString jobDescription;
    QString companyInfo;
    QString notes;
    QDateTime createdAt;
    QDateTime updatedAt;

    // The profile as the model reads it: each non-empty text field (tested untrimmed) under its
    // heading, the sections joined by a blank line; "" when all four are empty. The name, id and
    // dates never appear.
    QString promptBlock() const;

    bool operator==(const InterviewProfile &other) const = default;
};
