#pragma once
#include <QString>

namespace kz {

// The DJ name as listeners will see it: "name◆trip" for "name#key", where the trip is the last ten
// characters of the DES crypt of the key. Display only; the handshake sends the name as typed.
QString TripPreview(const QString& djName);

} // namespace kz
