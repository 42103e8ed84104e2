// The other destinations in setting.ini: what is filled in comes back after a restart, a slot never
// filled (or emptied) leaves no section, and the names lists and messages use.
#include "core/dialogs.h"
#include "core/ini.h"
#include "settings/controlmodel.h"
#include "settings/destinationsettings.h"
#include "settings/messages.h"
#include "settings/settingsfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kz;

namespace {

// Every field is set, and the password holds '=', ';' and '#', characters that ini syntax treats
// specially, so the round trip also shows that they survive.
TDestinationSetting filled() {
    TDestinationSetting d;
    d.Enabled = true;
    d.Server = QStringLiteral("backup.example.org");
    d.Port = 8443;
    d.Password = QStringLiteral("p=w;#1");
    d.Mountpoint = QStringLiteral("/live.ogg");
    d.Tls = true;
    d.TlsFingerprint = QStringLiteral("ab:cd");
    d.Format = QStringLiteral("ogg");
    d.Bitrate = QStringLiteral("96");
    d.TitleDelay = 7;
    return d;
}

// Slot indexes start at 0 and sections are named from 1, so Destinations[0] is written as
// Destination1.
TEST(DestinationSettings, WhatIsFilledInComesBackAndEmptySlotsLeaveNoSection) {
    QTemporaryDir dir;
    QFile(dir.filePath(QStringLiteral("Empty.ini"))).open(QIODevice::WriteOnly);
    {
        // The first model and store live only in this block, so the second load below starts from
        // nothing but the file, as after a restart.
        TControlModel model;
        TMessages messages;
        TScriptedDialogs dialogs;
        TSettingsStore store(model, messages, dialogs, dir.path());
        store.LoadSettings();
        model.Destinations[0] = filled();
        // Only the server and ShoutCast are set here, yet the slot still gets a section, so a
        // partly filled slot counts as filled.
        model.Destinations[4].Server = QStringLiteral("2001:db8::7");
        model.Destinations[4].ShoutCast = true;
        model.TitleDelaySeconds = 3;
        store.SaveSettings();
    }
    // Section 2 was never filled, so it must be absent, while 1 and 5 are written.
    const TIniFile file = TIniFile::load(dir.filePath(QStringLiteral("setting.ini")));
    EXPECT_TRUE(file.sectionExists(QStringLiteral("Destination1")));
    EXPECT_FALSE(file.sectionExists(QStringLiteral("Destination2")));
    EXPECT_TRUE(file.sectionExists(QStringLiteral("Destination5")));

    TControlModel model;
    TMessages messages;
    TScriptedDialogs dialogs;
    TSettingsStore store(model, messages, dialogs, dir.path());
    store.LoadSettings();
    // The comparison covers the whole struct, so a field that is written but not read back, such
    // as Tls or TitleDelay, fails here.
    EXPECT_EQ(model.Destinations[0], filled());
    EXPECT_EQ(model.Destinations[4].Server, QStringLiteral("2001:db8::7"));
    // A slot that has no section reads back as blank.
    EXPECT_TRUE(model.Destinations[1].isBlank());
    EXPECT_EQ(model.TitleDelaySeconds, 3);

    // Emptied: its section goes with the next save.
    model.Destinations[0] = {};
    // Saving again rewrites the file, so the section of a slot that has become blank is dropped
    // and not left over from the earlier save.
    store.SaveSettings();
    EXPECT_FALSE(TIniFile::load(dir.filePath(QStringLiteral("setting.ini")))
                     .sectionExists(QStringLiteral("Destination1")));
}

// Format is trimmed and lowercased (" AAC " becomes "aac"), a delay of 99 is clamped to
// kMaxTitleDelaySeconds and -4 to 0, a port of 70000 is kept as typed, and a missing Enabled means
// false.
TEST(DestinationSettings, HandEditedValuesAreTakenAsTheDjMeantThem) {
    const TIniFile file =
        TIniFile::fromBytes("[Destination2]\r\nServer=a\r\nFormat= AAC \r\nTitleDelay=99\r\n"
                            "Port=70000\r\n[Destination3]\r\nTitleDelay=-4\r\n");
    // Index 1 reads the section Destination2.
    const TDestinationSetting two = ReadDestination(file, 1);
    EXPECT_EQ(two.Format, QStringLiteral("aac"));
    EXPECT_EQ(two.TitleDelay, kMaxTitleDelaySeconds);
    EXPECT_EQ(two.Port, 70000) << "kept as typed: the start names the fault";
    EXPECT_FALSE(two.Enabled);
    EXPECT_EQ(ReadDestination(file, 2).TitleDelay, 0);
    // Index 0 asks for Destination1, which the text lacks, so the result is blank.
    EXPECT_TRUE(ReadDestination(file, 0).isBlank());
}

// A name is host:port/mount. The host is trimmed and an IPv6 host is bracketed. A ShoutCast
// destination drops its mount, whatever it holds.
TEST(DestinationSettings, NamesAreHostPortAndMount) {
    struct Case {
        const char* server;
        int port;
        bool shoutcast;
        const char* mount;
        const char* name;
    } const cases[] = {
        {"radio.example.org", 8000, false, "/live", "radio.example.org:8000/live"},
        {" 2001:db8::1 ", 8000, false, "/live", "[2001:db8::1]:8000/live"},
        {"sc.example.org", 8010, true, "/ignored", "sc.example.org:8010"},
    };
    for (const Case& c : cases) {
        TDestinationSetting d;
        d.Server = QString::fromUtf8(c.server);
        d.Port = c.port;
        d.ShoutCast = c.shoutcast;
        d.Mountpoint = QString::fromUtf8(c.mount);
        EXPECT_EQ(d.name().toStdString(), c.name);
    }
}

} // namespace
