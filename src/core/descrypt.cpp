#include "core/descrypt.h"

#include <crypt.h>
#include <memory>

namespace kz {
namespace {

const char kSaltAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The classic crypt turns any byte into a 6-bit salt value this way; libcrypt only accepts the
// 64 alphabet characters, so other bytes are replaced by the character of the same value.
char canonicalSaltChar(unsigned char c) {
    int value;
    if (c >= 'a')
        value = c - 59;
    else if (c >= 'A')
        value = c - 53;
    else
        value = c - '.';
    return kSaltAlphabet[value & 0x3F];
}

} // namespace

QByteArray DesCrypt(const QByteArray& key, const QByteArray& salt) {
    if (key.isEmpty()) return {};
    QByteArray cutKey = key.left(8);
    QByteArray cutSalt = salt.left(2);
    while (cutSalt.size() < 2)
        cutSalt.append('.');
    for (char& c : cutSalt)
        c = canonicalSaltChar(static_cast<unsigned char>(c));
    auto data = std::make_unique<crypt_data>();
    const char* result = crypt_r(cutKey.constData(), cutSalt.constData(), data.get());
    if (result == nullptr || result[0] == '*') return {};
    return QByteArray(result);
}

} // namespace kz
