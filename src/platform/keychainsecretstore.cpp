/*
 * Implements the secret store over qtkeychain. Each of read, write and remove first calls
 * available(), which asks the session bus once whether a keyring service is registered and keeps
 * the answer. A job is then built and started on the keyring thread by posting a lambda to an
 * object living there, while the calling thread waits on a future for at most m_timeoutMs. A wait
 * that runs out sets m_gaveUp, after which available() answers false and every later call fails at
 * once without touching the bus. The job's error code is then mapped to SecretResult or a bool,
 * with the error text passed out as the reason.
 */
#include "platform/keychainsecretstore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>

namespace kz {
namespace {

enum class JobKind { Read, Write, Remove };

struct TOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString secret;
};

// qtkeychain runs one job at a time through an executor that lives on the thread of the first job,
// so every job of the process runs on this one thread. It ends when the application does.
QThread* keyringThread() {
    static QThread* thread = [] {
        auto* t = new QThread;
        t->setObjectName(QStringLiteral("kz-keyring"));
        t->start();
        // Runs when QCoreApplication is destroyed; the wait is bounded to 2 s so a job stuck in
        // the keyring cannot hold up the exit for longer.
        qAddPostRoutine([] {
            keyringThread()->quit();
            keyringThread()->wait(2000);
        });
        return t;
    }();
    return thread;
}

QObject* keyringContext() {
    // An object moved to the keyring thread, so that invokeMethod with it as context queues the
    // lambda into that thread's event loop.
    static QObject* context = [] {
        auto* o = new QObject;
        o->moveToThread(keyringThread());
        return o;
    }();
    return context;
}

QKeychain::Job* makeJob(JobKind kind, const QString& key, const QString& secret) {
    const QString service = QString::fromLatin1(kSecretService);
    QKeychain::Job* job = nullptr;
    switch (kind) {
    case JobKind::Read:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    case JobKind::Write: {
        auto* write = new QKeychain::WritePasswordJob(service);
        write->setTextData(secret);
        job = write;
        break;
    }
    case JobKind::Remove:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    }
    // The job deletes itself after emitting finished, so runJob keeps no pointer to it.
    job->setAutoDelete(true);
    job->setKey(key);
    return job;
}

} // namespace

bool TKeychainSecretStore::available() {
    if (m_gaveUp) return false;
    // Asked once per object: the cached answer stays even if a keyring appears on the bus later.
    if (m_checked < 0) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bool found = false;
        if (bus.isConnected() && bus.interface()) {
            // Bounds each isServiceRegistered query to the same timeout as a job; a query that
            // fails or runs out gives false.
            bus.interface()->setTimeout(m_timeoutMs);
            // The || short-circuits, so once one name is found the remaining names are not asked.
            for (const char* name : {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5"})
                found = found || bus.interface()->isServiceRegistered(QString::fromLatin1(name)).value();
        }
        m_checked = found ? 1 : 0;
    }
    return m_checked == 1;
}

namespace {

// Runs one job on the keyring's thread; nothing when it did not finish in time.
std::optional<TOutcome> runJob(JobKind kind, const QString& key, const QString& secret, int timeoutMs) {
    // Shared with the lambda and the finished handler: after a timeout runJob has returned, but a
    // job finishing late still has a live promise to fill, and that value is never read.
    auto promise = std::make_shared<std::promise<TOutcome>>();
    std::future<TOutcome> future = promise->get_future();
    QMetaObject::invokeMethod(
        keyringContext(),
        [kind, key, secret, promise] {
            QKeychain::Job* job = makeJob(kind, key, secret);
            // The job as context makes the handler run on the keyring thread.
            QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job* done) {
                TOutcome outcome{done->error(), done->errorString(), {}};
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                    outcome.secret = read->textData();
                promise->set_value(std::move(outcome));
            });
            job->start();
        },
        Qt::QueuedConnection);
    // On timeout the job is still pending; nothing cancels it.
    if (future.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

QString timeoutText(int ms) {
    // Milliseconds as seconds with a fraction: 5000 gives "5 s", 2500 gives "2.5 s".
    return QStringLiteral("the keyring did not answer within %1 s").arg(ms / 1000.0);
}

} // namespace

SecretResult TKeychainSecretStore::read(const QString& key, QString* secret, QString* reason) {
    if (!available()) {
        if (reason) *reason = QStringLiteral("no keyring on the session bus");
        return SecretResult::Failed;
    }
    const auto outcome = runJob(JobKind::Read, key, {}, m_timeoutMs);
    if (!outcome) {
        m_gaveUp = true;
        if (reason) *reason = timeoutText(m_timeoutMs);
        return SecretResult::Failed;
    }
    if (outcome->error == QKeychain::NoError) {
        if (secret) *secret = outcome->secret;
        return SecretResult::Ok;
    }
    if (reason) *reason = outcome->errorText;
    // A missing entry still sets the reason to the keyring's error text.
    return outcome->error == QKeychain::EntryNotFound ? SecretResult::NotFound : SecretResult::Failed;
}

bool TKeychainSecretStore::write(const QString& key, const QString& secret, QString* reason) {
    if (!available()) {
        if (reason) *reason = QStringLiteral("no keyring on the session bus");
        return false;
    }
    const auto outcome = runJob(JobKind::Write, key, secret, m_timeoutMs);
    if (!outcome) m_gaveUp = true;
    // On success the reason receives the job's error text, which may be empty.
    if (reason) *reason = !outcome ? timeoutText(m_timeoutMs) : outcome->errorText;
    return outcome && outcome->error == QKeychain::NoError;
}

bool TKeychainSecretStore::remove(const QString& key, QString* reason) {
    if (!available()) {
        if (reason) *reason = QStringLiteral("no keyring on the session bus");
        return false;
    }
    const auto outcome = runJob(JobKind::Remove, key, {}, m_timeoutMs);
    if (!outcome) m_gaveUp = true;
    if (reason) *reason = !outcome ? timeoutText(m_timeoutMs) : outcome->errorText;
    // Removing an entry that does not exist counts as success.
    return outcome && (outcome->error == QKeychain::NoError || outcome->error == QKeychain::EntryNotFound);
}

} // namespace kz
