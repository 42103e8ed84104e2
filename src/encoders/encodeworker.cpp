/*
 * Builds the worker that encodes each posted block for an encoder without its own thread, taking
 * the run's lock that Finish also takes.
 */
#include "encoders/encodeworker.h"

#include "core/vsthread.h"

namespace kz {

std::shared_ptr<TVSThread> MakeEncodeWorker(const std::unique_ptr<TStreamEncoder>& encoder,
                                            std::mutex& lock) {
    auto worker = std::make_shared<TVSThread>(
        [&encoder, &lock](TVSThread&, const char* data, qint64 length, qint64, qint64) {
            // The first check skips the lock for an inactive encoder; the second, under the lock,
            // catches a Finish that ran in between.
            if (!encoder->active()) return true;
            std::lock_guard guard(lock);
            if (encoder->active()) encoder->EncodeBlock(data, length);
            return true;
        });
    worker->setCopyMode(true);
    worker->setQueueLimit(kEncodeWorkerQueueLimit);
    return worker;
}

} // namespace kz
