// How soon an effect pad is heard: from the hot key's release (TEffectPads::KeyReleased) to the
// first sample of the pad's tone on the sink's monitor, over a number of presses; min, median, max.
//
// It starts a PulseAudio test daemon of its own (the integration tests' fixture: a null sink
// "kztest"), makes a 0.2 s tone with ffmpeg and records "kztest.monitor" in 2 ms fragments on the
// connection's mainloop thread. A fragment's arrival time, less the samples after the onset in it,
// is when the onset was heard; the monitor's own delay counts against the pad, so the figure is an
// upper bound. The time KeyReleased takes on the main thread is printed beside it.
//
//   pad_latency [--presses N]   (default 20)
#include "audio/devices/pulsecontext.h"
#include "padbench.h"
#include "player/effectpads.h"
#include "settings/controlmodel.h"
#include "support/peers.h"

#include <pulse/stream.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kz;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 44100;
constexpr int kThreshold = 1000; // the tone's second sample is ~2300; the null sink's silence is 0
constexpr int kFragmentMs = 2;

// Records a source and notes when the first loud sample arrives after arm().
class OnsetWatch {
public:
    bool start(const QString& source, QString* error) {
        TAudioError connectError;
        m_context = TPulseContext::shared(&connectError);
        if (!m_context) {
            *error = connectError.message;
            return false;
        }
        TPulseContext::Lock lock(*m_context);
        const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, kRate, 2};
        m_stream = pa_stream_new(m_context->context(), "pad latency watch", &sampleFormat, nullptr);
        pa_stream_set_read_callback(m_stream, &OnsetWatch::onRead, this);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(kRate * kFragmentMs / 1000 * 4);
        const QByteArray name = source.toUtf8();
        if (pa_stream_connect_record(m_stream, name.constData(), &attr, PA_STREAM_ADJUST_LATENCY) < 0 ||
            !m_context->waitFor([this] { return pa_stream_get_state(m_stream) == PA_STREAM_READY; },
                                TPulseContext::kRequestTimeoutMs)) {
            *error = m_context->lastError();
            return false;
        }
        return true;
    }
    void stop() {
        if (!m_stream) return;
        {
            TPulseContext::Lock lock(*m_context);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        m_context.reset();
    }
    void arm() {
        m_onset = Clock::time_point{};
        m_armed = true;
    }
    bool heard() const { return !m_armed.load(); }
    Clock::time_point onset() const { return m_onset; }
    // The last loud sample's arrival, to wait for silence between presses.
    Clock::time_point lastLoud() const { return Clock::time_point(Clock::duration(m_lastLoud.load())); }

private:
    static void onRead(pa_stream* stream, size_t, void* self) {
        auto* watch = static_cast<OnsetWatch*>(self);
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 &&
               bytes > 0) {
            const Clock::time_point now = Clock::now();
            if (data) watch->scan(static_cast<const int16_t*>(data), bytes / 2, now);
            pa_stream_drop(stream);
        }
    }
    void scan(const int16_t* s, size_t samples, Clock::time_point arrived) {
        for (size_t i = 0; i < samples; ++i) {
            if (std::abs(int(s[i])) < kThreshold) continue;
            m_lastLoud = arrived.time_since_epoch().count();
            if (m_armed) {
                const auto after = std::chrono::microseconds(qint64(samples - i) / 2 * 1000000 / kRate);
                m_onset = arrived - after;
                m_armed = false;
            }
        }
    }

    std::shared_ptr<TPulseContext> m_context;
    pa_stream* m_stream = nullptr;
    std::atomic<bool> m_armed{false};
    Clock::time_point m_onset; // written before m_armed is cleared
    std::atomic<Clock::rep> m_lastLoud{0};
};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void summary(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("%-28s min %6.1f ms   median %6.1f ms   max %6.1f ms   (%zu presses)\n", what, values.front(),
                values[values.size() / 2], values.back(), values.size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int presses = bench::positiveOption(argc, argv, "--presses", 20);
    bench::PadBench rig;
    if (!rig.start()) return 1;
    const QTemporaryDir& dir = rig.dir;
    const test::ProcessResult made = test::runProcess(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
         QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("aevalsrc=exprs=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=44100:d=0.2"),
         dir.filePath(QStringLiteral("sound/tone.wav"))},
        30000);
    if (!made.ok()) {
        std::fprintf(stderr, "ffmpeg: %s%s\n", made.err.constData(), qPrintable(made.error));
        return 1;
    }

    TControlModel model;
    TEffectPads pads(model, dir.path(), rig.server.sinkName());
    pads.ScanSoundFolder();
    model.Form1.EffectComboBox1.setItemIndex(0);
    model.Form1.EffectTrackBar1.setPosition(1000);
    pads.OpenEffect(1);
    model.Form1.EffectHotEnable.setChecked(true);

    OnsetWatch watch;
    QString error;
    if (!watch.start(rig.server.monitorName(), &error)) {
        std::fprintf(stderr, "cannot record the monitor: %s\n", qPrintable(error));
        return 1;
    }
    test::spinEventLoop(500);

    std::vector<double> heard, call;
    for (int i = 0; i < presses; ++i) {
        // Silence first: the last tone gone for 300 ms.
        test::waitUntil(
            [&] {
                return !pads.isPlaying(1) && Clock::now() - watch.lastLoud() > std::chrono::milliseconds(300);
            },
            5000, 5);
        test::spinEventLoop(50 + (i * 37) % 100); // presses at no fixed phase of the output's requests
        watch.arm();
        const Clock::time_point key = Clock::now();
        pads.KeyReleased(Qt::Key_Q, Qt::NoModifier, false, false);
        call.push_back(ms(Clock::now() - key));
        if (!test::waitUntil([&] { return watch.heard(); }, 2000, 1)) {
            std::fprintf(stderr, "press %d: not heard within 2 s\n", i + 1);
            return 1;
        }
        heard.push_back(ms(watch.onset() - key));
    }
    watch.stop();
    summary("key release to sound", heard);
    summary("KeyReleased on the main thread", call);
    std::printf("pad output latency setting: %d ms, dropouts: %lld\n", TPadOutput::kLatencyMs,
                static_cast<long long>(pads.outputUnderflows()));
    return 0;
}
