#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// Fenced code blocks in a reply: a line of three or more backticks (or tildes), up to three
// spaces in, with an optional language after it, opens one; a line of the same mark, at least as
// long and with nothing after it, closes it. A block that is never closed (a reply still
// streaming, or cut into bubbles) runs to the end of the text.
namespace CodeFence {

struct Block {
    qsizetype start = 0;     // the opening fence line's first character
    qsizetype codeStart = 0; // the code's first character, behind the opening line
    qsizetype codeEnd = 0;   // behind the code's last character (its line break excluded)
    qsizetype end = 0;       // behind the closing fence line (its line break excluded), or the text's end
    bool closed = false;
    QString fence;           // the opening mark, as typed ("```", "~~~~")
};

QList<Block> blocks(QStringView text);

// The block that holds `position` (from its opening line to its closing one), or null.
const Block *blockAt(const QList<Block> &blocks, qsizetype position);

} // namespace CodeFence
