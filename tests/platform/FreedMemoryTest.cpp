#include "platform/FreedMemory.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <optional>
#include <utility>

namespace {

// The start and end of the process's [heap] mapping, from /proc/self/maps.
std::optional<std::pair<quintptr, quintptr>> heapRange()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (!line.endsWith("[heap]"))
            continue;
        const QList<QByteArray> range = line.left(line.indexOf(' ')).split('-');
        return std::pair(range.at(0).toULongLong(nullptr, 16), range.at(1).toULongLong(nullptr, 16));
    }
    return std::nullopt;
}

bool inHeap(const void *block)
{
    const auto range = heapRange();
    const auto address = reinterpret_cast<quintptr>(block);
    return range && address >= range->first && address < range->second;
}

// Touches every page; the compiler may not drop the block as unused.
void *use(std::size_t bytes)
{
    void *block = std::malloc(bytes);
    std::memset(block, 0x5a, bytes);
    asm volatile("" : : "r"(block) : "memory");
    return block;
}

// A screenshot-sized block freed once must not make the allocator carve the next large blocks (the
// following questions' pictures and their copies) out of the heap, where the small objects made
// between them would keep their pages resident.
TEST(FreedMemoryTest, LargeBlocksStayOutOfTheHeapAfterALargerOneWasFreed)
{
    FreedMemory::limitArenas(); // as the program's first line does
    // What lies free at the heap's top (up to the allocator's padding, as much again as the bound,
    // which the toolkit's threads may add at any time) serves a block of the bound's size without
    // the allocator's rule: the heap starts trimmed, and the blocks are larger than that.
    malloc_trim(0);
    std::free(use(4 * 1024 * 1024));
    for (const std::size_t bytes : {std::size_t(3 * FreedMemory::largeBlockBytes), std::size_t(700 * 1024), std::size_t(3 * 1024 * 1024)}) {
        void *block = use(bytes);
        EXPECT_FALSE(inHeap(block)) << bytes << " bytes were placed in the heap";
        std::free(block);
    }
}

} // namespace
