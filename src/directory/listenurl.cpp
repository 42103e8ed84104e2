#include "directory/listenurl.h"

#include "broadcast/broadcaster.h"
#include "core/formurlencode.h"
#include "core/urlopener.h"
#include "settings/controlmodel.h"
#include "settings/messages.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace kz {
namespace {

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Compiled once; a compiled pattern is read-only and may be shared between threads.
const pcre2_code* placeholderPattern() {
    static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        return std::unique_ptr<pcre2_code, CodeDeleter>(
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>("(%[A-Za-z0-9]+%)"), PCRE2_ZERO_TERMINATED, PCRE2_UTF,
                          &error, &offset, nullptr));
    }();
    return code.get();
}

QString valueOf(const QByteArray& placeholder, const TTweetFields& f) {
    const QByteArray name = placeholder.mid(1, placeholder.size() - 2).toUpper();
    if (name == "TITLE") return f.title;
    if (name == "GENRE") return f.genre;
    if (name == "DESC") return f.desc;
    if (name == "RURL") return f.rurl;
    if (name == "PURL") return f.purl;
    if (name == "DURL") return f.durl;
    if (name == "DJ") {
        // The name without its trip key: "name#key" shows as "(name)".
        const QString dj = f.djName.section(u'#', 0, 0);
        return dj.isEmpty() ? QString() : u'(' + dj + u')';
    }
    return {}; // %MESSAGE% and names the program does not know
}

} // namespace

QString BuildListenURL(const TEndpoint& server) {
    // The origin's form, with the port as listeners have always been shown it.
    const QString origin = QString::fromLatin1(server.Trust.Tls ? "https://" : "http://") +
                           server.authorityHost() + u':' + QString::asprintf("%.04d", server.Port);
    if (server.ServerType == kShoutcastServer) return origin + u'/';
    const QString path = server.Mount.startsWith(u'/') ? server.Mount.mid(1) : server.Mount;
    return origin + u'/' + path + QStringLiteral(".m3u");
}

QString ExpandTweetTemplate(const QString& templ, const TTweetFields& fields) {
    const QByteArray subject = templ.toUtf8();
    const pcre2_code* code = placeholderPattern();
    if (!code) return templ;
    const std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
        pcre2_match_data_create_from_pattern(code, nullptr));
    if (!match) return templ;

    QByteArray out;
    out.reserve(subject.size());
    PCRE2_SIZE from = 0;
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.constData());
    const auto length = static_cast<PCRE2_SIZE>(subject.size());
    while (from < length) {
        // The subject came from a QString, so it is valid UTF-8 and need not be checked again.
        const int found = pcre2_match(code, bytes, length, from, PCRE2_NO_UTF_CHECK, match.get(), nullptr);
        if (found < 0) break; // no further placeholder (or a matcher error: the rest stays as it is)
        const PCRE2_SIZE* span = pcre2_get_ovector_pointer(match.get());
        const auto start = qsizetype(span[0]);
        const auto end = qsizetype(span[1]);
        out.append(subject.constData() + from, start - qsizetype(from));
        out.append(valueOf(subject.mid(start, end - start), fields).toUtf8());
        from = PCRE2_SIZE(end); // the pattern never matches empty, so this always moves on
    }
    out.append(subject.constData() + from, subject.size() - qsizetype(from));
    return QString::fromUtf8(out);
}

QString BuildTweetURL(const QString& intentPrefix, const QString& body) {
    return intentPrefix + QString::fromLatin1(FormUrlEncode(body.toUtf8()));
}

TListenURL::TListenURL(TControlModel& model, const TMessages& messages, const TBroadcaster& broadcaster)
    : TweetIntentPrefix([] { return QString::fromLatin1(kDefaultTweetIntentPrefix); }), m_model(model),
      m_messages(messages), m_broadcaster(broadcaster) {}

void TListenURL::Timer10Timer() {
    if (const QString monitor = OfflineMonitorURL ? OfflineMonitorURL() : QString(); !monitor.isEmpty()) {
        m_model.Form1.EditCast.setText(monitor);
        return;
    }
    // Half-filled fields give no address a listener could use ("http://:8000/.m3u").
    TEndpoint server = FormEndpoint(m_model);
    server.Host = server.Host.trimmed();
    server.Mount = server.Mount.trimmed();
    const bool directory = server.ServerType != kShoutcastServer;
    if (server.Host.isEmpty() ||
        (directory && (server.Mount.isEmpty() || server.Mount == QStringLiteral("/")))) {
        m_model.Form1.EditCast.setText(QString());
        return;
    }
    m_model.Form1.EditCast.setText(BuildListenURL(server));
}

QString TListenURL::BuildTweetBody(const QString& templ) const {
    const TMainForm& f = m_model.Form1;
    TTweetFields fields;
    fields.title = f.EditTitle.text();
    fields.genre = f.EditGenre.text();
    fields.desc = f.EditDesc.text();
    fields.rurl = f.EditURL.text();
    fields.purl = f.EditCast.text();
    fields.durl = TweetDirectoryURL ? TweetDirectoryURL() : QString();
    fields.djName = m_model.InfoAddDlg.EditDJ.text();
    return ExpandTweetTemplate(templ, fields);
}

void TListenURL::TwitterBtnClick() {
    const char* key =
        m_broadcaster.connection().isConnected() ? "MSG_TWEETTEMPLATE_NOW" : "MSG_TWEETTEMPLATE_YET";
    const QString body = BuildTweetBody(m_messages.text(key));
    const QString url = BuildTweetURL(TweetIntentPrefix ? TweetIntentPrefix() : QString(), body);
    // A prefix edited into something other than a web address is not handed to the desktop.
    if (OpenUrl && IsOpenableUrl(url, QString())) OpenUrl(url);
}

} // namespace kz
