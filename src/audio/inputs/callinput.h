#pragma once
// The call input ("通話"): the call's audio joins the mix through the call mixer. Two ways in,
// both on while SkypeInButton is down: the call port (raw PCM over TCP on 127.0.0.1, the wire
// contract with any call client) and the call feeder (the call program's own playback, taken from
// the sound server). Meanwhile the mix-minus microphone offers the call program the show without
// the call. The button can be pressed whenever the sound server answers; Timer9 checks
// that every 5 s, and while the input is on it also looks for call streams that began since.
// The call's settings: the programs whose streams are the call (EditCallPrograms), the caller heard
// on the output the call came from (CheckHearCaller, TrackHearCaller), and playing streams the DJ
// picks as the call (ComboCallStreams, so a browser tab can be one).
//
// Threads: main thread only.
#include "audio/inputs/callfeeder.h"
#include "audio/inputs/callport.h"
#include "audio/inputs/mixminus.h"

#include <QString>
#include <functional>
#include <memory>

namespace kz {

class TAudioEngine;
class TControlModel;
class TMessages;
class TPulseContext;

class TCallInput {
public:
    TCallInput(TControlModel& model, TMessages& messages, TAudioEngine& engine);
    ~TCallInput();

    // The port the call port listens on (tests move it out of the way of a running program).
    quint16 Port = TCallPort::kPort;
    // Errors that do not stop the input (the feeder refused while the port runs).
    std::function<void(const QString&)> showError;
    // What the DJ should know though nothing went wrong (a pick that waits for the input).
    std::function<void(const QString&)> showNotice;
    // Where the streams moved to the call's output are written down (the program folder's), so that
    // the next start can give them back after a crash; empty: nowhere.
    QString RecordFile;

    // Down: the port listens and the feeder starts; a port that cannot be opened pops the button
    // up and throws (the handler guard shows it). Up: both stop.
    // SkypeInButton: the call input of any call program (names table in docs/ARCHITECTURE.md)
    void SkypeInButtonClick();
    // Every 5 s: the button follows the sound server; while on, new call streams are taken.
    // Timer9: the call detection (names table in docs/ARCHITECTURE.md)
    void Timer9Timer();
    void InnerNClick();
    void SkypeDestNClick();
    void CheckHearCallerClick();
    void TrackHearCallerChange() { CheckHearCallerClick(); }
    // The pick list: the playing streams of other programs, by application and media name; the
    // stream chosen before stays chosen while it plays.
    void ButtonCallStreamsRefreshClick();
    // The settings panel opens with the list filled; a sound server that does not answer leaves it
    // as it was (Refresh says why).
    void ButtonCallSettingsClick();
    // The chosen stream is the call from now on: taken at once while the input is on, else when it
    // is turned on (and the DJ is told so).
    void ButtonCallStreamPickClick();
    // At start: what a run that did not end cleanly left on the call's output goes back.
    void Recover();
    // At exit: everything off, our module unloaded.
    void Shutdown();

    bool on() const { return m_port != nullptr; }
    TCallPort* port() { return m_port.get(); }
    TCallFeeder* feeder() { return m_feeder.get(); }
    TMixMinus* mixMinus() { return m_mixMinus.get(); }

private:
    void release();
    void setCaption();
    void applyHearing();
    bool listStreams(TAudioError* error);

    TControlModel& m_model;
    TMessages& m_messages;
    TAudioEngine& m_engine;
    std::unique_ptr<TCallPort> m_port;
    std::unique_ptr<TCallFeeder> m_feeder;
    std::unique_ptr<TMixMinus> m_mixMinus;
    std::shared_ptr<TPulseContext> m_server; // held, so the check every 5 s does not reconnect
    QList<uint32_t> m_streamChoices;         // the streams behind ComboCallStreams' items
    QList<uint32_t> m_picked;                // picked before the input was on
};

} // namespace kz
