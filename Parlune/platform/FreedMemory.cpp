#include "platform/FreedMemory.h"

#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void FreedMemory::returnToSystem()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void FreedMemory::limitArenas()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
    keepLargeBlocksApart();
}

void FreedMemory::keepLargeBlocksApart()
{
#if defined(__GLIBC__)
    // Setting the bound turns off glibc's sliding one (and the trim bound that follows it).
    mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
#endif
}
