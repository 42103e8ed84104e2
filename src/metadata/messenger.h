#pragma once
// The now-playing announcement in the instant messenger's layout: fields separated by the two
// characters backslash and zero, the title in field 4 and the artist in field 5.
#include "metadata/nowplayingplatform.h"

#include <optional>

namespace kz {

// The title and artist of an announcement with at least seven fields; nothing for a shorter one.
// The text counts up to its first NUL character.
std::optional<TPlayerTrack> ParseMessengerText(const QString& text);

} // namespace kz
