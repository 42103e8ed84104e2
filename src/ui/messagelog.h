#pragma once
// TMessageLog: the window's error display. It keeps the last messages of the run (errors and
// notices), newest last, for the message bar to show; the program reports into it before the
// window exists.
//
// Threads: showError from any thread (the text is taken on the main thread); the rest on the main
// thread only.
#include "core/errordisplay.h"

#include <QDateTime>
#include <QObject>
#include <deque>

namespace kz {

class TMessageLog : public QObject, public IErrorDisplay {
    Q_OBJECT
public:
    static constexpr int kKept = 20;

    struct TEntry {
        QDateTime time;
        QString text;
        bool error = true;     // false: a notice (a save done)
        TMessageAction action; // a button that mends what the message says, if any
    };

    explicit TMessageLog(QObject* parent = nullptr) : QObject(parent) {}
    void showError(const QString& text) override;
    void showNotice(const QString& text);
    void showActionError(const QString& text, const TMessageAction& action) override;
    void showActionNotice(const QString& text, const TMessageAction& action) override;
    // The newest message's text; empty before the first.
    QString text() const { return m_entries.empty() ? QString() : m_entries.back().text; }
    const std::deque<TEntry>& entries() const { return m_entries; }

signals:
    void added();

private:
    void add(const QString& text, bool error, const TMessageAction& action = {});

    std::deque<TEntry> m_entries;
};

} // namespace kz
