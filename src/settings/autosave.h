#pragma once
// The periodic save: every kIntervalMs what changed since it was last saved is written (the
// settings, presets and feed list, the pads, the playlist), so that a crash or a power cut loses at
// most the last moments; the close still saves everything. The composition registers each part
// with its "changed since saved?" and "save" and runs the timer from the window's showing to the
// teardown.
//
// Threads: main thread only.
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

namespace kz {

class IErrorDisplay;

class TAutoSave : public QObject {
public:
    static constexpr int kIntervalMs = 2000;

    struct TPart {
        std::function<bool()> changed; // something the save would write
        std::function<void()> save;    // throws a std::exception with the reason when it fails
    };

    // canSave: whether the program folder is writable now (an unwritable one saves nothing,
    // silently, as at the close).
    TAutoSave(std::function<bool()> canSave, IErrorDisplay& errors, QObject* parent = nullptr);

    void addPart(TPart part) { m_parts.push_back(std::move(part)); }
    // Saves the parts that changed. A failing save is shown once, not at every tick, until its
    // reason changes; the other parts are still saved.
    void AutoSaveTimer();

    QTimer Timer;

private:
    std::function<bool()> m_canSave;
    IErrorDisplay& m_errors;
    std::vector<TPart> m_parts;
    QString m_lastError;
};

} // namespace kz
