/*
 * Keeps chain data shared between threads behind one mutex: tags that are set and then taken once,
 * a copied header, and a seeded generator for serial numbers. OggStreamComments builds the ordered
 * comment list from a stream's tags.
 */
#include "encoders/oggchainstate.h"

#include <chrono>
#include <utility>

namespace kz {

TOggChainState::TOggChainState(quint32 lowestSerial, quint32 highestSerial)
    : m_serials(lowestSerial, highestSerial) {
    // The clock as well: a machine whose random_device is a fixed sequence still gets new serials
    // on every start of the program.
    std::random_device device;
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    // Mixes the device value with the low and high 32 bits of the clock count.
    std::seed_seq seed{device(), static_cast<quint32>(now),
                       static_cast<quint32>(static_cast<quint64>(now) >> 32)};
    m_random.seed(seed);
}

void TOggChainState::reset() {
    std::lock_guard lock(m_lock);
    m_pendingTags.reset();
    m_header.clear();
}

void TOggChainState::setPendingTags(const TStreamTags& tags) {
    std::lock_guard lock(m_lock);
    m_pendingTags = tags;
}

std::optional<TStreamTags> TOggChainState::takePendingTags() {
    std::lock_guard lock(m_lock);
    // Reading and clearing happen under one lock, so tags set by another thread are either
    // returned here or left for the next take.
    return std::exchange(m_pendingTags, std::nullopt);
}

void TOggChainState::dropPendingTags() {
    std::lock_guard lock(m_lock);
    m_pendingTags.reset();
}

void TOggChainState::setHeader(const QByteArray& header) {
    std::lock_guard lock(m_lock);
    m_header = header;
}

QByteArray TOggChainState::header() const {
    std::lock_guard lock(m_lock);
    return m_header;
}

quint32 TOggChainState::drawSerial() {
    std::lock_guard lock(m_lock);
    quint32 serial = m_serials(m_random);
    // Redraws only while the range holds more than one value; a range of {5, 5} returns 5 every
    // time. The first draw compares against an empty m_lastSerial and is kept.
    while (serial == m_lastSerial && m_serials.a() < m_serials.b())
        serial = m_serials(m_random);
    m_lastSerial = serial;
    return serial;
}

std::vector<TOggComment> OggStreamComments(const TStreamTags& tags, const char* encoder,
                                           TEncoderCommentPlace place) {
    // With empty tags, only ENCODER remains. With both tags set, First gives ENCODER, TITLE,
    // ARTIST and Last gives TITLE, ARTIST, ENCODER.
    std::vector<TOggComment> comments;
    if (place == TEncoderCommentPlace::First) comments.push_back({"ENCODER", QByteArray(encoder)});
    if (!tags.title.isEmpty()) comments.push_back({"TITLE", tags.title.toUtf8()});
    if (!tags.artist.isEmpty()) comments.push_back({"ARTIST", tags.artist.toUtf8()});
    if (place == TEncoderCommentPlace::Last) comments.push_back({"ENCODER", QByteArray(encoder)});
    return comments;
}

} // namespace kz
