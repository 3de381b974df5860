#pragma once
// The client's process-wide state put back to how a new process finds it, so that a test
// never depends on what ran before it in the same process. GUI thread; stops the request and
// image services and the chat picture writer (the test starts what it needs afterwards).
void resetClientState();
