// Helpers for audio tests: tones, levels, the strongest frequency, a stream over given PCM, and
// ffmpeg for making media files.
//
// Thread rules: the functions are pure; a PcmSource belongs to its one puller (and the thread that
// made it, before it is handed over).
#pragma once

#include "audio/streams/stream.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kz::test {

using Pcm = std::vector<std::int16_t>;

// A sine of `frames` frames, the same on every channel, its peak at levelDb dBFS.
inline Pcm makeTone(double hz, int rate, int channels, qint64 frames, double levelDb = -12.0) {
    Pcm pcm(static_cast<size_t>(frames * channels));
    const double amplitude = 32768.0 * std::pow(10.0, levelDb / 20.0);
    for (qint64 i = 0; i < frames; ++i) {
        const double phase = std::fmod(2 * M_PI * hz * double(i) / rate, 2 * M_PI);
        const auto s = static_cast<std::int16_t>(std::lround(amplitude * std::sin(phase)));
        for (int c = 0; c < channels; ++c)
            pcm[size_t(i * channels + c)] = s;
    }
    return pcm;
}

inline Pcm channelOf(const Pcm& pcm, int channels, int channel) {
    Pcm one;
    one.reserve(pcm.size() / channels);
    for (size_t i = size_t(channel); i < pcm.size(); i += size_t(channels))
        one.push_back(pcm[i]);
    return one;
}

inline Pcm slice(const Pcm& pcm, size_t from, size_t count) {
    from = std::min(from, pcm.size());
    count = std::min(count, pcm.size() - from);
    return Pcm(pcm.begin() + long(from), pcm.begin() + long(from + count));
}

inline double rmsDb(const Pcm& samples) {
    double sum = 0;
    for (auto s : samples)
        sum += double(s) * s;
    const double rms = std::sqrt(sum / std::max<size_t>(1, samples.size()));
    return 20 * std::log10(std::max(rms, 1e-9) / 32768.0);
}

// The peak level of a sine, measured through its RMS (3.01 dB above it), so single overshooting
// samples of a resampler do not count.
inline double sineLevelDb(const Pcm& samples) {
    return rmsDb(samples) + 10 * std::log10(2.0);
}

inline int peakAbs(const Pcm& samples) {
    int peak = 0;
    for (auto s : samples)
        peak = std::max(peak, std::abs(int(s)));
    return peak;
}

// The first and one past the last sample louder than thresholdDb dBFS; {0, 0} when none is. For a
// sine this finds its edges within half a period.
inline std::pair<size_t, size_t> soundExtent(const Pcm& mono, double thresholdDb = -40.0) {
    const double limit = 32768.0 * std::pow(10.0, thresholdDb / 20.0);
    size_t first = mono.size(), last = 0;
    for (size_t i = 0; i < mono.size(); ++i) {
        if (std::abs(double(mono[i])) <= limit) continue;
        first = std::min(first, i);
        last = i + 1;
    }
    return first < last ? std::make_pair(first, last) : std::make_pair(size_t(0), size_t(0));
}

// The frequency of the strongest spectral peak of a mono signal: Hann window, FFT, and a
// parabola through the peak bin and its neighbours on the log magnitude.
inline double peakFrequency(const Pcm& mono, int rate) {
    size_t n = 1;
    while (n < mono.size())
        n <<= 1;
    std::vector<std::complex<double>> x(n);
    for (size_t i = 0; i < mono.size(); ++i)
        x[i] = mono[i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(mono.size() - 1)));
    for (size_t i = 1, j = 0; i < n; ++i) { // bit reversal
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                const auto a = x[i + k], b = x[i + k + len / 2] * wk;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
            }
        }
    }
    size_t best = 1;
    for (size_t k = 1; k < n / 2; ++k)
        if (std::abs(x[k]) > std::abs(x[best])) best = k;
    double offset = 0;
    if (best > 1 && best + 1 < n / 2) {
        const double a = std::log(std::abs(x[best - 1]) + 1e-12), b = std::log(std::abs(x[best]) + 1e-12),
                     c = std::log(std::abs(x[best + 1]) + 1e-12);
        const double d = a - 2 * b + c;
        if (d != 0) offset = 0.5 * (a - c) / d;
    }
    return (double(best) + offset) * rate / double(n);
}

// A stream over given PCM; after it, silence forever when `endless`, else nothing more.
class PcmSource : public TAudioStream {
public:
    PcmSource(TAudioFormat format, Pcm pcm, bool endless = false)
        : m_format(format), m_pcm(std::move(pcm)), m_endless(endless) {}
    TAudioFormat format() const override { return m_format; }
    qint64 read(char* dst, qint64 bytes) override {
        const qint64 frames = std::max<qint64>(0, bytes) / m_format.bytesPerFrame();
        const qint64 left = qint64(m_pcm.size()) / m_format.channels - m_frame;
        const qint64 n = std::min(frames, left);
        std::memcpy(dst, m_pcm.data() + m_frame * m_format.channels, size_t(n * m_format.bytesPerFrame()));
        m_frame += n;
        if (!m_endless) return n * m_format.bytesPerFrame();
        std::memset(dst + n * m_format.bytesPerFrame(), 0, size_t((frames - n) * m_format.bytesPerFrame()));
        return frames * m_format.bytesPerFrame();
    }
    qint64 framesRead() const { return m_frame; }

private:
    TAudioFormat m_format;
    Pcm m_pcm;
    bool m_endless;
    qint64 m_frame = 0;
};

// Reads `bytes` from a stream in reads of `block` bytes; stops early when a read gives nothing.
inline Pcm readAll(TAudioStream& stream, qint64 bytes, qint64 block = 17640) {
    Pcm out;
    std::vector<char> buffer(static_cast<size_t>(block));
    for (qint64 done = 0; done < bytes;) {
        const qint64 got = stream.read(buffer.data(), std::min(block, bytes - done));
        if (got <= 0) break;
        const auto* s = reinterpret_cast<const std::int16_t*>(buffer.data());
        out.insert(out.end(), s, s + got / 2);
        done += got;
    }
    return out;
}

inline bool haveFfmpeg() {
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

// Runs ffmpeg quietly, overwriting its output; the error output when it fails, else empty. Started
// with posix_spawn rather than QProcess: a QProcess child under ThreadSanitizer leaves the test
// process with false race reports afterwards.
inline QString ffmpeg(const QStringList& args) {
    const QStringList all =
        QStringList{QStringLiteral("ffmpeg"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                    QStringLiteral("error"),  QStringLiteral("-nostdin"),     QStringLiteral("-y")} +
        args;
    std::vector<QByteArray> storage;
    std::vector<char*> argv;
    for (const QString& a : all)
        storage.push_back(a.toLocal8Bit());
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QByteArray errors = QDir::tempPath().toLocal8Bit() + "/kz-ffmpeg-XXXXXX";
    const int errorFd = ::mkstemp(errors.data());
    if (errorFd < 0) return QStringLiteral("cannot make a file for ffmpeg's errors");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc == 0) ::waitpid(pid, &status, 0);
    QFile errorFile(QString::fromLocal8Bit(errors));
    errorFile.open(QIODevice::ReadOnly);
    const QString text = QString::fromLocal8Bit(errorFile.readAll());
    ::close(errorFd);
    errorFile.remove();
    if (rc != 0) return QStringLiteral("cannot start ffmpeg");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return text + QStringLiteral(" (ffmpeg failed)");
    return {};
}

} // namespace kz::test
