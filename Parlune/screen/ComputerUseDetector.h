#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <stdexcept>

// The pill's front end to element location: a located element, or why there is none.
class ComputerUseDetector : public QObject
{
    Q_OBJECT

public:
    struct Hit {
        QPointF displayLocal;   // points from the captured display's top-left corner
        QSize pickedResolution; // the display size that goes with the hit
        bool operator==(const Hit &) const = default;
    };

    class DetectionError : public std::runtime_error
    {
    public:
        enum class Kind { NoKey, NoToolUse };
        explicit DetectionError(Kind kind);
        Kind kind() const { return m_kind; }
        QString description() const;
        bool operator==(const DetectionError &other) const { return m_kind == other.m_kind; }

    private:
        Kind m_kind;
    };

    // `apiUrl` empty: the built-in Anthropic Messages endpoint.
    explicit ComputerUseDetector(QUrl apiUrl = {}, QObject *parent = nullptr);

    // Throws DetectionError.
    QCoro::Task<Hit> detect(QByteArray screenshotJpeg, QString userQuestion, int displayWidthPoints,
                            int displayHeightPoints);

    static inline const QString model = QStringLiteral("claude-sonnet-4-6");

private:
    QUrl m_apiUrl;
};
