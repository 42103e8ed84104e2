// The tweet template expansion: whatever a language file holds, the one left-to-right pass over
// PCRE2 gives what a plain scan by hand gives. (A second pass is not the same: removed names can
// join the text around them into new placeholders, which the one pass leaves alone.)
#include "corpusrunner.h"
#include "directory/listenurl.h"

#include <QHash>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "tweet_template_fuzz: %s\n", what);
        std::abort();
    }
}

bool isNameChar(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// The same pass written out: at each "%", a run of name characters closed by "%" is a placeholder.
QString byHand(const QString& templ, const QHash<QString, QString>& values) {
    QString out;
    qsizetype i = 0;
    while (i < templ.size()) {
        qsizetype j = i + 1;
        while (templ[i] == u'%' && j < templ.size() && isNameChar(templ[j]))
            ++j;
        if (templ[i] == u'%' && j > i + 1 && j < templ.size() && templ[j] == u'%') {
            out += values.value(templ.mid(i + 1, j - i - 1).toUpper());
            i = j + 1;
        } else {
            out += templ[i++];
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString templ = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // Values that hold placeholders of their own: they must come out as they are.
    const kz::TTweetFields fields{QStringLiteral("<%GENRE%>"), QStringLiteral("<g>"),
                                  QStringLiteral("<%DESC%>"),  QStringLiteral("<r>"),
                                  QStringLiteral("<p>"),       QStringLiteral("<d%>"),
                                  QStringLiteral("dj%X%#key")};
    const QHash<QString, QString> values{{QStringLiteral("TITLE"), fields.title},
                                         {QStringLiteral("GENRE"), fields.genre},
                                         {QStringLiteral("DESC"), fields.desc},
                                         {QStringLiteral("RURL"), fields.rurl},
                                         {QStringLiteral("PURL"), fields.purl},
                                         {QStringLiteral("DURL"), fields.durl},
                                         {QStringLiteral("DJ"), QStringLiteral("(dj%X%)")}};
    check(kz::ExpandTweetTemplate(templ, fields) == byHand(templ, values),
          "the pass differs from the scan by hand");
    return 0;
}
