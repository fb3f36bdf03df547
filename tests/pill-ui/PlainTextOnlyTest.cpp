// Every text element of the module's QML states its text format: the default renders markup (and
// loads images) from whatever string it is given, and model text is outside input.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

struct Element {
    QString type;
    int line;
    bool hasFormat;
};

// Each `Text {`, `Label {`, `TextEdit {` or `TextArea {` (also after `contentItem:` and the
// like) and whether its own body — nested objects left out — sets `textFormat`.
QList<Element> textElements(const QString &source)
{
    static const QRegularExpression opening(QStringLiteral(R"((?<![\w.])(?:\w+\.)?(Text|Label|TextEdit|TextArea)\s*\{)"));
    static const QRegularExpression format(QStringLiteral(R"(^\s*textFormat\s*:)"));
    QList<Element> found;
    auto it = opening.globalMatch(source);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const int start = m.capturedEnd();
        int depth = 1;
        QString own;
        for (int i = start; i < source.size() && depth > 0; ++i) {
            const QChar c = source[i];
            if (c == QLatin1Char('{'))
                ++depth;
            else if (c == QLatin1Char('}'))
                --depth;
            else if (depth == 1)
                own.append(c);
        }
        bool hasFormat = false;
        for (const QString &part : own.split(QRegularExpression(QStringLiteral("[;\n]"))))
            hasFormat = hasFormat || format.match(part).hasMatch();
        found.append({m.captured(1), int(source.left(m.capturedStart()).count(QLatin1Char('\n'))) + 1, hasFormat});
    }
    return found;
}

TEST(PlainTextOnly, TheCheckSeesWhatItMustSee)
{
    const QString sample = QStringLiteral(
        "Item {\n"
        "  Text { text: model.reply; textFormat: Text.PlainText }\n"
        "  Text {\n    text: \"x\"\n    Rectangle { textFormat: 1 }\n  }\n"
        "  contentItem: Label { text: a }\n"
        "  TextMetrics { text: \"x\" }\n"
        "  QQC.TextArea {\n    textFormat: TextEdit.PlainText\n  }\n"
        "}\n");
    const QList<Element> elements = textElements(sample);
    ASSERT_EQ(elements.size(), 4);
    EXPECT_TRUE(elements[0].hasFormat);
    EXPECT_FALSE(elements[1].hasFormat); // a nested object's property is not the text's own
    EXPECT_FALSE(elements[2].hasFormat);
    EXPECT_EQ(elements[2].type, QStringLiteral("Label"));
    EXPECT_TRUE(elements[3].hasFormat);
}

TEST(PlainTextOnly, EveryTextOfTheModuleSetsItsFormat)
{
    const QString root = qEnvironmentVariable("PARLUNE_SOURCE_DIR") + QStringLiteral("/Parlune");
    QDirIterator files(root, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    int checkedFiles = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++checkedFiles;
        for (const Element &e : textElements(QString::fromUtf8(file.readAll())))
            EXPECT_TRUE(e.hasFormat) << file.fileName().toStdString() << ":" << e.line << " " << e.type.toStdString()
                                     << " without textFormat";
    }
    EXPECT_GT(checkedFiles, 0) << root.toStdString();
}

} // namespace
