#pragma once
// The worker thread that encodes on the spot for an encoder without a thread of its own.
//
// Threads: MakeEncodeWorker on the main thread; the worker's callback on the
// worker, taking `lock` around each EncodeBlock so that Finish (on the main thread, under the same
// lock) never meets an encode in progress.
#include "encoders/encoder.h"

#include <memory>
#include <mutex>

namespace kz {

class TVSThread;

// A worker keeps at most this many PCM blocks (about 20 s at 100 ms a block) before it drops the
// oldest: a network slower than the stream must not grow memory until the program dies.
inline constexpr qint64 kEncodeWorkerQueueLimit = 200;

// A worker that encodes each posted block with `encoder` (read at each block: the owner may
// replace it between runs) while it is active.
std::shared_ptr<TVSThread> MakeEncodeWorker(const std::unique_ptr<TStreamEncoder>& encoder, std::mutex& lock);

} // namespace kz
