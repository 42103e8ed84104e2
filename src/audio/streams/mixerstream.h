#pragma once
// A decode-only mixer: the sum of any number of source streams, each converted to the mixer's
// format (44100 Hz stereo unless told otherwise) whatever its own rate and channel count. A mono
// source goes to both channels at full level. A read always fills the asked length: a source that
// has nothing (more) to give contributes silence, and an empty mixer gives silence.
//
// Threads: addChannel, removeChannel, channelCount and the destructor on the owner's thread (the
// main thread); read() on the one puller's thread (the capture thread), at the same time. The
// puller never waits for the owner and never frees anything: the source list is copied on write and
// published through one atomic word (the list's address and a "being read" bit). When add or remove
// swaps the list while a read walks the old one, they wait until that read has let go of it, then
// drop the old list on the owner's thread. So when removeChannel returns the mixer no longer
// touches the source and holds no reference to it. Never call add or remove from inside a
// source's read().
#include "audio/streams/stream.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kz {

class TMixerStream : public TAudioStream {
public:
    explicit TMixerStream(TAudioFormat format = {});
    ~TMixerStream() override;
    TMixerStream(const TMixerStream&) = delete;
    TMixerStream& operator=(const TMixerStream&) = delete;

    TAudioFormat format() const override { return m_format; }
    qint64 read(char* dst, qint64 bytes) override;

    // False (and nothing added) when the source is null, already added, or its format cannot be
    // converted (no channels, rate out of range).
    bool addChannel(std::shared_ptr<TAudioStream> source, TAudioError* error = nullptr);
    // False when the source is not in the mixer.
    bool removeChannel(const std::shared_ptr<TAudioStream>& source);
    int channelCount() const;

private:
    struct Channel;
    using ChannelList = std::vector<std::shared_ptr<Channel>>;

    void publish(std::shared_ptr<const ChannelList> list);
    void reserveFor(qint64 frames);

    const TAudioFormat m_format;
    // Owner's thread: the list that m_current points to.
    std::shared_ptr<const ChannelList> m_list;
    // The address of the current list, with bit 0 set while a read walks it.
    std::atomic<std::uintptr_t> m_current{0};
    // Set by a read that finds its list swapped under it, when it lets go; the owner waits for it.
    std::atomic<bool> m_oldListReleased{false};
    // The longest read so far, in frames, so that a channel added later comes with its buffers.
    std::atomic<qint64> m_largestRead{4410};
    // Puller's thread: the sum of the sources, grown on the first reads only.
    std::vector<std::int32_t> m_sum;
};

} // namespace kz
