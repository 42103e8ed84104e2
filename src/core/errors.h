#pragma once
// Exceptions that travel to the application-wide error path.
#include <QString>
#include <stdexcept>

namespace kz {

// An error whose message is shown to the DJ as it stands.
class TKazaguruError : public std::runtime_error {
public:
    explicit TKazaguruError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A failure of the server connection: refused, unreachable, unknown host, closed, write failed.
// The error path stops the broadcast for it (and may reconnect).
class ESocketError : public TKazaguruError {
public:
    using TKazaguruError::TKazaguruError;
};

// The message of any exception, as the error display shows it.
QString errorMessage(const std::exception& e);

} // namespace kz
