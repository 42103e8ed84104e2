#pragma once
// The stream a format makes from the main window's encoder settings, for the main server or for a
// destination that asks for another format or bit rate; and when two such streams are one (the
// destinations then share an encoder).
//
// Threads: main thread (reads the controls).
#include "broadcast/streamdescription.h"

#include <QString>
#include <optional>

namespace kz {

class TMainForm;
class TRadioButton;

// A format by its name in settings and the remote ("mp3", "opus"); nothing for another name.
std::optional<TEncoderKind> EncoderKindFromName(const QString& name);
QString EncoderKindName(TEncoderKind kind);

// The stream of `kind` at the window's settings, at `bitrateKbps` when given (Ogg Vorbis: the
// quality nearest that rate). Nothing when the rate is not one the format takes; `errorKey` then
// names the message (MSG_INVALID_BITRATE).
std::optional<TStreamDescription> DescribeStream(const TMainForm& form, TEncoderKind kind,
                                                 std::optional<int> bitrateKbps = std::nullopt);
// The format the window's buttons choose.
TEncoderKind ChosenEncoderKind(const TMainForm& form);
// The radio button that chooses `kind` (its row's choiceControl).
TRadioButton& FormatChoice(const TMainForm& form, TEncoderKind kind);

// One encoder can make both: same format, rate, sample rate, channels and type.
bool SameStream(const TStreamDescription& a, const TStreamDescription& b);

} // namespace kz
