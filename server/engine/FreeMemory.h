#pragma once

namespace kavo::engine {

// Hands the heap's free pages back to the system. The allocator keeps memory freed in the middle
// of the heap (a loaded or saved data file's work, a large page's buffers) for the process;
// after such a peak this makes the resident size follow what the server really holds.
void GiveBackFreeMemory();

}  // namespace kavo::engine
