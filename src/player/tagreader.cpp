#include "player/tagreader.h"

#include "audio/streams/audiofile.h"
#include "audio/streams/decodestream.h"
#include "player/id3nesting.h"
#include "player/tagtext.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

namespace kz {
namespace {

// TagLib reads at most this much of one file, in at most this many reads. Its searches for a tag or
// for the first audio frame walk a damaged file to its end a kilobyte at a time (a 3 GiB file of
// zeros takes minutes); the budget ends them early. A tag with cover pictures of many megabytes
// still comes in one read.
constexpr unsigned long kReadBudget = 64ul << 20;
constexpr int kReadCallBudget = 8192;

// How long the decoder may take to open a file for its length. Its first look at gigabytes of
// garbage under an audio name takes many seconds; a real file opens in milliseconds.
constexpr int kDecoderOpenMs = 5000;

// A read-only file that gives no more bytes once the budget is spent (TagLib takes that for the end).
class TBoundedStream final : public TagLib::IOStream {
public:
    explicit TBoundedStream(TagLib::FileName name) : m_file(name, true) {}
    TagLib::FileName name() const override { return m_file.name(); }
    TagLib::ByteVector readBlock(unsigned long length) override {
        length = std::min(length, m_budget);
        if (length == 0 || m_readsLeft <= 0) return {};
        --m_readsLeft;
        TagLib::ByteVector block = m_file.readBlock(length);
        m_budget -= std::min<unsigned long>(block.size(), m_budget);
        return block;
    }
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return m_file.isOpen(); }
    void seek(long offset, Position p) override { m_file.seek(offset, p); }
    void clear() override { m_file.clear(); }
    long tell() const override { return m_file.tell(); }
    long length() override { return m_file.length(); }
    void truncate(long) override {}

private:
    TagLib::FileStream m_file;
    unsigned long m_budget = kReadBudget;
    int m_readsLeft = kReadCallBudget;
};

// WAVE with access to its chunks: TagLib's INFO reader takes every value for UTF-8, and values
// written on Japanese systems are CP932, so the INFO list is read here from the raw chunk.
class TWaveFile final : public TagLib::RIFF::WAV::File {
public:
    TWaveFile(TagLib::IOStream* stream, bool readProperties)
        : TagLib::RIFF::WAV::File(stream, readProperties, TagLib::AudioProperties::Fast) {}

    // The first non-empty value of the INFO item `id` ("INAM", "IART"), up to its first zero byte.
    QByteArray infoValue(const char* id) {
        for (unsigned int i = 0; i < chunkCount(); ++i) {
            if (chunkName(i) != "LIST") continue;
            const TagLib::ByteVector data = chunkData(i);
            if (!data.startsWith("INFO")) continue;
            unsigned int pos = 4;
            while (data.size() - pos >= 8) {
                const TagLib::ByteVector name = data.mid(pos, 4);
                const unsigned int size = data.toUInt(pos + 4, false);
                pos += 8;
                if (size > data.size() - pos) break;
                if (name == id) {
                    QByteArray value(data.data() + pos, int(size));
                    const qsizetype end = value.indexOf('\0');
                    if (end >= 0) value.truncate(end);
                    if (!value.trimmed().isEmpty()) return value;
                }
                pos += size;
                if (size % 2 && pos < data.size()) ++pos; // items are padded to even lengths
            }
        }
        return {};
    }
};

QString fromTagLib(const TagLib::String& s) {
    const std::string utf8 = s.to8Bit(true);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).trimmed();
}

// A field that the file marks as Latin-1. TagLib keeps such a field one character per byte, so the
// bytes come back unchanged; a character above U+00FF means other code replaced TagLib's Latin-1
// handler, and then the text stands as it is.
QString fromLatin1Field(const TagLib::String& s) {
    for (const wchar_t c : s)
        if (static_cast<unsigned int>(c) > 0xFF) return fromTagLib(s);
    const std::string raw = s.to8Bit(false);
    return decodeLatin1TagText(QByteArray(raw.data(), qsizetype(raw.size()))).trimmed();
}

