// Fuzz target for the ini reader: parses the input, reads and changes it, and checks that what it
// writes reads back to the same bytes. Built with -fsanitize=fuzzer and -DKZ_LIBFUZZER it is a
// libFuzzer target; without, it is a program that runs every file named on its command line.
#include "core/ini.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "ini_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    kz::TIniFile ini = kz::TIniFile::fromBytes(bytes, &error);
    if (!error.isEmpty()) {
        check(ini.sections().isEmpty() && ini.toBytes().isEmpty(), "refused input is not empty");
        return 0;
    }

    for (const QString& section : ini.sections()) {
        check(ini.sectionExists(section), "listed section not found");
        ini.sectionLines(section);
        for (const QString& key : ini.keys(section)) {
            check(ini.valueExists(section, key), "listed key not found");
            ini.readInteger(section, key, 0);
            ini.readBool(section, key, false);
        }
    }

    const QByteArray written = ini.toBytes();
    if (written.size() <= kz::TIniFile::kMaxFileBytes)
        check(kz::TIniFile::fromBytes(written).toBytes() == written, "written text does not read back");

    // Change a key the input may or may not hold, then drop a section.
    ini.writeString(QStringLiteral("Server"), QStringLiteral("Port"), QStringLiteral("8000"));
    check(ini.readInteger(QStringLiteral("server"), QStringLiteral("port"), -1) == 8000, "write not read");
    const kz::TIniFile reread = kz::TIniFile::fromBytes(ini.toBytes(), &error);
    if (error.isEmpty()) // the added lines may have pushed it past the bounds
        check(reread.readInteger(QStringLiteral("Server"), QStringLiteral("Port"), -1) == 8000,
              "write not saved");
    if (!ini.sections().isEmpty()) {
        const QString first = ini.sections().front();
        ini.eraseSection(first);
        check(!ini.sectionExists(first), "erased section still there");
    }
    return 0;
}

#include "corpusrunner.h"
