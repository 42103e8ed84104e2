#include "feeds/feedcharset.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>
#include <optional>

namespace kz {
namespace {

// The names sites write for Shift_JIS all mean Microsoft's CP932 in practice (it adds the NEC
// and IBM rows), and ISO-8859-1 means windows-1252 (browsers read it so, and feeds follow them).
QByteArray iconvName(QByteArray name) {
    name = name.trimmed().toLower();
    static const char* const shiftJis[] = {"shift_jis", "shift-jis", "sjis",        "x-sjis",
                                           "cp932",     "ms932",     "windows-31j", "ms_kanji"};
    for (const char* alias : shiftJis)
        if (name == alias) return "CP932";
    if (name == "iso-8859-1" || name == "latin1" || name == "iso8859-1" || name == "us-ascii" ||
        name == "ascii")
        return "WINDOWS-1252";
    if (name == "utf8") return "UTF-8";
    return name.toUpper();
}

// Bytes in `from` to UTF-8 text; a byte that does not start a valid sequence becomes U+FFFD.
// Nothing when iconv does not know the charset. `clean` tells whether every byte was valid.
std::optional<QString> convert(const QByteArray& bytes, const QByteArray& from, bool* clean = nullptr) {
    iconv_t cd = iconv_open("UTF-8", from.constData());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 2 + 16);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char buffer[4096];
    bool valid = true;
    while (true) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, inLeft ? &in : nullptr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
        if (rc != static_cast<size_t>(-1)) {
            if (inLeft == 0) break;
            continue;
        }
        if (errno == E2BIG) continue;
        // EILSEQ, or EINVAL for a sequence cut off at the end: one byte is lost, not the rest.
        valid = false;
        out.append("\xEF\xBF\xBD");
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (inLeft == 0) break;
    }
    iconv_close(cd);
    if (clean) *clean = valid;
    return QString::fromUtf8(out);
}

QByteArray declaredEncoding(const QByteArray& bytes) {
    static const QRegularExpression declared(
        QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([A-Za-z0-9._:-]+)[\"']"),
        QRegularExpression::CaseInsensitiveOption);
    return declared.match(QString::fromLatin1(bytes.left(256))).captured(1).toLatin1();
}

QString stripBom(QString text) {
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

} // namespace

QByteArray ContentTypeCharset(const QByteArray& contentType) {
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (!p.toLower().startsWith("charset=")) continue;
        QByteArray value = p.mid(8).trimmed();
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value.trimmed().toLower();
    }
    return {};
}

QString DecodeFeedText(const QByteArray& bytes, const QByteArray& contentType) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE")) return convert(bytes.mid(2), "UTF-16LE").value_or(QString());
    if (bytes.startsWith("\xFE\xFF")) return convert(bytes.mid(2), "UTF-16BE").value_or(QString());
    QByteArray name = iconvName(ContentTypeCharset(contentType));
    if (name.isEmpty()) name = iconvName(declaredEncoding(bytes));
    if (!name.isEmpty() && name != "UTF-8")
        if (std::optional<QString> text = convert(bytes, name)) return stripBom(*std::move(text));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return stripBom(std::move(text));
    // Not UTF-8: Shift_JIS when every byte fits it, else UTF-8 with the bad bytes replaced.
    bool clean = false;
    std::optional<QString> sjis = convert(bytes, "CP932", &clean);
    return sjis && clean ? *std::move(sjis) : stripBom(std::move(text));
}

} // namespace kz