QString joined(const QStringList& values) {
    QStringList kept;
    for (const QString& v : values)
        if (!v.isEmpty()) kept << v;
    return kept.join(QStringLiteral(", "));
}

// Title and artist as found so far; each later source fills only what is still missing.
struct TFound {
    QString title;
    QString artist;
    void fill(const QString& t, const QString& a) {
        if (title.isEmpty()) title = t;
        if (artist.isEmpty()) artist = a;
    }
};

QString id3v2Text(const TagLib::ID3v2::Tag* tag, const char* id) {
    if (!tag) return {};
    const TagLib::ID3v2::FrameListMap& frames = tag->frameListMap();
    const auto it = frames.find(TagLib::ByteVector(id));
    if (it == frames.end()) return {};
    QStringList values;
    for (const TagLib::ID3v2::Frame* frame : it->second) {
        const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame);
        if (!text) continue;
        const bool latin1 = text->textEncoding() == TagLib::String::Latin1;
        for (const TagLib::String& field : text->fieldList())
            values << (latin1 ? fromLatin1Field(field) : fromTagLib(field));
    }
    return joined(values);
}

void fillFromId3v2(TFound& found, const TagLib::ID3v2::Tag* tag) {
    found.fill(id3v2Text(tag, "TIT2"), id3v2Text(tag, "TPE1"));
}

void fillFromId3v1(TFound& found, const TagLib::ID3v1::Tag* tag) {
    if (tag) found.fill(fromLatin1Field(tag->title()), fromLatin1Field(tag->artist()));
}

void fillFromApe(TFound& found, const TagLib::APE::Tag* tag) {
    if (!tag) return;
    QStringList titles, artists;
    for (const auto& [key, item] : tag->itemListMap()) { // APE keys compare without case
        const QString name = fromTagLib(key);
        QStringList* into = name.compare(QLatin1String("Title"), Qt::CaseInsensitive) == 0    ? &titles
                            : name.compare(QLatin1String("Artist"), Qt::CaseInsensitive) == 0 ? &artists
                                                                                              : nullptr;
        if (into && item.type() == TagLib::APE::Item::Text)
            for (const TagLib::String& v : item.values())
                *into << fromTagLib(v);
    }
    found.fill(joined(titles), joined(artists));
}

void fillFromXiph(TFound& found, const TagLib::Ogg::XiphComment* comment) {
    if (!comment) return;
    QStringList titles, artists;
    for (const auto& [key, values] : comment->fieldListMap()) { // field names compare without case
        const QString name = fromTagLib(key);
        QStringList* into = name.compare(QLatin1String("TITLE"), Qt::CaseInsensitive) == 0    ? &titles
                            : name.compare(QLatin1String("ARTIST"), Qt::CaseInsensitive) == 0 ? &artists
                                                                                              : nullptr;
        if (into)
            for (const TagLib::String& v : values)
                *into << fromTagLib(v);
    }
    found.fill(joined(titles), joined(artists));
}

void fillFromMp4(TFound& found, const TagLib::MP4::Tag* tag) {
    if (!tag) return;
    const TagLib::MP4::ItemMap& items = tag->itemMap();
    const auto text = [&items](const char* key) {
        const auto it = items.find(TagLib::String(key, TagLib::String::Latin1));
        QStringList values;
        if (it != items.end())
            for (const TagLib::String& v : it->second.toStringList())
                values << fromTagLib(v);
        return joined(values);
    };
    found.fill(text("\251nam"), text("\251ART"));
}

void fillFromGeneric(TFound& found, const TagLib::Tag* tag) {
    if (tag) found.fill(fromTagLib(tag->title()), fromTagLib(tag->artist()));
}

// TagLib's shared parts (the frame factory, the string handlers, reference counts of shared empty
// values) are not promised to be safe for parallel use, so one file is read at a time.
std::mutex& tagLibMutex() {
    static std::mutex mutex;
    return mutex;
}

bool startsAsWave(TagLib::IOStream& stream) {
    const TagLib::ByteVector head = stream.readBlock(12);
    stream.seek(0, TagLib::IOStream::Beginning);
    return head.size() == 12 && head.startsWith("RIFF") && head.containsAt("WAVE", 8);
}

