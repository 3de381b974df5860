#pragma once
// Gives memory back to the system soon after a window that held much of it has gone: what
// WebKit keeps of pages no view shows any more (decoded pictures, fonts, cached pages) and the
// free pages of the heap, which the allocator would otherwise keep. Several windows closing
// together give it back once. GUI thread only.
void releaseMemorySoon();
