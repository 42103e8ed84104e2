#pragma once
// The remote control's commands, as other programs send them over the control channel: the
// window-message commands (a code with an integer, a code with a text) under readable names,
// `status`, and `get`/`set`/`press` of any control by its name, exactly as the DJ would use it
// (handlers run, a disabled control refuses).
//
// Threads: main thread only.
#include "app/remotechoices.h"

#include <QString>
#include <functional>
#include <optional>

namespace kz {

class TControl;
class TForm1;

struct TRemoteReply {
    bool ok = true;
    QString text;
    bool usage = false; // a command or argument the program does not know: bad usage, not a refusal
    static TRemoteReply success(const QString& text = {}) { return {true, text}; }
    static TRemoteReply failure(const QString& text) { return {false, text}; }
    static TRemoteReply misuse(const QString& text) { return {false, text, true}; }
};

// A password field: the remote sets it but never shows its value.
bool IsSecretControl(const TControl& control);

// The codes of the posted commands and of the texts.
enum TRemoteCode : int {
    rcStart = 0x8010,
    rcStop = 0x8020,
    rcPlayerInOn = 0x8050,
    rcPlayerInOff = 0x8060,
    rcPlay = 0x8070,
    rcStopPlayer = 0x8080,
    rcVolume = 0x8090,
    rcVolumeLink = 0x80B0,
    rcNotify = 0x80F0,
    rcEndOfTrack = 0x8100,
    rcNowPlayingText = 0x10,
    rcOpenFile = 0x20,
};

class TRemoteCommands {
public:
    explicit TRemoteCommands(TForm1& form);

    // One request: the command (without case) and its argument.
    TRemoteReply run(const QString& command, const QString& argument);
    // A posted command: acts as the code says, or refuses what the program cannot do now.
    TRemoteReply post(int code, qint64 value);
    // A text with its code: 0x10 the now-playing text (manual source, nothing sent), 0x20 a file
    // for the internal player.
    TRemoteReply copyData(int code, const QString& text);

    TRemoteReply get(const QString& name) const;
    TRemoteReply set(const QString& name, const QString& value);
    TRemoteReply press(const QString& name);

private:
    TRemoteReply dispatch(const QString& command, const QString& argument);
    TControl* control(const QString& name) const;
    // Runs the control's handler as the window would after the DJ's change; its error is the reply.
    TRemoteReply runHandler(TControl& control);
    TRemoteReply clickWhenEnabled(TControl& button);
    TRemoteReply disabled(const TControl& control) const;
    // Runs a player or pad operation; its error goes to the error path and is the reply.
    TRemoteReply runReportingFailure(const std::function<void()>& operation);

    // The show's commands (remoteshow.cpp): the playlist, next and prev, open, the pads, the live
    // input, the language, quit, help, controls, and the playlist view's row; nothing for others.
    std::optional<TRemoteReply> showCommand(const QString& command, const QString& argument);
    TRemoteReply playEntry(int index);
    TRemoteReply openFile(const QString& path);
    TRemoteReply playlist(const QString& argument);
    TRemoteReply pads(const QString& command, const QString& argument);
    TRemoteReply language(const QString& argument);
    TRemoteReply controls(const QString& filter);

    TForm1& m_form;
    TChoiceNames m_choices;
};

} // namespace kz
