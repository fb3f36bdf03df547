#pragma once

// The agent's map of the application's own files.
namespace RuntimeMap {
// Rewrites the map file when its text changed; returns whether it wrote.
bool writeIfChanged();
} // namespace RuntimeMap
