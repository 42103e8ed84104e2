#pragma once
// Text of tags that carry no reliable encoding: ID3 fields marked Latin-1 (Japanese collections were
// tagged in CP932 under that mark) and RIFF INFO values (bytes of whatever the tagger used).
//
// Threads: pure functions, any thread.
#include <QByteArray>
#include <QString>

namespace kz {

// True when the bytes read as CP932 without a fault and look like Japanese text rather than
// accented Latin-1: at least one byte is not ASCII, at least one double-byte character has a lead
// byte of 0x81..0x9F (kana, punctuation, the common kanji; these bytes are control codes in
// Latin-1), and nothing lands in the user-defined area (where Latin-1 pairs like "ö" + letter go).
bool looksLikeCp932(const QByteArray& bytes);

// An ID3 field marked Latin-1: CP932 when looksLikeCp932, else Latin-1.
QString decodeLatin1TagText(const QByteArray& bytes);

// A value without any encoding mark (RIFF INFO): UTF-8 when valid, else as decodeLatin1TagText.
QString decodeUnmarkedTagText(const QByteArray& bytes);

} // namespace kz
