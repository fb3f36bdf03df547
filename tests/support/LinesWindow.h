#pragma once

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

// Another application's window: black lines of text on white, each drawn where the test puts it,
// so that the text recognised in a screenshot can be checked against what was drawn.
class LinesWindow : public QRasterWindow
{
public:
    struct Line {
        QString text;
        QPoint topLeft;
        QPoint centre; // of the drawn ink, in window pixels; filled in by the constructor
    };

    LinesWindow(QRect geometry, QList<Line> lines)
        : m_lines(std::move(lines))
    {
        setTitle(QStringLiteral("Release notes"));
        setFlags(Qt::Window | Qt::FramelessWindowHint);
        setGeometry(geometry);
        m_font.setFamily(QStringLiteral("DejaVu Sans"));
        m_font.setPixelSize(24);
        const QFontMetrics metrics(m_font);
        for (Line &line : m_lines)
            line.centre = QRect(line.topLeft, metrics.tightBoundingRect(line.text).size()).center();
    }

    // Four lines spread over a 1280×800 window.
    static QList<Line> sample()
    {
        return {
            {QStringLiteral("Quarterly budget review"), {90, 70}, {}},
            {QStringLiteral("Send the invoice tomorrow"), {700, 72}, {}},
            {QStringLiteral("Meeting notes from Tuesday"), {220, 420}, {}},
            {QStringLiteral("Open settings"), {930, 690}, {}},
        };
    }

    const QList<Line> &lines() const { return m_lines; }

    // Whether the primary screen shows a window like this one: mostly white (a bare root window is
    // black), with some ink.
    static bool isOnScreen()
    {
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        int dark = 0;
        int light = 0;
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2) {
                const int grey = qGray(image.pixel(x, y));
                dark += grey < 80 ? 1 : 0;
                light += grey > 200 ? 1 : 0;
            }
        }
        return dark > 200 && light > image.width() * image.height() / 8;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), Qt::white);
        painter.setFont(m_font);
        painter.setPen(Qt::black);
        const QFontMetrics metrics(m_font);
        for (const Line &line : std::as_const(m_lines))
            painter.drawText(line.topLeft - metrics.tightBoundingRect(line.text).topLeft(), line.text);
    }

private:
    QList<Line> m_lines;
    QFont m_font;
};
