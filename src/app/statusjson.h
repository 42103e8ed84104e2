#pragma once
// The program's state as one JSON object, for `kazaguru-remote status` and other programs.
//
// Threads: main thread only.
#include <QByteArray>

namespace kz {

class TForm1;

// One line of compact JSON: on_air, offline, server, port, mount, title, listen_url, bytes_sent,
// show_seconds, drops, off_air_seconds, retry, recording, listeners {current, total, max, listed},
// player {track, artist, title, position, length, playing}, silence {active, seconds}, loudness
// {momentary, short_term, integrated, range, true_peak} (LUFS, LU, dBTP; null until measured), and
// destinations: every server of the show, the main one first, as [{index, name, format, enabled,
// on_air, state, bytes_sent, error, retry_in (while a retry waits)}].
QByteArray StatusJson(const TForm1& form);

} // namespace kz
