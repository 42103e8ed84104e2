#include "broadcast/streamchoice.h"

#include "broadcast/streamrules.h"
#include "settings/controlmodel.h"
#include "settings/mp3bitrates.h"

#include <cmath>
#include <cstdlib>

namespace kz {

std::optional<TEncoderKind> EncoderKindFromName(const QString& name) {
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("mp3")) return ekMP3;
    if (n == QLatin1String("ogg")) return ekOggVorbis;
    if (n == QLatin1String("aac")) return ekAAC;
    return std::nullopt;
}

QString EncoderKindName(TEncoderKind kind) {
    switch (kind) {
    case ekOggVorbis:
        return QStringLiteral("ogg");
    case ekAAC:
        return QStringLiteral("aac");
    case ekMP3:
        break;
    }
    return QStringLiteral("mp3");
}

TEncoderKind ChosenEncoderKind(const TMainForm& f) {
    if (f.EncType1.checked()) return ekMP3;
    if (f.EncType2.checked()) return ekOggVorbis;
    return ekAAC;
}

namespace {

// The slider position whose nominal rate comes nearest `kbps`.
int oggQualityFor(int kbps) {
    int best = 0;
    for (int q = -20; q <= 100; ++q)
        if (std::abs(OggNominalRate(q) - kbps) < std::abs(OggNominalRate(best) - kbps)) best = q;
    return best;
}

} // namespace

std::optional<TStreamDescription> DescribeStream(const TMainForm& f, TEncoderKind kind,
                                                 std::optional<int> bitrateKbps) {
    TStreamDescription d;
    d.Kind = kind;
    switch (kind) {
    case ekMP3: {
        const int bitrate = bitrateKbps.value_or(f.EncodeBrate.selectedText().toInt());
        d.SampleRate = f.EncodeSRate.selectedText().toInt();
        if (!Mp3BitrateAllowed(bitrate, d.SampleRate)) return std::nullopt;
        d.NominalRate = bitrate;
        d.ContentType = QStringLiteral("audio/mpeg");
        d.SampleRateText = QString::number(d.SampleRate);
        d.BitrateText = QString::number(bitrate);
        d.ChannelsText = f.EncodeChannel.itemIndex() == 0 ? QStringLiteral("1") : QStringLiteral("2");
        break;
    }
    case ekOggVorbis: {
        // The quality scale's own rates: a rate beyond them is no setting of this encoder.
        if (bitrateKbps && (*bitrateKbps < OggNominalRate(-20) || *bitrateKbps > OggNominalRate(100)))
            return std::nullopt;
        const int q = bitrateKbps ? oggQualityFor(*bitrateKbps) : f.TrackQuality.position();
        d.SampleRate = 44100;
        d.OggQuality = q;
        d.NominalRate = OggNominalRate(q);
        d.ContentType = QStringLiteral("application/ogg");
        d.SampleRateText = QStringLiteral("44100");
        d.BitrateText = OggBitrateText(q);
        d.ChannelsText = QStringLiteral("2");
        break;
    }
    case ekAAC: {
        const QString kbps = bitrateKbps ? QString::number(*bitrateKbps) : f.ComboAACBit.selectedText();
        if (!f.ComboAACBit.items().contains(kbps)) return std::nullopt;
        const int bitsPerSecond = kbps.toInt() * 1000;
        d.SampleRate = 44100;
        d.NominalRate = bitsPerSecond;
        d.ContentType =
            f.ComboAACType.itemIndex() == 0 ? QStringLiteral("audio/aacp") : QStringLiteral("audio/aac");
        d.SampleRateText = QStringLiteral("44100");
        d.BitrateText = QString::number(bitsPerSecond);
        d.ChannelsText = QStringLiteral("2");
        break;
    }
    }
    return d;
}

bool SameStream(const TStreamDescription& a, const TStreamDescription& b) {
    return a.Kind == b.Kind && a.NominalRate == b.NominalRate && a.SampleRate == b.SampleRate &&
           a.ChannelsText == b.ChannelsText && a.ContentType == b.ContentType && a.OggQuality == b.OggQuality;
}

} // namespace kz
