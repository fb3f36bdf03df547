/*
 * Finds fenced code blocks by walking the text once, line by line, with at most one block open at
 * a time. Offsets count from the start of the text passed in, so they are of use only with that
 * same text. blockAt then looks a position up in the finished list.
 */
#include "pill/CodeFence.h"

#include <algorithm>
#include <optional>

namespace CodeFence {

namespace {
// The fence mark a line starts with (after up to three spaces), or empty.
QStringView fenceOf(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && i < 3 && line[i] == u' ')
        ++i;
    if (i >= line.size() || (line[i] != u'`' && line[i] != u'~'))
        return {};
    const QChar mark = line[i];
    qsizetype n = 0;
    while (i + n < line.size() && line[i + n] == mark)
        ++n;
    if (n < 3)
        return {};
    return line.sliced(i, n);
}

bool opens(QStringView line, QStringView fence)
{
    // A language after backticks holds none itself: "```a``` b" is inline code.
    const QStringView rest = line.sliced(line.indexOf(fence) + fence.size());
    return fence[0] != u'`' || !rest.contains(u'`');
}

bool closes(QStringView line, QStringView opening)
{
    const QStringView fence = fenceOf(line);
    if (fence.isEmpty() || fence[0] != opening[0] || fence.size() < opening.size())
        return false;
    return line.sliced(line.indexOf(fence) + fence.size()).trimmed().isEmpty();
}
} // namespace

QList<Block> blocks(QStringView text)
{
    QList<Block> found;
    std::optional<Block> open;
    // The "<=" gives a last empty line its turn; the next start is then size + 1, which ends the
    // loop.
    for (qsizetype lineStart = 0; lineStart <= text.size();) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        QStringView line = text.sliced(lineStart, lineEnd - lineStart);
        if (line.endsWith(u'\r'))
            line.chop(1);
        // While a block is open, any line that does not close it is code, even one that looks like
        // an opening fence.
        if (open) {
            if (closes(line, open->fence)) {
                // For an empty block, "```" directly followed by "```", codeStart is 4 and
                // lineStart - 1 is 3; the maximum keeps the code's length at zero rather than
                // negative.
                open->codeEnd = std::max(open->codeStart, lineStart - 1);
                open->end = lineStart + line.size();
                open->closed = true;
                found.append(*open);
                open.reset();
            }
        } else if (const QStringView fence = fenceOf(line); !fence.isEmpty() && opens(line, fence)) {
            open = Block{lineStart, std::min(lineEnd + 1, text.size()), 0, 0, false, fence.toString()};
        }
        lineStart = lineEnd + 1;
    }
    if (open) {
        open->codeEnd = text.size();
        open->end = text.size();
        found.append(*open);
    }
    return found;
}

// The pointer leads into the given list, so it must not outlive that list or a change to it.
const Block *blockAt(const QList<Block> &blocks, qsizetype position)
{
    for (const Block &block : blocks) {
        if (position >= block.start && position < std::max(block.end, block.start + 1))
            return &block;
    }
    return nullptr;
}

} // namespace CodeFence