// Title and artist from the tags; *seconds from TagLib's audio properties when wanted.
TFound readWithTagLib(const QString& path, int* seconds) {
    TFound found;
    const std::lock_guard lock(tagLibMutex());
    const QByteArray name = QFile::encodeName(path);
    TBoundedStream stream(name.constData());
    if (!stream.isOpen()) return found;
    const bool wantLength = seconds != nullptr;
    const TagLib::AudioProperties* properties = nullptr;
    const auto takeLength = [&] {
        if (wantLength && properties) *seconds = std::max(0, properties->lengthInSeconds());
    };

    if (startsAsWave(stream)) {
        TWaveFile wave(&stream, wantLength);
        if (!wave.isValid()) return found;
        fillFromId3v2(found, wave.hasID3v2Tag() ? wave.ID3v2Tag() : nullptr);
        found.fill(decodeUnmarkedTagText(wave.infoValue("INAM")).trimmed(),
                   decodeUnmarkedTagText(wave.infoValue("IART")).trimmed());
        properties = wave.audioProperties();
        takeLength();
        return found;
    }

    const TagLib::FileRef ref(&stream, wantLength, TagLib::AudioProperties::Fast);
    TagLib::File* file = ref.file();
    if (!file || !file->isValid()) return found;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        fillFromId3v2(found, mpeg->ID3v2Tag(false));
        fillFromId3v1(found, mpeg->ID3v1Tag(false));
        fillFromApe(found, mpeg->APETag(false));
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        fillFromXiph(found, flac->xiphComment(false));
        fillFromId3v2(found, flac->ID3v2Tag(false));
        fillFromId3v1(found, flac->ID3v1Tag(false));
    } else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
        fillFromXiph(found, xiph); // Ogg Vorbis, Opus, Ogg FLAC, Speex
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        fillFromMp4(found, mp4->tag());
    } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
        fillFromGeneric(found, asf->tag()); // Title and Author of the content description
    } else {
        fillFromGeneric(found, file->tag());
    }
    properties = file->audioProperties();
    takeLength();
    return found;
}

int wholeSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    return seconds >= double(INT_MAX) ? INT_MAX : int(seconds);
}

// The name of the file without folder and extension (of the last part of a URL's path).
QString nameTitle(const QString& path) {
    const QString fileName = TDecodeStream::isUrl(path) ? QUrl(path).fileName() : QFileInfo(path).fileName();
    if (fileName.isEmpty()) return path;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

// The player's decoder for the file (as openAudioFile picks it), with a bounded open.
std::unique_ptr<TAudioFile> openForLength(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("mid") || suffix == QLatin1String("midi")) return openAudioFile(path);
    TDecodeOptions options;
    options.timeoutMs = kDecoderOpenMs;
    return TDecodeStream::open(path, nullptr, options);
}

TTagRecord readTags(const QString& path) {
    TTagRecord record;
    // Addresses are not opened: a dead server would hold the reader for its time-out. Only plain
    // files: a pipe or a device would never end.
    if (TDecodeStream::isUrl(path) || !QFileInfo(path).isFile()) return record;

    // The length the player will see; TagLib's estimate only when the decoder cannot open the file.
    bool decoderLength = false;
    if (const auto audio = openForLength(path)) {
        decoderLength = true;
        record.Seconds = wholeSeconds(audio->lengthSeconds());
    }
    // A tag whose chapters nest deeper than any real one would take TagLib's stack: no tags then.
    if (Id3ChapterDepth(LeadingId3Tag(path, kReadBudget)) > kMaxId3ChapterDepth) return record;
    const TFound found = readWithTagLib(path, decoderLength ? nullptr : &record.Seconds);
    record.Title = found.title;
    record.Artist = found.artist;
    return record;
}

} // namespace

TTagRecord ReadTags(const QString& path) {
    TTagRecord record;
    try {
        record = readTags(path);
    } catch (...) { // std::bad_alloc from an absurd size in a damaged file
        record = {};
    }
    try {
        if (record.Title.isEmpty()) record.Title = nameTitle(path);
    } catch (...) {
    }
    return record;
}

} // namespace kz
