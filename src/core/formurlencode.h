#pragma once
#include <QByteArray>

namespace kz {

// Form-style percent encoding of a byte string: A-Z a-z 0-9 and ! $ ' ( ) * - . @ _ stay,
// a blank becomes "+", every other byte "%XX" with upper-case hex digits.
QByteArray FormUrlEncode(const QByteArray& bytes);

} // namespace kz
