#pragma once

// Memory the program has freed stays with the allocator (in the heap and the threads' arenas)
// until something asks for it back; after a large model is dropped, that is most of it.
class FreedMemory
{
public:
    // Hands the allocator's free pages back to the system. A few milliseconds; call it after
    // dropping something large, not on a hot path.
    static void returnToSystem();
};
