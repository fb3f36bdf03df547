// On-screen text of a real window on the test desktop: a window of 40 lines of small text on the
// desktop's dark background, grabbed from the X server and read through the OCR bridge with
// Tesseract, as a screen turn reads it.
#include "platform/linux/TesseractTextRecognizer.h"
#include "screen/OCRBridge.h"

#include "support/EventLoop.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Another program's window: lines of prose-like words in its own colours.
class ProseWindow : public QRasterWindow
{
public:
    // Distance in pixels between the tops of two rows. Painting, centreY and the test's way back
    // from a y to a row all rest on it, so they must keep using the same value.
    static constexpr int kPitch = 15;

    ProseWindow(QRect geometry, QColor paper, QColor ink)
        : m_paper(paper)
        , m_ink(ink)
    {
        setTitle(QStringLiteral("Notes"));
        // Without a frame the geometry is exactly the painted area, which centreY and the pixel
        // checks in the test count on.
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        setGeometry(geometry);
        m_font.setFamily(QStringLiteral("DejaVu Sans"));
        m_font.setPixelSize(11);
        const QStringList words = QStringLiteral(
            "the of and to in is for on that with build release window screen review budget invoice meeting notes "
            "project status report update open close settings profile account message search result error warning "
            "server client request response network folder document editor terminal branch commit merge issue "
            "schedule calendar tomorrow Monday Friday customer order shipping payment total amount design layout "
            "button label field value option preview export import download upload share version history changes")
                                      .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A fixed seed repeats the same sequence of numbers on every run. The arithmetic is
        // unsigned and wraps at 32 bits by design.
        quint32 state = 7;
        const QFontMetrics metrics(m_font);
        for (int row = 0; row < 40; ++row) {
            // The shift drops the low bits, which repeat quickly in such a generator, and leaves
            // 24 bits, so the int can't be negative. Lines are 300 to 799 pixels wide at most;
            // starting at x = 24 they end by 823, inside the test's 900 pixel window.
            const int target = 300 + int((state = state * 1664525u + 1013904223u) >> 8) % 500;
            QString text;
            while (true) {
                state = state * 1664525u + 1013904223u;
                const QString word = words.at(int((state >> 8) % quint32(words.size())));
                const QString longer = text.isEmpty() ? word : text + QLatin1Char(' ') + word;
                // The word that would pass the target width is thrown away, not moved to the next
                // row.
                if (metrics.horizontalAdvance(longer) > target)
                    break;
                text = longer;
            }
            m_lines << text;
        }
    }

    const QStringList &lines() const { return m_lines; }
    // The vertical centre of a line on the screen.
    int centreY(int row) const { return geometry().top() + 20 + row * kPitch + QFontMetrics(m_font).height() / 2; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), m_paper);
        painter.setFont(m_font);
        painter.setPen(m_ink);
        const QFontMetrics metrics(m_font);
        for (int row = 0; row < m_lines.size(); ++row)
            painter.drawText(24, 20 + row * kPitch + metrics.ascent(), m_lines.at(row));
    }

private:
    QColor m_paper;
    QColor m_ink;
    QFont m_font;
    QStringList m_lines;
};

// Length of the longest common subsequence: words count when they match exactly and in order, with
// gaps allowed. For "open the file" against "open file" the table ends at 2. Row and column 0 stay
// zero, so an empty list gives 0.
qsizetype commonWords(const QStringList &a, const QStringList &b)
{
    std::vector<std::vector<qsizetype>> table(size_t(a.size() + 1), std::vector<qsizetype>(size_t(b.size() + 1), 0));
    for (qsizetype i = 1; i <= a.size(); ++i)
        for (qsizetype j = 1; j <= b.size(); ++j)
            table[size_t(i)][size_t(j)] = a.at(i - 1) == b.at(j - 1)
                ? table[size_t(i - 1)][size_t(j - 1)] + 1
                : std::max(table[size_t(i - 1)][size_t(j)], table[size_t(i)][size_t(j - 1)]);
    return table[size_t(a.size())][size_t(b.size())];
}

TEST(ScreenTextDesktop, AWindowOnADarkDesktopIsReadLineByLine)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
    struct Case {
        const char *name;
        QColor paper, ink;
    };
    const Case cases[] = {
        {"dark text on white", Qt::white, QColor(0x20, 0x20, 0x20)},
        {"light text on a dark pane", QColor(0x1e, 0x1e, 0x22), QColor(0xe8, 0xe8, 0xe8)},
    };
    auto recognizer = std::make_shared<TesseractTextRecognizer>();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The bare X root around it is black: a dark desktop.
        ProseWindow window(QRect(160, 100, 900, 640), c.paper, c.ink);
        window.show();
        ASSERT_TRUE(EventLoop::runUntil([&] { return window.isExposed(); }, 10000));
        // Exposed means that the window may paint, not that its pixels have reached the screen,
        // hence the extra wait before the grab.
        EventLoop::runFor(300);
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        // (165,105) is 5 pixels inside the window's corner, left of the text at x = 24 and above
        // the first row at 20, so it must be plain paper.
        ASSERT_EQ(screen.pixelColor(165, 105), c.paper); // the window is on the screen
        ASSERT_LT(qGray(screen.pixel(40, 40)), 40); // on a dark desktop

        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // JPEG at this quality loses detail, so the recogniser gets a slightly blurred picture,
        // not the exact pixels.
        screen.save(&buffer, "JPEG", 65);
        // The size passed along is the screenshot's own, so the positions in the answer can be
        // compared directly with centreY.
        const QString block =
            EventLoop::await(OCRBridge::extractTextContext(bytes, QSizeF(screen.size()), recognizer), 120000);

        // Each reading belongs to the line whose centre is nearest to its own.
        static const QRegularExpression form(QStringLiteral("^  • \"(.*)\" @ \\((\\d+),(\\d+)\\)$"));
        QHash<int, QStringList> read;
        int readings = 0;
        // The first line is a heading and is skipped. Every line after it must have the form of a
        // reading, or the test stops.
        for (const QString &line : block.split(QLatin1Char('\n')).mid(1)) {
            const auto match = form.match(line);
            ASSERT_TRUE(match.hasMatch()) << line.toStdString();
            ++readings;
            const int y = match.captured(3).toInt();
            // Rounds to the nearest row: 37 pixels below the first centre gives 2.97 and row 2, 38
            // gives 3.03 and row 3. floor matters above the first row: 10 pixels higher gives
            // -0.17, which must become -1, while a plain cast would make it row 0.
            const int row = int(std::floor(double(y - window.centreY(0)) / ProseWindow::kPitch + 0.5));
            // A reading outside the rows adds no words but has already been counted, so it still
            // upsets the count checked below.
            if (row >= 0 && row < window.lines().size())
                read[row] << match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
        qsizetype total = 0;
        qsizetype right = 0;
        for (int row = 0; row < window.lines().size(); ++row) {
            const QStringList truth = window.lines().at(row).split(QLatin1Char(' '));
            total += truth.size();
            // A row without readings gives an empty list: its words count in the total and none of
            // them as right.
            right += commonWords(truth, read.value(row));
        }
        EXPECT_EQ(readings, window.lines().size()) << block.toStdString();
        EXPECT_GE(double(right) / double(total), 0.9) << right << " of " << total << "\n" << block.toStdString();
        // The window has to be gone from the screen before the next case shows its own in the same
        // place.
        window.hide();
        EventLoop::runFor(100);
    }
}

} // namespace
