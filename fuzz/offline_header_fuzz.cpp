// Fuzz target for the offline monitor's header reader and parser: the bytes a source (or a web
// client) sends first. Reading them whole or in pieces must give the same result, the bounds must
// hold, and the content type and stream kind must come from the lines. Built with
// -fsanitize=fuzzer and -DKZ_LIBFUZZER it is a libFuzzer target; without, it is a program that runs
// every file named on its command line.
#include "offline/sourceheader.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "offline_header_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using kz::TOfflineHeaderReader;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    TOfflineHeaderReader whole;
    whole.feed(bytes);
    // The same bytes as they might come off a socket: pieces of 1 to 17 bytes, sized by the data.
    TOfflineHeaderReader pieces;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype n = std::min<qsizetype>(bytes.size() - at, 1 + static_cast<uint8_t>(bytes[at]) % 17);
        pieces.feed(bytes.constData() + at, n);
        at += n;
    }
    check(whole.status() == pieces.status(), "status depends on how the bytes arrive");
    check(whole.lines() == pieces.lines(), "lines depend on how the bytes arrive");
    check(whole.rest() == pieces.rest(), "stream start depends on how the bytes arrive");

    qsizetype headerBytes = 0;
    check(whole.lines().size() <= TOfflineHeaderReader::kMaxLines, "too many lines kept");
    for (const QByteArray& line : whole.lines()) {
        // One CR before the LF belongs to the line end; a second one ("a\r\r\n") is the line's text.
        check(!line.isEmpty() && !line.contains('\n'), "line keeps its end");
        headerBytes += line.size() + 1;
    }
    check(headerBytes <= TOfflineHeaderReader::kMaxHeaderBytes, "header bytes over the bound");
    switch (whole.status()) {
    case TOfflineHeaderReader::Status::Complete:
        check(bytes.endsWith(whole.rest()), "stream start is not the tail of the input");
        break;
    case TOfflineHeaderReader::Status::TooLarge:
        check(whole.rest().isEmpty(), "a refused header kept stream bytes");
        break;
    case TOfflineHeaderReader::Status::NeedMore:
        check(bytes.size() <= TOfflineHeaderReader::kMaxHeaderBytes, "unbounded header still read");
        break;
    }

    const kz::TOfflineSourceHeader header = kz::ParseOfflineSourceHeader(whole.lines());
    check(header.StreamKind == kz::OfflineStreamKind(header.ContentType), "kind does not follow the type");
    check(header.StreamKind >= kz::okMpeg && header.StreamKind <= kz::okOther, "kind out of range");
    if (!header.ContentType.isEmpty()) {
        bool named = false;
        for (const QByteArray& line : whole.lines())
            named = named || (line.endsWith(header.ContentType) &&
                              line.left(line.indexOf(':')).compare("content-type", Qt::CaseInsensitive) == 0);
        check(named, "content type taken from a line that does not name it");
    }
    return 0;
}

#include "corpusrunner.h"
