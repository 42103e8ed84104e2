/*
 * Builds a stream description for a format from the main window's encoder controls. An optional
 * requested bit rate overrides the window's own and is refused when the format cannot take it.
 * Names, content types and the choosing radio buttons all come from the one format table.
 * SameStream lets callers merge destinations whose encoders would be set up alike.
 */
#include "broadcast/streamchoice.h"

#include "broadcast/streamrules.h"
#include "settings/controlmodel.h"
#include "settings/mp3bitrates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kz {

std::optional<TEncoderKind> EncoderKindFromName(const QString& name) {
    return StreamFormatFromName(name);
}

QString EncoderKindName(TEncoderKind kind) {
    return QString::fromLatin1(StreamFormat(kind).name);
}

TRadioButton& FormatChoice(const TMainForm& f, TEncoderKind kind) {
    auto* button = dynamic_cast<TRadioButton*>(f.find(QLatin1String(StreamFormat(kind).choiceControl)));
    Q_ASSERT(button); // every row names a button of the form
    return *button;
}

// Buttons are tried in table order and the first checked one wins; when none is checked the result
// falls back to MP3.
TEncoderKind ChosenEncoderKind(const TMainForm& f) {
    for (const TStreamFormat& format : kStreamFormats)
        if (FormatChoice(f, format.kind).checked()) return format.kind;
    return ekMP3;
}

namespace {

// The slider position whose nominal rate comes nearest `kbps`.
int oggQualityFor(int kbps) {
    // Starting from position 0, a later position replaces the best only when it is strictly
    // nearer, so the lowest of equally near positions wins: 70 kbps gives 32, since 31 rounds to
    // 69.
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
    d.ContentType = QString::fromLatin1(StreamFormat(kind).contentType);
    // The channel control's first entry means mono; Ogg Vorbis and AAC ignore it and always
    // describe two channels.
    const bool mono = f.EncodeChannel.itemIndex() == 0;
    switch (kind) {
    case ekMP3: {
        const int bitrate = bitrateKbps.value_or(f.EncodeBrate.selectedText().toInt());
        d.SampleRate = f.EncodeSRate.selectedText().toInt();
        if (!Mp3BitrateAllowed(bitrate, d.SampleRate)) return std::nullopt;
        d.NominalRate = bitrate;
        d.SampleRateText = QString::number(d.SampleRate);
        d.BitrateText = QString::number(bitrate);
        d.ChannelsText = mono ? QStringLiteral("1") : QStringLiteral("2");
        d.Encoding = TMp3Settings{bitrate, d.SampleRate, mono, f.EncodeUsePsyAnalize.checked()};
        break;
    }
    case ekOggVorbis: {
        // The quality scale's own rates: a rate beyond them is no setting of this encoder.
        if (bitrateKbps && (*bitrateKbps < OggNominalRate(-20) || *bitrateKbps > OggNominalRate(100)))
            return std::nullopt;
        const int q = bitrateKbps ? oggQualityFor(*bitrateKbps) : f.TrackQuality.position();
        d.SampleRate = 44100;
        d.Encoding = TVorbisSettings{q};
        d.NominalRate = OggNominalRate(q);
        d.SampleRateText = QStringLiteral("44100");
        d.BitrateText = OggBitrateText(q);
        d.ChannelsText = QStringLiteral("2");
        break;
    }
    case ekAAC: {
        // The requested rate is compared as text with the combo's entries, so 64 passes only if
        // "64" is listed; it is then kept in bit/s, 64000.
        const QString kbps = bitrateKbps ? QString::number(*bitrateKbps) : f.ComboAACBit.selectedText();
        if (!f.ComboAACBit.items().contains(kbps)) return std::nullopt;
        const int bitsPerSecond = kbps.toInt() * 1000;
        d.SampleRate = 44100;
        d.NominalRate = bitsPerSecond;
        const bool he = f.ComboAACType.itemIndex() == 0;
        if (he) d.ContentType = QStringLiteral("audio/aacp"); // HE-AAC's own type
        d.Encoding = TAacSettings{bitsPerSecond, he ? kAacProfileHE : kAacProfileLC};
        d.SampleRateText = QStringLiteral("44100");
        d.BitrateText = QString::number(bitsPerSecond);
        d.ChannelsText = QStringLiteral("2");
        break;
    }
    case ekOpus: {
        const int kbps = bitrateKbps.value_or(f.OpusBitrate.value());
        if (kbps < kOpusBitrate.minimum || kbps > kOpusBitrate.maximum) return std::nullopt;
        d.SampleRate = 48000; // Opus always decodes at 48 kHz
        d.NominalRate = kbps;
        d.SampleRateText = QStringLiteral("48000");
        d.BitrateText = QString::number(kbps);
        d.ChannelsText = mono ? QStringLiteral("1") : QStringLiteral("2");
        d.Encoding =
            TOpusSettings{kbps, f.OpusComplexity.value(),
                          static_cast<TOpusSignal>(std::clamp(f.OpusSignal.itemIndex(), 0, 2)), mono};
        break;
    }
    case ekFLAC: {
        if (bitrateKbps) return std::nullopt; // lossless: no rate to choose
        d.SampleRate = 44100;
        d.SampleRateText = QStringLiteral("44100");
        d.ChannelsText = mono ? QStringLiteral("1") : QStringLiteral("2");
        d.Encoding = TFlacSettings{f.FlacLevel.value(), mono};
        break;
    }
    }
    return d;
}

// Host, port, mount point and record name are not compared, so destinations that differ only in
// where they send share one encoder.
bool SameStream(const TStreamDescription& a, const TStreamDescription& b) {
    return a.Kind == b.Kind && a.Encoding == b.Encoding;
}

} // namespace kz
