/*
 * Holds one usage text as an inline constexpr character array, so every file that includes the
 * header shares a single definition, with no runtime construction and no clash between translation
 * units. Nothing in this header reads or parses the text; it is only handed out to be printed or
 * sent.
 */
#pragma once
// The remote control's command list: what `kazaguru-remote --help` prints and what the program's
// `help` command answers, one text for both.
//
// Threads: a constant.

namespace kz {

inline constexpr char kRemoteHelp[] =
    "usage: kazaguru-remote COMMAND [ARG...]\n"
    "Sends COMMAND with its ARGs (joined by single spaces) to the running Kazaguru program and prints\n"
    "its answer. File arguments are made absolute against the current folder.\n"
    "Exit status: 0 done, 1 refused or failed (the reason on standard error), 2 no program running\n"
    "or bad usage.\n"
    "\n"
    "Broadcast:\n"
    "  start | stop               go on air / off air, as the start and stop buttons\n"
    "  status                     one JSON object: on air, server, title, listeners, player and\n"
    "                             every server of the show (destinations, the main one first)\n"
    "  destination N on|off       other server N (1 to 8, [DestinationN] of setting.ini) on or off;\n"
    "                             kept in the settings, started or stopped at once on air\n"
    "  record on|off              record the program (on air or not) into the recording folder,\n"
    "                             as the Record button; parts as [Stream] SplitSeconds says\n"
    "  meta TEXT                  the now-playing text (switches the source to manual)\n"
    "  messenger TEXT             a now-playing announcement in the messenger's field layout\n"
    "Playlist and player (entries count from 0):\n"
    "  playlist load FILE         replace the list with an M3U, M3U8 or PLS file\n"
    "  playlist add FILE...       append files\n"
    "  playlist clear             empty the list (a playing track plays on)\n"
    "  playlist list              one line per entry: INDEX<TAB>ARTIST - TITLE<TAB>LENGTH\n"
    "  playlist goto N            select entry N and play it\n"
    "  next | prev                play the next / previous entry\n"
    "  open FILE                  add FILE to the list and play it when nothing plays\n"
    "  play | stop-player         play (a track at its end starts again) / stop the player\n"
    "  player-in on|off           the player into the broadcast\n"
    "  volume N                   the player's volume, 0 to 100\n"
    "  link on|off                the player's volume follows the master volume\n"
    "Effect pads (1 to 9):\n"
    "  pads                       one line per pad: N<TAB>FILE<TAB>VOLUME (0 to 1000)\n"
    "  pad N | pad-stop N         fire pad N / stop it\n"
    "Program:\n"
    "  live-in on|off             the live input into the broadcast\n"
    "  language ja|en             the program's language\n"
    "  quit                       close as the window's close does: stop, save, exit\n"
    "  help                       this text\n"
    "Controls of the window, by name:\n"
    "  controls [TEXT]            one line per control (or those whose name holds TEXT):\n"
    "                             NAME<TAB>KIND<TAB>VALUE, and for choices <TAB>INDEX:NAME ...\n"
    "  get NAME                   a control's value (a password is never shown: refused)\n"
    "  set NAME VALUE             set it; a choice takes the item's index, its text in English or\n"
    "                             Japanese, or its name as `controls` shows it\n"
    "  press NAME                 click a button\n"
    "Events:\n"
    "  notify                     stay connected and print one line per event, EVENT key=value ...;\n"
    "                             a value with spaces, quotes or backslashes is in \"...\", with\n"
    "                             \\\" \\\\ \\n escaped:\n"
    "    track-start index=N artist=A title=T     track-end index=N reason=end|skip|stopped\n"
    "    playlist-cleared\n"
    "    on-air    off-air reason=stopped|error|closed    reconnecting in=SECONDS\n"
    "    error text=T    listeners current=N    silence    silence-end    recording-stopped\n"
    "    recording-part file=PATH\n"
    "    destination-on-air name=NAME    destination-lost name=NAME text=T\n";

} // namespace kz
