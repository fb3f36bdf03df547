#pragma once

// Memory the program has freed stays with the allocator (in the heap and the threads' arenas)
// until something asks for it back; after a large model is dropped, that is most of it.
class FreedMemory
{
public:
    // Hands the allocator's free pages back to the system. A few milliseconds; call it after
    // dropping something large, not on a hot path.
    static void returnToSystem();
    // Keeps the allocator to two arenas. Left alone, glibc gives each busy worker thread (speech
    // decoding, text recognition, network) an arena of its own, and what a model frees there
    // stays resident at the top of that arena, where malloc_trim does not reach: each session
    // left tens of megabytes behind in a new arena. Call it first, before any thread starts.
    // It also keeps large blocks apart, as below.
    static void limitArenas();
    // Blocks of largeBlockBytes and more (screenshots, their JPEG and base64 copies, recognised
    // pages) get pages of their own, given back when freed. Left alone, glibc raises that bound to
    // the largest block freed so far, up to 32 MB, and from then on carves such blocks out of the
    // heap, where the small objects made meanwhile (a chat's rows and bubbles) settle between
    // them and keep their pages resident.
    static constexpr int largeBlockBytes = 128 * 1024;
    static void keepLargeBlocksApart();
};
