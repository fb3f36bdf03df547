#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

enum class InterviewSpeakerRole { me, interviewer };

// "Me" or "Interviewer".
QString toString(InterviewSpeakerRole role);

// One turn of the live transcript.
struct InterviewTurn {
    QUuid id;
    InterviewSpeakerRole role = InterviewSpeakerRole::me;
    QString text;        // trimmed, never empty
    QDateTime startedAt; // never changed, not even when later text is merged in
    bool isLive = false; // only the "Me" turn still being recognised

    bool operator==(const InterviewTurn &other) const = default;
};
