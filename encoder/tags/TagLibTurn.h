// TagLib fills function-static tables on first use (the ID3v2 frame names,
// its frame factory's maps) without a lock, and workers read and write tags
// at the same moment: the media module enters TagLib one thread at a time.
#pragma once

#include <mutex>

// Held by whoever uses TagLib (any of its objects, strings included) until
// the last of them is gone.
[[nodiscard]] std::unique_lock<std::mutex> TagLibTurn();
