#pragma once
// The pure rules of the broadcast start: mount points, rates and texts, file names.
#include "broadcast/streamdescription.h"

#include <QDateTime>
#include <QStringList>
#include <functional>

namespace kz {

// Cut-off of the anti-Nyquist low-pass before the MP3 encoder, or 0 for all-pass.
int AntiNyquistCutoff(int sampleRate, bool useAntiNyquist);

// Ogg Vorbis: the nominal rate of a quality slider position (-20..100), and its bit-rate text.
int32_t OggNominalRate(int qualityPosition);
QString OggBitrateText(int qualityPosition);

// The extension of a mount point: the text from the last "." on, unless a "\" or ":" follows that
// "." ("/" does not end it). Empty when there is none.
QString MountExtension(const QString& mount);
QString MountWithoutExtension(const QString& mount);
// The Ogg rule: ".ogg" is appended unless the extension already is ".ogg" in any case.
QString MountWithOggExtension(const QString& mount);

// A title made usable in a file name: the characters \ / : * ? " < > | become full-width forms.
QString ToSafeFileName(const QString& title);

// Recording folder (given a trailing "/"), the safe title and the time stamp "(yyyymmdd hhnnss)".
// The title is trimmed; without one the name is the time stamp alone.
QString RecordBaseName(const QString& folder, const QString& title, const QDateTime& now);

// A proposed mount point "/" + a random dictionary entry + (seconds since 1970 mod 10000), or empty
// when the dictionary is empty. `pick(n)` returns a uniformly random index below n.
QString GetMountPoint(const QStringList& dictionary, const QDateTime& now,
                      const std::function<int(int)>& pick);

// Creates an empty, uniquely named "lsn" file in the temporary folder; its path, or empty on failure.
QString MakeTempFileName();

} // namespace kz
