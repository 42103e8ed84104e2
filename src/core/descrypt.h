#pragma once
#include <QByteArray>

namespace kz {

// Traditional DES-based Unix crypt(3) through the system's libcrypt: 13 characters, the first two
// being the salt. `key` is cut to 8 bytes and `salt` to 2 characters by the algorithm itself.
// Salt characters outside [./0-9A-Za-z] are mapped to the salt value the classic implementation
// derives from them, since libcrypt refuses them. An empty key gives an empty result.
QByteArray DesCrypt(const QByteArray& key, const QByteArray& salt);

} // namespace kz
