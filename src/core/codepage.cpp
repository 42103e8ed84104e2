#include "core/codepage.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace kz {
namespace {

// Length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
int utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    ~Iconv() { iconv_close(m_cd); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts the whole input; on a sequence the target cannot hold, writes "?" and skips
    // `skipOnError(input)` bytes of the input.
    template <typename Skip> QByteArray convert(const QByteArray& input, Skip skipOnError) {
        QByteArray out;
        out.reserve(input.size() * 2 + 16);
        char* in = const_cast<char*>(input.constData());
        size_t inLeft = static_cast<size_t>(input.size());
        char buffer[1024];
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t rc = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
            if (rc != static_cast<size_t>(-1)) break;
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (truncated sequence at the end): replace and move on.
            out.append(kReplacementChar);
            const size_t skip = std::min(inLeft, static_cast<size_t>(skipOnError(in, inLeft)));
            in += skip;
            inLeft -= skip;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
        return out;
    }

private:
    iconv_t m_cd;
};

} // namespace

QByteArray toAnsi(const QString& text) {
    Iconv cd(kAnsiCodePage, "UTF-8");
    return cd.convert(text.toUtf8(), [](const char* p, size_t) {
        return utf8SequenceLength(static_cast<unsigned char>(*p));
    });
}

QString fromAnsi(const QByteArray& bytes) {
    Iconv cd("UTF-8", kAnsiCodePage);
    // A bad lead byte is skipped alone; a lead byte with a bad trail byte is skipped with it only
    // when the trail byte is not itself the start of a valid character.
    const QByteArray utf8 = cd.convert(bytes, [](const char* p, size_t left) {
        const auto lead = static_cast<unsigned char>(p[0]);
        const bool isLead = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
        if (!isLead || left < 2) return 1;
        const auto trail = static_cast<unsigned char>(p[1]);
        return trail < 0x40 ? 1 : 2;
    });
    return QString::fromUtf8(utf8);
}

QByteArray toAscii7(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        const char16_t c = it->unicode();
        if (it->isHighSurrogate() && it + 1 != text.cend() && (it + 1)->isLowSurrogate()) ++it;
        out.append(c < 0x80 ? static_cast<char>(c) : kReplacementChar);
    }
    return out;
}

QByteArray toLatin1Bytes(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        const char16_t c = it->unicode();
        if (it->isHighSurrogate() && it + 1 != text.cend() && (it + 1)->isLowSurrogate()) ++it;
        out.append(c <= 0xFF ? static_cast<char>(c) : kReplacementChar);
    }
    return out;
}

} // namespace kz
