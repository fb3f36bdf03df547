#pragma once

// The graphics driver's shader cache on disk.
namespace ShaderCache {

// Keeps Mesa's shader cache off the disk for this process (before any window exists). Mesa maps
// its cache file into memory, and on a full disk touching that mapping kills the process with
// SIGBUS; the cache only saves compiling a few shaders at the first frame. A choice the user made
// in the environment stands.
void keepOffTheDisk();

} // namespace ShaderCache
