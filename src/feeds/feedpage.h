#pragma once
// The feed page (`FeedView`): a fixed head, the channel block from "header.html", one block per
// item from "item.html", the end; built from values to Unicode text, so a feed in any language
// shows as it is. Values go in as they are: item bodies carry HTML, and
// the view that shows the page loads no resource and runs no script.
//
// Threads: an instance belongs to one thread; the functions are pure.
#include "feeds/feedparser.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace kz {

// A template file's text as the page takes it: every line followed by CR LF.
QString TemplateLines(const QString& text);

// Short date, a space, long time (without a zone); only the date when the time is midnight. An
// item without a date (or with one that cannot be read) shows none: empty.
QString FormatFeedDate(const QDateTime& date, const QLocale& locale);

// The page as the view gets it: scripts and the tags that only fetch or hide things (link,
// iframe, object, embed, the head's own) are taken out of the body. The Qt view would take an
// unclosed <link> or <script> for a hidden container and lose every later item. Tables nested
// deeper than kMaxTableDepth lose their table tags (their text stays): the view's layout of
// nested tables takes exponential time, and a feed could freeze the window with a few hundred.
inline constexpr int kMaxTableDepth = 8;
QString ViewableFeedHtml(const QString& page);

class TFeedPage {
public:
    // The templates as TemplateLines gives them.
    TFeedPage(QString headerTemplate, QString itemTemplate, QLocale locale = QLocale::system());

    void ClearRSSView();
    void SetInfoRSS(const QString& title, const QString& description, const QString& link);
    void AddItemRSS(const QString& title, const QString& author, const QString& link, const QString& body,
                    const QDateTime& date);
    // Ends the page and hands it back.
    QString WriteRSSView();

    // The whole page of one parsed feed, at most kMaxFeedItems items.
    QString Render(const TFeed& feed);

private:
    QString m_header;
    QString m_item;
    QLocale m_locale;
    QString m_view;
};

} // namespace kz
