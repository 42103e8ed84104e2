/*
 * Loads and saves the settings files: setting.ini through the settings table, the feed list
 * index.ini, and presets.ini. LoadSettings narrows the file modes, keeps damaged files aside, then
 * reads the files in a fixed order. A file's bit in m_unreadFiles is cleared only once that file
 * has been read, so a throw leaves the unread files marked, and saveFiles skips them. Each save
 * compares a fingerprint (the model serialized into an empty TIniFile) with m_saved to tell
 * whether a write is needed. Passwords pass through m_secrets both when read and when written.
 */
#include "settings/settingsfile.h"

#include "core/dialogs.h"
#include "core/errors.h"
#include "core/ini.h"
#include "settings/controlmodel.h"
#include "settings/language.h"
#include "settings/listfiles.h"
#include "settings/messages.h"
#include "settings/mp3bitrates.h"
#include "settings/presets.h"
#include "settings/settingstable.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include <cstring>
#include <utility>

#include <sys/stat.h>

namespace kz {
namespace {

// Exact, case-sensitive match on both the section and the key of the table entry.
bool is(const TSettingEntry& e, const char* section, const char* key) {
    return std::strcmp(e.section, section) == 0 && std::strcmp(e.key, key) == 0;
}

QString sectionOf(const TSettingEntry& e) {
    return QString::fromLatin1(e.section);
}
QString keyOf(const TSettingEntry& e) {
    return QString::fromLatin1(e.key);
}

// The table default is the fallback, so a missing or unreadable key yields that default. A type
// outside the switch returns the default without reading.
QVariant readEntry(const TIniFile& file, const TSettingEntry& e) {
    const QVariant fallback = settingDefault(e);
    switch (e.type) {
    case SettingType::Int:
        return file.readInteger(sectionOf(e), keyOf(e), fallback.toInt());
    case SettingType::Bool:
        return file.readBool(sectionOf(e), keyOf(e), fallback.toBool());
    case SettingType::String:
        return file.readString(sectionOf(e), keyOf(e), fallback.toString());
    }
    return fallback;
}

// A value of another QVariant type is converted by toInt/toBool/toString before it is written.
void writeEntry(TIniFile& file, const TSettingEntry& e, const QVariant& value) {
    switch (e.type) {
    case SettingType::Int:
        file.writeInteger(sectionOf(e), keyOf(e), value.toInt());
        break;
    case SettingType::Bool:
        file.writeBool(sectionOf(e), keyOf(e), value.toBool());
        break;
    case SettingType::String:
        file.writeString(sectionOf(e), keyOf(e), value.toString());
        break;
    }
}

// The table in writing order: [Information] DJ goes after IRC.
std::vector<const TSettingEntry*> savingOrder() {
    // If DJ comes before IRC in the table, it is held back and emitted right after IRC. If DJ
    // comes after IRC, or there is no IRC, it goes last. Example: DJ, X, IRC, Y becomes X, IRC,
    // DJ, Y.
    std::vector<const TSettingEntry*> order;
    const TSettingEntry* dj = nullptr;
    for (const TSettingEntry& e : SettingsTable()) {
        if (is(e, "Information", "DJ")) {
            dj = &e;
            continue;
        }
        order.push_back(&e);
        // std::exchange clears `dj`, so the push after the loop does not add DJ a second time.
        if (is(e, "Information", "IRC") && dj) order.push_back(std::exchange(dj, nullptr));
    }
    if (dj) order.push_back(dj);
    return order;
}

// Clears the loading flag however the load ends.
struct TLoadingFlag {
    // Set on construction and cleared in the destructor, so LoadSettings clears LoadingSettings
    // even when a read throws.
    explicit TLoadingFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~TLoadingFlag() { m_flag = false; }
    bool& m_flag;
};

const QString kTitle = QStringLiteral("Title");
const QString kLastModified = QStringLiteral("LastModified");
const QString kRSSURL = QStringLiteral("RSSURL");
const QString kRSSHash = QStringLiteral("RSSHash");
const QString kFileName = QStringLiteral("FileName");
const QString kLastRequest = QStringLiteral("LastRequest");
const QString kNewFlag = QStringLiteral("NewFlag");
const QString kLiveMode = QStringLiteral("LiveMode");
const QString kETag = QStringLiteral("ETag");
const QString kEncode = QStringLiteral("Encode");
const QString kBitrateKbps = QStringLiteral("BitrateKbps");
// Before BitrateKbps: the position in the list 32..128, 8, 16, 24.
const QString kOldBitratePosition = QStringLiteral("Bitrate");

// Files that hold passwords (or addresses with keys in them) are the DJ's alone.
constexpr int kPrivateMode = 0600;

// True when path existed with more than owner access and is now 0600.
bool narrowMode(const QString& path) {
    // Only a regular file that stat can see is touched. The mask 077 tests the group and other
    // bits. Example: 0644 gives 044, which is nonzero, so the file is set to 0600 and the result
    // is true. A file already at 0600, or a missing file, gives false with no chmod.
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return false;
    return ::chmod(name.constData(), kPrivateMode) == 0;
}

// The passwords of setting.ini, by section and key; each section's own Password joins here.
constexpr std::pair<const char*, const char*> kSecretEntries[] = {{"Server", "Password"},
                                                                  {"Directory", "MessagePass"}};

// A linear search of the table. It returns nullptr when the table lacks the pair, and the caller
// then skips the secret.
const TSettingEntry* findEntry(const char* section, const char* key) {
    for (const TSettingEntry& e : SettingsTable())
        if (is(e, section, key)) return &e;
    return nullptr;
}

// Hashes the UTF-8 bytes of the text. toHex gives 32 lower-case hex digits.
QString md5Hex(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

QString FeedSectionName(const TRSSData& feed) {
    QString host;
    const QString prefix = QStringLiteral("http://");
    if (feed.RSSURL.startsWith(prefix)) {
        const qsizetype slash = feed.RSSURL.indexOf(u'/', prefix.size());
        host = feed.RSSURL.mid(prefix.size(), slash < 0 ? -1 : slash - prefix.size());
    }
    return md5Hex(feed.Title + u':' + host);
}

bool CanSaveSettings(const QString& programFolder) {
    // Appends a trailing '/' only when it is missing, so the file names join correctly.
    const QString folder = programFolder.endsWith(u'/') ? programFolder : programFolder + u'/';
    const QString probe = folder + QStringLiteral("Empty2.ini");
    // QFile::copy does not overwrite; the probe's own copy from an earlier run is removed first.
    QFile::remove(probe);
    const bool copied = QFile::copy(folder + QStringLiteral("Empty.ini"), probe);
    // Only a successful copy is removed. The result of the copy alone decides the answer.
    if (copied) QFile::remove(probe);
    return copied;
}

// m_secrets is declared after m_programFolder, so it receives the folder already ending in '/'.
TSettingsStore::TSettingsStore(TControlModel& model, const TMessages& messages, IDialogs& dialogs,
                               const QString& programFolder)
    : m_model(model), m_messages(messages), m_dialogs(dialogs),
      m_programFolder(programFolder.endsWith(u'/') ? programFolder : programFolder + u'/'),
      m_secrets(m_programFolder) {}

// All three bits are set before any read. Each bit is cleared right after its file is read, so a
// throw leaves that file and the later ones unread for saving.
void TSettingsStore::LoadSettings() {
    TLoadingFlag loading(m_model.LoadingSettings);
    m_unreadFiles = kSettingFile | kFeedFile | kPresetFile;
    m_damagedNotices.clear();
    m_narrowedFiles.clear();
    m_secrets.clear();
    // Narrowing comes before the damage check and the reads, so a file found open to others is
    // 0600 from here on.
    for (const QString& path : {settingPath(), feedPath(), presetPath()})
        if (narrowMode(path)) m_narrowedFiles << QFileInfo(path).fileName();
    // A damaged file that could not be copied aside is not written over at exit.
    int unsafe = 0;
    for (const auto& [bit, path] : {std::pair{kSettingFile, settingPath()}, std::pair{kFeedFile, feedPath()},
                                    std::pair{kPresetFile, presetPath()}})
        if (!keepIfDamaged(path)) unsafe |= bit;
    readListFiles();
    readSettingFile();
    m_unreadFiles &= ~kSettingFile;
    // Runs after setting.ini has been read and before the feeds and presets are read.
    if (m_handlers.EncodeSRateChange) m_handlers.EncodeSRateChange();
    readFeeds();
    m_unreadFiles &= ~kFeedFile;
    readPresets();
    m_unreadFiles &= ~kPresetFile;
    // Bits for damaged files that could not be copied aside are set again after the reads, so
    // saveFiles leaves those files alone even though they were read.
    m_unreadFiles |= unsafe;
    // The damage notices are thrown only after every file was read, so the model is complete when
    // the DJ is told.
    if (!m_damagedNotices.isEmpty()) throw TKazaguruError(m_damagedNotices.join(u'\n'));
}

// A file that cannot be opened, for example a missing one, counts as undamaged. LooksDamaged sees
// at most the first 64 << 20 bytes (64 MiB). The kept copy is named path + ".damaged-" + the local
// time as yyyyMMdd-hhmmss.
bool TSettingsStore::keepIfDamaged(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return true;
    if (!LooksDamaged(file.read(64 << 20))) return true;
    const QString kept = path + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    const QString name = QFileInfo(path).fileName();
    if (QFile::copy(path, kept)) {
        m_damagedNotices << QStringLiteral("%1 is damaged; it is kept as %2 and a new one will be written.")
                                .arg(name, QFileInfo(kept).fileName());
        return true;
    }
    m_damagedNotices << QStringLiteral(
                            "%1 is damaged and could not be kept aside; it will not be written over.")
                            .arg(name);
    return false;
}

// A list file for which ReadListFile yields no value leaves that control's items or the dictionary
// as they were.
void TSettingsStore::readListFiles() {
    TMainForm& f = m_model.Form1;
    if (const auto genres = ReadListFile(m_programFolder + QStringLiteral("Genre.ini")))
        f.EditGenre.setItems(*genres);
    if (const auto servers = ReadListFile(m_programFolder + QStringLiteral("Servers.ini")))
        f.EditServer.setItems(*servers);
    if (const auto words = ReadListFile(m_programFolder + QStringLiteral("MountDictionary.ini")))
        m_model.MountDictionary = *words;
}

void TSettingsStore::readSettingFile() {
    QString error;
    // QFileInfo gives size 0 for a missing file, so a missing or empty setting.ini counts as new
    // for the limiter rule below.
    const bool existed = QFileInfo(settingPath()).size() > 0;
    const TIniFile file = TIniFile::load(settingPath(), &error);
    // A load error throws before any setting is touched.
    if (!error.isEmpty()) throw TKazaguruError(error);
    // Table order: of the radio buttons of one group, the last one the file sets wins.
    m_model.DefaultedSettings.clear();
    m_model.AdjustedSettings.clear();
    // Every table entry is set, absent keys to their defaults. DefaultedSettings records the name
    // and resulting value of each entry the file lacks.
    for (const TSettingEntry& e : SettingsTable()) {
        setSettingValue(m_model, e, readEntry(file, e));
        if (!file.valueExists(sectionOf(e), keyOf(e)))
            m_model.DefaultedSettings.insert(settingName(e), settingValue(m_model, e));
        // Handled inside the loop, so the caption and handler see InternalIn's new state before
        // the later entries are set.
        if (is(e, "SourceMutes", "InternalIn")) {
            TSpeedButton& button = m_model.Form1.InternalInButton;
            button.setCaption(ToggleCaption(m_messages.text("MSG_BUTTON_PLAYER"), button.down()));
            if (m_handlers.InternalInButtonClick) m_handlers.InternalInButtonClick();
        }
    }
    // A station set up before titles went out as UTF-8 keeps Shift_JIS: its listeners and its
    // directory entry see the titles as before.
    if (!file.valueExists(QStringLiteral("Meta"), QStringLiteral("Charset")) &&
        !file.readString(QStringLiteral("Server"), QStringLiteral("Server")).trimmed().isEmpty())
        m_model.Form1.SelectMetaCharset.setItemIndex(kMetaCharsetShiftJis);
    // A station that ran before the limiter keeps its sound until the DJ turns it on; a new one
    // starts with it.
    if (existed && !file.valueExists(QStringLiteral("Limiter"), QStringLiteral("Enabled")))
        m_model.Form1.CheckLimiter.setChecked(false);
    // Runs after the table loop, so an old list position overrides EncodeBrate's table value, and
    // only when BitrateKbps is absent.
    readOldMp3Bitrate(file);
    // A secret returned by m_secrets replaces the value the table loop read from the file for that
    // key.
    for (const auto& [section, key] : kSecretEntries)
        if (const auto secret = m_secrets.read(file, QLatin1String(section), QLatin1String(key)))
            if (const TSettingEntry* e = findEntry(section, key)) setSettingValue(m_model, *e, *secret);
    for (int i = 0; i < kMaxOtherDestinations; ++i) {
        TDestinationSetting& d = m_model.Destinations[size_t(i)];
        // The destination is read whole. A password given by m_secrets then replaces the one from
        // the file.
        d = ReadDestination(file, i);
        if (const auto secret = m_secrets.read(file, DestinationSection(i), QStringLiteral("Password")))
            d.Password = *secret;
    }
}

// One notice per unread secret, with its section and key filled in. noEntry chooses which message
// is used.
QStringList TSettingsStore::unreadPasswordNotices() const {
    QStringList notices;
    for (const TUnreadSecret& s : m_secrets.unread())
        notices << m_messages.text(s.noEntry ? "MSG_PASSWORD_NOT_IN_KEYRING" : "MSG_KEYRING_UNAVAILABLE")
                       .arg(s.section, s.key);
    return notices;
}

// Only a section named exactly "Server" counts.
bool TSettingsStore::serverPasswordUnread() const {
    const auto& unread = m_secrets.unread();
    return std::any_of(unread.begin(), unread.end(),
                       [](const TUnreadSecret& s) { return s.section == QLatin1String("Server"); });
}

void TSettingsStore::readOldMp3Bitrate(const TIniFile& file) {
    // Only a file that has the old Bitrate key and lacks BitrateKbps is converted. A number that
    // cannot be parsed reads as -1.
    if (file.valueExists(kEncode, kBitrateKbps) || !file.valueExists(kEncode, kOldBitratePosition)) return;
    const int position = file.readInteger(kEncode, kOldBitratePosition, -1);
    m_model.Form1.EncodeBrate.setItemIndex(Mp3BitrateItemOf(Mp3KbpsOfOldPosition(position)));
}

void TSettingsStore::readFeeds() {
    QString error;
    const TIniFile file = TIniFile::load(feedPath(), &error);
    if (!error.isEmpty()) throw TKazaguruError(error);
    std::vector<TRSSData> feeds;
    // Sections become list rows in file order. Section names are ignored.
    for (const QString& section : file.sections()) {
        TRSSData feed;
        feed.Title = file.readString(section, kTitle, feed.Title);
        feed.LastModified = file.readString(section, kLastModified);
        feed.RSSURL = file.readString(section, kRSSURL);
        feed.RSSHash = file.readString(section, kRSSHash);
        // Only a bare name is taken, so a cached copy always lies in the feed folder. A new
        // subscription has no cache file yet and keeps the empty name.
        const QString name = QFileInfo(file.readString(section, kFileName, QStringLiteral("*.*"))).fileName();
        feed.FileName = name.isEmpty() ? QString() : feedFolder() + name;
        bool ok = false;
        // Read as a string and parsed as a 64-bit number. Text that is not a number gives 0.
        const qint64 lastRequest = file.readString(section, kLastRequest).toLongLong(&ok);
        feed.LastRequest = ok ? lastRequest : 0;
        feed.NewFlag = file.readBool(section, kNewFlag, false);
        feed.LiveMode = file.readBool(section, kLiveMode, false);
        feed.ETag = file.readString(section, kETag);
        feeds.push_back(std::move(feed));
    }
    // Replaces every record, so records held from before the load no longer count as in the list.
    m_model.RSSList.assign(feeds);
}

void TSettingsStore::readPresets() {
    QString error;
    const TIniFile file = TIniFile::load(presetPath(), &error);
    if (!error.isEmpty()) throw TKazaguruError(error);
    ReadPresets(m_model, file);
}

void TSettingsStore::SaveSettings() {
    // Tries every readable file, changed or not. The note about unread files joins the errors.
    QStringList errors = saveFiles(false);
    if (m_unreadFiles)
        errors << QStringLiteral("Files that could not be read at start were left as they are.");
    if (!errors.isEmpty()) throw TKazaguruError(errors.join(u'\n'));
}

void TSettingsStore::SaveChangedSettings() {
    if (const QStringList errors = saveFiles(true); !errors.isEmpty())
        throw TKazaguruError(errors.join(u'\n'));
}

QStringList TSettingsStore::saveFiles(bool changedOnly) {
    QStringList errors;
    const std::pair<StoredFile, QString (TSettingsStore::*)()> steps[] = {
        {kSettingFile, &TSettingsStore::saveSettingFile},
        {kFeedFile, &TSettingsStore::saveFeeds},
        {kPresetFile, &TSettingsStore::savePresets},
    };
    // Fixed order: setting.ini, index.ini, presets.ini. An error in one does not stop the next.
    for (const auto& [file, save] : steps) {
        // A file the load could not read would be overwritten with what the program never had.
        if (m_unreadFiles & file) continue;
        // The fingerprint is taken before the write. m_saved gets it only on success, so a failed
        // file still counts as changed and is tried again.
        const QByteArray now = fingerprint(file);
        // A password the file still holds moves to the keyring at the next save.
        const bool moveSecrets = file == kSettingFile && m_secrets.movePending();
        if (changedOnly && now == m_saved[file] && !moveSecrets) continue;
        if (const QString error = (this->*save)(); !error.isEmpty())
            errors << error;
        else
            m_saved[file] = now;
    }
    return errors;
}

// Built into an empty TIniFile, so keys that the file on disk keeps from elsewhere, and the secret
// handling of saveSettingFile, do not change the comparison.
QByteArray TSettingsStore::fingerprint(StoredFile file) const {
    TIniFile ini;
    switch (file) {
    case kSettingFile:
        writeSettingEntries(ini);
        break;
    case kFeedFile:
        writeFeedSections(ini);
        break;
    case kPresetFile:
        return WritePresets(m_model).toBytes();
    }
    return ini.toBytes();
}

void TSettingsStore::RememberSaved() {
    for (const StoredFile file : {kSettingFile, kFeedFile, kPresetFile})
        m_saved[file] = fingerprint(file);
}

// Uses the same skip conditions as saveFiles(true), so a true result means that call would write
// something.
bool TSettingsStore::HasUnsavedChanges() const {
    for (const StoredFile file : {kSettingFile, kFeedFile, kPresetFile})
        if (!(m_unreadFiles & file) && fingerprint(file) != m_saved.value(file)) return true;
    return !(m_unreadFiles & kSettingFile) && m_secrets.movePending();
}

QString TSettingsStore::saveSettingFile() {
    QString error;
    // Read whole and written back whole: sections and keys the program does not know survive.
    TIniFile file = TIniFile::load(settingPath(), &error);
    if (!error.isEmpty()) return error;
    writeSettingEntries(file);
    for (const auto& [section, key] : kSecretEntries) {
        const QString s = QLatin1String(section), k = QLatin1String(key);
        // Hands m_secrets the value writeSettingEntries just put in the file, so m_secrets decides
        // what the file keeps for that key.
        m_secrets.write(file, s, k, file.readString(s, k));
    }
    // Only destination sections present in the file get their password handled.
    for (int i = 0; i < kMaxOtherDestinations; ++i)
        if (file.sectionExists(DestinationSection(i)))
            m_secrets.write(file, DestinationSection(i), QStringLiteral("Password"),
                            m_model.Destinations[size_t(i)].Password);
    file.save(settingPath(), &error, kPrivateMode);
    return error;
}

void TSettingsStore::writeSettingEntries(TIniFile& file) const {
    const TMainForm& f = m_model.Form1;
    for (const TSettingEntry* e : savingOrder()) {
        QVariant value = settingValue(m_model, *e);
        // The choices shown win; without a list to choose from, the stored choice is kept.
        if (e->target == SettingTarget::SavedInputDevice && f.SelectInputDevice.itemIndex() >= 0)
            value = f.SelectInputDevice.text();
        // While StoredHEAAC is set, the AAC type is written as 0 whatever the model holds.
        if (e->control && QLatin1String(e->control) == QLatin1String("ComboAACType") && m_model.StoredHEAAC)
            value = 0;
        writeEntry(file, *e, value);
    }
    // The rate now stands under BitrateKbps; a stale position beside it would only mislead.
    file.deleteKey(kEncode, kOldBitratePosition);
    for (int i = 0; i < kMaxOtherDestinations; ++i)
        WriteDestination(file, i, m_model.Destinations[size_t(i)]);
}

QString TSettingsStore::saveFeeds() {
    // mkpath succeeds when the folder already exists.
    if (!QDir().mkpath(feedFolder()))
        return QStringLiteral("Could not create the feed folder \"%1\".").arg(feedFolder());
    QString error;
    TIniFile file = TIniFile::load(feedPath(), &error);
    if (!error.isEmpty()) return error;
    // Every section is erased before writing, so feeds removed from the list disappear from the
    // file.
    for (const QString& section : file.sections())
        file.eraseSection(section);
    writeFeedSections(file);
    file.save(feedPath(), &error, kPrivateMode);
    return error;
}

void TSettingsStore::writeFeedSections(TIniFile& file) const {
    QSet<QString> used;
    // values() copies the rows once under the list's lock, so the fetcher may change records
    // during the write.
    for (const TRSSData& feed : m_model.RSSList.values()) {
        // Two feeds with the same title on one host would share a section and one would be lost.
        QString section = FeedSectionName(feed);
        // The hash is chained: with three feeds of one title on one host, the first gets s, the
        // second md5(s + ":2"), and the third md5(md5(s + ":2") + ":3").
        for (int n = 2; used.contains(section); ++n)
            section = md5Hex(section + u':' + QString::number(n));
        used.insert(section);
        file.writeString(section, kTitle, feed.Title);
        file.writeString(section, kLastModified, feed.LastModified);
        file.writeString(section, kRSSURL, feed.RSSURL);
        file.writeString(section, kRSSHash, feed.RSSHash);
        // Only the bare name is stored. readFeeds joins it to the feed folder again.
        file.writeString(section, kFileName, QFileInfo(feed.FileName).fileName());
        file.writeString(section, kLastRequest, QString::number(feed.LastRequest));
        file.writeBool(section, kNewFlag, feed.NewFlag);
        file.writeBool(section, kLiveMode, feed.LiveMode);
        // The ETag key is written only when non-empty, so a feed without one leaves no empty key.
        if (!feed.ETag.isEmpty()) file.writeString(section, kETag, feed.ETag);
    }
}

QString TSettingsStore::savePresets() {
    // Written from scratch, so presets deleted meanwhile disappear; the save replaces the old file
    // in one step, so a failed write leaves the old presets in place.
    QString error;
    WritePresets(m_model).save(presetPath(), &error, kPrivateMode);
    return error;
}

void TSettingsStore::ButtonSaveSettingClick() {
    // The probe comes first: when it fails, nothing is written and only MSG_SAVE_MISS is shown.
    if (!CanSaveSettings()) {
        m_dialogs.showMessage(m_messages.text("MSG_SAVE_MISS"));
        return;
    }
    SaveSettings();
    // SaveSettings throws on any error, so the success notice appears only when every attempted
    // file was written.
    m_dialogs.showNotice(m_messages.text("MSG_SAVE_SUCCESS"));
}

} // namespace kz
