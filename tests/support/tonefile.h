#pragma once
// A sine tone of `seconds` written by ffmpeg to `path` (the format follows the extension): a real
// file for the player to open.
#include <QProcess>
#include <QString>

namespace kz::test {

inline bool MakeToneFile(const QString& path, double seconds) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=duration=%1").arg(seconds), path});
    return ffmpeg.waitForFinished(20000) && ffmpeg.exitCode() == 0;
}

} // namespace kz::test
