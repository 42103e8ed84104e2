#pragma once
// The message texts of the program. They have no built-in value: each comes from the chosen
// language file's [String] section, and a missing key gives the empty text.
#include <QString>
#include <array>

namespace kz {

class TIniFile;

// The keys, in the order a language file is read.
inline constexpr std::array<const char*, 133> kMessageKeys{
    "MSG_CANT_PROCESS_PRIORITY",
    // MSG_SOUND_FLAGMENT: kept, not shown (names table in docs/ARCHITECTURE.md)
    "MSG_SOUND_FLAGMENT",
    "MSG_TIME_FORMAT",
    "MSG_ENTER_MOUNTPOINT",
    "MSG_STREAMSAVE_NOTFOUND",
    "MSG_INVALID_BITRATE",
    "MSG_SAVE_SUCCESS",
    "MSG_SAVE_MISS",
    "MSG_ENTER_PRESET",
    "MSG_CONFIRM_EXIT",
    "MSG_CONFIRM_EXIT2",
    "MSG_CONFIRM",
    "MSG_NEWSOFT",
    "MSG_NEWSOFT2",
    "MSG_NOTIFY",
    "MSG_NOTNEW",
    // MSG_*SKYPE*: the call input; MSG_*MESSENGER: MPRIS (names table in docs/ARCHITECTURE.md)
    "MSG_OLD_SKYPE",
    "MSG_EXIT_MESSENGER",
    "MSG_USES_MESSENGER",
    "MSG_LEAVE_MOUNTPOINT",
    "MSG_SKYPE_ATTACH",
    "MSG_SKYPE_CLOSE",
    "MSG_BUTTON_LIVEIN",
    "MSG_BUTTON_PLAYER",
    "MSG_BUTTON_SKYPE",
    "MSG_BUTTON_LIVEIN_DEVICE",
    "MSG_LOCK",
    "MSG_RELEASE",
    "MSG_BUTTON_VMIX",
    "MSG_TWEETTEMPLATE_NOW",
    "MSG_TWEETTEMPLATE_YET",
    "MSG_SOURCE_AUTH_REFUSED",
    "MSG_SOURCE_MOUNT_IN_USE",
    "MSG_SOURCE_STALLED",
    "MSG_SEND_DROPPED",
    "MSG_SOURCE_CLOSED_AFTER_PASSWORD",
    "MSG_SOURCE_REFUSED",
    "MSG_SERVER_SAID",
    "MSG_LIVE_INPUT_FAILED",
    "MSG_LIVE_INPUT_NO_REASON",
    "MSG_INPUT_NOT_FOUND",
    "MSG_NO_DIRECTORY_LIST",
    "MSG_VERCHECK_FAILED",
    "MSG_NO_VOLUME_PROGRAM",
    "MSG_CALL_PORT_IN_USE",
    "MSG_VMIX_OWN_OUTPUT",
    "MSG_VMIX_DEVICE_GONE",
    "MSG_VMIX_NO_DEVICE",
    "MSG_VMIX_NO_APPLICATION",
    "MSG_VMIX_MONITOR_LOOP",
    "MSG_SILENCE",
    "MSG_SILENCE_BACKUP",
    "MSG_SILENCE_STOP",
    "MSG_SILENCE_BACKUP_FAILED",
    "MSG_RECORDING_STOPPED",
    "MSG_FEED_SUBSCRIBE",
    "MSG_FEED_ENTER_URL",
    "MSG_FEED_NOT_FOUND",
    "MSG_FEED_UNSUBSCRIBE",
    "MSG_FEED_IMPORT_OPML",
    "MSG_FEED_EXPORT_OPML",
    "MSG_FEED_IMPORTED",
    "MSG_FEED_EXPORTED",
    // The main window's message bar and on-air lamp.
    "MSG_MESSAGE_COPY",
    "MSG_MESSAGE_HISTORY",
    "MSG_MESSAGE_NONE",
    "MSG_CONFIRM_STOP",
    "MSG_START_FAILED",
    "MSG_SPEED",
    "MSG_DISCONNECTED",
    "MSG_RESOLVING",
    "MSG_CONNECTING",
    "MSG_CONNECTED",
    "MSG_TOTAL_SENT",
    "MSG_AVAILABLE",
    "MSG_NOT_AVAILABLE",
    "MSG_NO_BROWSER",
    "MSG_CLIP_HINT",
    "MSG_LIVE_CLIPS",
    "MSG_MUSIC_FILES",
    "MSG_ALL_FILES",
    "MSG_GENRE_TITLE",
    "MSG_SENDMSG_TITLE",
    "MSG_SENDMSG_HEADING",
    "MSG_SENDMSG_TEXT",
    "MSG_SENDMSG_SEND",
    "MSG_SENDMSG_CLOSE",
    "MSG_DATAFLOW_TITLE",
    "MSG_DATAFLOW_BOXES",
    "MSG_QUEUE_TITLE",
    "MSG_QUEUE_NAMES",
    "MSG_QUEUE_RESET",
    "MSG_LIST_ADD_FOLDER",
    "MSG_LIST_IMPORT",
    "MSG_LIST_EXPORT",
    "MSG_LIST_CLEAR",
    "MSG_LIST_FILES",
    "MSG_LIST_REPLACE",
    "MSG_SOCKET_REFUSED",
    "MSG_SOCKET_HOST_NOT_FOUND",
    "MSG_SOCKET_TIMED_OUT",
    "MSG_SOCKET_UNREACHABLE",
    "MSG_SOCKET_CLOSED",
    "MSG_CALL_PICK_WHEN_ON",
    "MSG_CHOOSE_FOLDER",
    "MSG_THREAD_RUNNING",
    "MSG_MP3_CHANGE_WHILE_ENCODING",
    "MSG_MP3_FREQUENCY_TOO_SMALL",
    "MSG_MP3_VBR_LEVEL_RANGE",
    "MSG_MP3_CANNOT_INITIALISE",
    "MSG_MP3_BAD_SETTINGS",
    "MSG_AUTODEST_FILLED",
    "MSG_SENDMSG_SENT",
    "MSG_SENDMSG_FAILED",
    "MSG_RETRYING",
    "MSG_RETRYING_FIRST",
    "MSG_BACK_ON_AIR",
    "MSG_RECONNECT_IS_OFF",
    "MSG_RECONNECT_OFF_HINT",
    "MSG_RECONNECT_TURN_ON",
    "MSG_TLS_TRUST_CERTIFICATE",
    "MSG_MOUNT_OGG",
    "MSG_MOUNT_NO_EXTENSION",
    // The offline monitor window's note; "\n" in it starts a new line.
    "MSG_OFFLINE_README",
    "MSG_WAYLAND_PLACEMENT",
    "MSG_NO_X11_TITLES",
    "MSG_FILE_MODE_NARROWED",
    "MSG_PASSWORD_NOT_IN_KEYRING",
    "MSG_KEYRING_UNAVAILABLE",
    // What keeps the server fields from making an address (TEndpoint::validate).
    "MSG_ENDPOINT_NO_HOST",
    "MSG_ENDPOINT_BAD_PORT",
    "MSG_ENDPOINT_BAD_MOUNT",
    "MSG_ENDPOINT_BAD_FINGERPRINT",
};

class TMessages {
public:
    // The text of a key; empty for a key without text or not in the list.
    QString text(const char* key) const;
    void setText(const char* key, const QString& text);
    // Reads every key from [String]; keys the file lacks become empty.
    void loadFrom(const TIniFile& languageFile);

private:
    static int indexOf(const char* key);
    std::array<QString, kMessageKeys.size()> m_texts;
};

} // namespace kz
