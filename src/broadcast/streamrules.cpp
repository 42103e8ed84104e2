/*
 * Pure helpers for the broadcast start; only the clock, a random pick and the temp folder come
 * from outside.
 */
#include "broadcast/streamrules.h"

#include <QDir>
#include <QTemporaryFile>
#include <cmath>

namespace kz {

int AntiNyquistCutoff(int sampleRate, bool useAntiNyquist) {
    if (sampleRate == 44100 || !useAntiNyquist || sampleRate <= 0) return 0;
    // 44100 Hz, or filtering switched off, gives 0; otherwise 32000 / 2.6 = 12307.7 rounds to
    // 12308, for example.
    return static_cast<int>(std::nearbyint(sampleRate / 2.6));
}

int32_t OggNominalRate(int qualityPosition) {
    const double q = qualityPosition / 100.0;
    // Position 0 gives (2 / 12) × 360 = 60 kbps, and each position moves the rate by 0.3 before
    // rounding.
    return static_cast<int32_t>(std::nearbyint((q + 2.0) / 12.0 * 360.0));
}

QString OggBitrateText(int qualityPosition) {
    const double q = qualityPosition / 100.0;
    // q × 100 gives the position back, so position 32 reads "Quality 32".
    return QStringLiteral("Quality %1").arg(static_cast<int>(std::nearbyint(q * 100.0)));
}

QString MountExtension(const QString& mount) {
    for (qsizetype i = mount.size() - 1; i >= 0; --i) {
        const QChar c = mount[i];
        if (c == u'.') return mount.mid(i);
        // A "/" does not stop the scan: "/a.b/c" yields ".b/c", while "/a.mp3" yields ".mp3".
        if (c == u'\\' || c == u':') return {};
    }
    return {};
}

QString MountWithoutExtension(const QString& mount) {
    return mount.left(mount.size() - MountExtension(mount).size());
}

QString MountWithOggExtension(const QString& mount) {
    if (MountExtension(mount).toLower() == QLatin1String(".ogg")) return mount;
    return mount + QLatin1String(".ogg");
}

QString ToSafeFileName(const QString& title) {
    static const std::pair<char16_t, char16_t> kReplacements[] = {
        {u'\\', u'\uFFE5'}, {u'/', u'\uFF0F'}, {u':', u'\uFF1A'}, {u'*', u'\uFF0A'}, {u'?', u'\uFF1F'},
        {u'"', u'\u201D'},  {u'<', u'\uFF1C'}, {u'>', u'\uFF1E'}, {u'|', u'\uFF5C'},
    };
    QString out = title;
    for (const auto& [from, to] : kReplacements)
        out.replace(QChar(from), QChar(to));
    return out;
}

QString RecordBaseName(const QString& folder, const QString& title, const QDateTime& now) {
    QString base = folder;
    if (!base.endsWith(u'/')) base += u'/';
    const QString stamp = QStringLiteral("(%1)").arg(now.toString(QStringLiteral("yyyyMMdd HHmmss")));
    // A blank at either end of a file name is easily lost or mistyped, and an empty title leaves one.
    const QString safeTitle = ToSafeFileName(title).trimmed();
    return base + (safeTitle.isEmpty() ? stamp : safeTitle + u' ' + stamp);
}

QString GetMountPoint(const QStringList& dictionary, const QDateTime& now,
                      const std::function<int(int)>& pick) {
    if (dictionary.isEmpty()) return {};
    // Seconds of the local wall-clock time since 1970-01-01 00:00, negative before it.
    const QDateTime local = now.toLocalTime();
    // Rebuilding the local date and time as UTC makes the count follow the wall clock rather than
    // true UTC.
    const qint64 seconds = QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch();
    const qint64 n = seconds % 10000;
    // pick must return an index below the size; the seconds ending in 0042 give the suffix "42",
    // with no zero padding.
    const int index = pick(static_cast<int>(dictionary.size()));
    return QStringLiteral("/") + dictionary.at(index) + QString::number(n);
}

QString MakeTempFileName() {
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/lsnXXXXXX.tmp"));
    // Otherwise the file would be deleted when `file` goes out of scope, and the returned path
    // would name nothing.
    file.setAutoRemove(false);
    if (!file.open()) return {};
    return file.fileName();
}

} // namespace kz
