#pragma once
// The media players on the D-Bus session bus (MPRIS 2): their track announcements, and the track
// of the one that plays. Nothing here ever waits for a player: the players' state is kept in a
// cache that asynchronous calls (each with a one-second time-out, never starting a service) and
// the players' own signals fill, and `currentTrack()` only reads that cache. Right after
// construction the cache is still empty until the first answers arrive (a few milliseconds).
//
// Threads: main thread only (the thread the object lives on); the handler is called there too.
#include "metadata/nowplayingplatform.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <vector>

class QDBusMessage;

namespace kz {

class TMprisPlayers : public QObject, public IMediaPlayers {
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 1000;
    static constexpr int kMaxPlayers = 64;
    static constexpr int kMaxTextLength = 1023; // characters of a title or of the joined artists

    // `ownService` is the program's own player name (e.g. "org.mpris.MediaPlayer2.kazaguru"); it is
    // never reported. Without a connected bus both calls quietly give nothing.
    explicit TMprisPlayers(QDBusConnection bus = QDBusConnection::sessionBus(), QString ownService = {},
                           QObject* parent = nullptr);
    ~TMprisPlayers() override;

    void setAnnouncementHandler(std::function<void(const TPlayerTrack&)> handler) override;
    std::optional<TPlayerTrack> currentTrack() override;
    void setPlayerFilter(const QStringList& parts) override;
    // True when a player of this bus name counts under the filter.
    static bool countsUnder(const QStringList& parts, const QString& service);

private slots:
    void onPropertiesChanged(const QDBusMessage& message);
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    struct Player {
        QString service;    // the well-known name, org.mpris.MediaPlayer2.*
        QString owner;      // its unique name, the sender of its signals; empty until known
        quint64 serial = 0; // tells an answer for this owner from one for an earlier owner
        QString status;     // PlaybackStatus: "Playing", "Paused", "Stopped"
        TPlayerTrack track;
        bool asking = false;   // a GetAll is on its way
        bool askAgain = false; // and what it brings is already out of date
    };

    bool isPlayerName(const QString& name) const;
    Player* find(const QString& service);
    void listNames();
    void addPlayer(const QString& service, const QString& owner);
    void removePlayer(const QString& service);
    void askOwner(const Player& player);
    void askProperties(Player& player);
    // Sends a call to the bus or a player, never starting a service; `done` gets the reply on the
    // main thread, or an error message after kCallTimeoutMs.
    void call(const QString& service, const QString& path, const QString& interface, const QString& method,
              const QVariantList& args, std::function<void(const QDBusMessage&)> done);

    QDBusConnection m_bus;
    QString m_ownService;
    std::function<void(const TPlayerTrack&)> m_handler;
    QStringList m_filter;
    std::vector<Player> m_players; // in the order they were found
    quint64 m_nextSerial = 1;
};

} // namespace kz
