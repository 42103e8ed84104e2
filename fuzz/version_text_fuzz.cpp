// The version file's text: whatever the author's site (or whoever answers in its place) sends, the
// parser yields a short plain number that is safe to show, or nothing.
#include "corpusrunner.h"
#include "directory/versioncheck.h"

#include <QRegularExpression>
#include <QString>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "version_text_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& text : {QString::fromUtf8(bytes), QString::fromLatin1(bytes)}) {
        const auto parsed = kz::ParseVersionText(text);
        if (!parsed) continue;
        static const QRegularExpression shown(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
        check(parsed->text.size() <= 13 && shown.match(parsed->text).hasMatch(),
              "the text shown is not a plain number");
        check(text.contains(parsed->text), "the text shown is not the published one");
        check(std::isfinite(parsed->value) && parsed->value >= 0, "the value is not a finite number");
    }
    return 0;
}
