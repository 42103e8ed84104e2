#pragma once
// Wires the mixer, voice-changer and live-effect widgets of the main window to the audio engine's
// handlers: what the binder's click-and-change wiring cannot express (Enter in an entry, mouse
// press and release on the effect buttons).
//
// Threads: main thread only.
class QWidget;

namespace kz {

class TAudioEngine;
class TMainForm;
class TMasterVolume;

void WireAudioControls(TAudioEngine& engine, TMasterVolume& masters, TMainForm& f, QWidget& window);

} // namespace kz
