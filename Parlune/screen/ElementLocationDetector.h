#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// Finds the screen element a question is about: the screenshot and the question go to the
// Anthropic Messages endpoint with the computer-use tool, the model clicks the element, and the
// click is mapped back onto the display. Direct calls with a developer key only. One instance
// per detection.
class ElementLocationDetector : public QObject
{
    Q_OBJECT

public:
    // Where the diagnostic lines go; standard output unless a test collects them.
    using Printer = std::function<void(const QString &)>;

    // `apiUrl` empty: the built-in Anthropic Messages endpoint.
    ElementLocationDetector(QString apiKey, QString model, QUrl apiUrl = {}, QObject *parent = nullptr);

    QString apiKey() const { return m_apiKey; }
    QUrl apiUrl() const { return m_apiUrl; }
    QString model() const { return m_model; }
    void setPrinter(Printer printer) { m_print = std::move(printer); }

    // The element in points relative to the captured display's top-left corner, or nothing when
    // no element was found or anything failed. Never throws.
    QCoro::Task<std::optional<QPointF>> detectElementLocation(QByteArray screenshotData, QString userQuestion,
                                                              int displayWidthInPoints, int displayHeightInPoints);

    // The computer-use resolution whose aspect ratio is nearest the display's (earlier wins ties).
    static QSize chooseResolution(int displayWidth, int displayHeight);
    // Clamps a click in a w×h image and scales it onto a W×H display (both with y downwards).
    static QPointF mapToDisplay(QPointF click, QSize image, QSizeF display);
    static QString detectImageMediaType(const QByteArray &bytes);
    // The first tool-use click of a response body. `parsed` tells a body that is no response
    // from one that holds no click.
    static std::optional<QPointF> parseCoordinateFromResponse(const QByteArray &body, bool *parsed = nullptr);
    // The request body for a resized screenshot.
    static QByteArray requestBody(const QString &model, const QByteArray &jpeg, const QString &question, QSize declared);

    static constexpr int kTransferTimeoutMs = 15000;
    static constexpr int kOverallTimeoutMs = 20000;

private:
    QCoro::Task<std::optional<QPointF>> callComputerUseAPI(QByteArray resizedScreenshotData, QString userQuestion,
                                                           QSize declared);
    void print(const QString &line) const;

    QString m_apiKey;
    QString m_model;
    QUrl m_apiUrl;
    QNetworkAccessManager *m_network;
    Printer m_print;
};
