// The encoder path as a broadcast runs it, at full speed: PCM blocks of 17640 bytes go through
// FeedEncoder, the encoder (its ring or its worker thread) and the hand-over to the main thread,
// whose send step counts the bytes. Prints bytes in and out; the caller measures CPU and memory.
//
//   encoder_path KIND PCM_FILE      KIND: mp3-128-joint | mp3-64-mono-22050 | ogg-q0.3 | aac-lc-128
//                                         | opus-KBPS[-cCOMPLEXITY] | flac-LEVEL
#include "broadcast/broadcaster.h"
#include "broadcast/streamchoice.h"
#include "core/dialogs.h"
#include "encoders/encoderpipeline.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"
#include "settings/settingstable.h"
#include "settings/streamformats.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace kz;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: encoder_path mp3-128-joint|mp3-64-mono-22050|ogg-q0.3|aac-lc-128"
                             "|opus-KBPS[-cCOMPLEXITY]|flac-LEVEL PCM_FILE\n");
        return 2;
    }
    const QString kind = QString::fromLatin1(argv[1]);
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const QByteArray pcm = file.readAll();

    TControlModel model;
    ApplySettingDefaults(model);
    TMessages messages;
    TScriptedDialogs dialogs;
    TBroadcaster broadcaster(model, messages, dialogs);
    TEncoderPipeline pipeline(model, broadcaster);
    pipeline.CheckAvailability();
    qint64 bytesOut = 0;
    // The encoded chunks are counted as they would be sent, with a queue no chunk overflows.
    auto out = std::make_shared<TChunkQueue>(qint64(1) << 30);
    out->setAccepting(true);
    broadcaster.ThreadSyncs.addQueue(out);
    broadcaster.ThreadSyncs.setDrainStep([&] {
        while (const auto chunk = out->pop())
            bytesOut += chunk->size();
    });

    TMainForm& f = model.Form1;
    TEncoderKind format = ekMP3;
    if (kind == QLatin1String("mp3-128-joint")) {
        f.EncodeBrate.setItemIndex(Mp3BitrateItemOf(128));
        f.EncodeSRate.setItemIndex(0);
        f.EncodeChannel.setItemIndex(1);
    } else if (kind == QLatin1String("mp3-64-mono-22050")) {
        f.EncodeBrate.setItemIndex(Mp3BitrateItemOf(64));
        f.EncodeSRate.setItemIndex(f.EncodeSRate.items().indexOf(QStringLiteral("22050")));
        f.EncodeChannel.setItemIndex(0);
    } else if (kind == QLatin1String("ogg-q0.3")) {
        format = ekOggVorbis;
        f.TrackQuality.setPosition(30);
    } else if (kind == QLatin1String("aac-lc-128")) {
        format = ekAAC;
        f.ComboAACType.setItemIndex(1);
        f.ComboAACBit.setItemIndex(11);
    } else if (kind.startsWith(QLatin1String("opus-"))) { // opus-96, opus-96-c5: kbit/s, complexity
        format = ekOpus;
        f.EncodeChannel.setItemIndex(1);
        const QStringList parts = kind.mid(5).split(QLatin1Char('-'));
        bool ok = parts.size() <= 2;
        f.OpusBitrate.setValue(parts[0].toInt());
        if (ok && parts.size() == 2) {
            const int complexity = parts[1].startsWith(QLatin1Char('c')) ? parts[1].mid(1).toInt(&ok) : -1;
            // A complexity the control would clamp must not pass for the one asked for.
            ok = ok && complexity >= kOpusComplexity.minimum && complexity <= kOpusComplexity.maximum;
            f.OpusComplexity.setValue(complexity);
        }
        if (!ok) {
            std::fprintf(stderr, "unknown kind\n");
            return 2;
        }
    } else if (kind.startsWith(QLatin1String("flac-"))) { // flac-5: the level, stereo
        format = ekFLAC;
        f.EncodeChannel.setItemIndex(1);
        f.FlacLevel.setValue(kind.mid(5).toInt());
    } else {
        std::fprintf(stderr, "unknown kind\n");
        return 2;
    }
    // The stream as the window's settings describe it, as the start does.
    const std::optional<TStreamDescription> described = DescribeStream(f, format);
    if (!described) {
        std::fprintf(stderr, "no stream for these settings\n");
        return 2;
    }
    const TStreamDescription d = *described;
    broadcaster.EncoderKind = d.Kind;
    pipeline.configureEncoder(d, QString());
    pipeline.startEncoder(d);

    // The capture thread, as fast as the encoder takes it: a full ring or worker queue makes it
    // wait here (a live capture would drop instead; the benchmark must encode every block).
    std::thread capture([&] {
        constexpr qint64 kBlock = 17640;
        for (qint64 at = 0; at + kBlock <= pcm.size(); at += kBlock) {
            while (pipeline.pendingWorkerBlocks() > 16)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            while (!pipeline.FeedEncoder(pcm.constData() + at, kBlock))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        while (pipeline.pendingWorkerBlocks() > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec(); // the main thread runs the send step of every chunk, as on air
    capture.join();
    pipeline.finishEncoder(d.Kind, true);
    QCoreApplication::processEvents();
    std::printf("%s: %lld PCM bytes in, %lld encoded bytes out\n", argv[1],
                static_cast<long long>(pcm.size()), static_cast<long long>(bytesOut));
    return bytesOut > 0 ? 0 : 1;
}
