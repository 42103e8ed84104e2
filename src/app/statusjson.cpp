/*
 * Builds one compact JSON document of the show's state from the broadcaster, the main form's
 * fields, the player, the recorder, the listener counts, the silence and loudness meters and the
 * audio engine's limiter and ducker. Server, port, mount and offline are taken from the
 * broadcaster's Description while a broadcast is active, and from the form's fields otherwise.
 * Per-destination objects and loudness figures come from the two helpers.
 */
#include "app/statusjson.h"

#include "app/form1.h"
#include "broadcast/recording.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace kz {
namespace {

// Every server of the show, the main one first: how each stands, for scripts watching them all.
QJsonArray destinationsJson(const TBroadcaster& b) {
    QJsonArray list;
    for (const TDestinationStatus& s : b.destinationStatuses()) {
        QJsonObject d{{QStringLiteral("index"), s.index},
                      {QStringLiteral("name"), s.name},
                      {QStringLiteral("format"), s.format},
                      {QStringLiteral("enabled"), s.enabled},
                      {QStringLiteral("on_air"), s.state == TDestinationState::OnAir},
                      {QStringLiteral("state"), DestinationStateName(s.state)},
                      {QStringLiteral("bytes_sent"), qint64(s.bytesSent)},
                      {QStringLiteral("error"), s.error}};
        // The retry_in key is present only when retryInSeconds is zero or more. A negative count
        // leaves it out of that destination's object.
        if (s.retryInSeconds >= 0) d.insert(QStringLiteral("retry_in"), s.retryInSeconds);
        list.append(d);
    }
    return list;
}

// The program's loudness, each figure null until measured (to a tenth: the meter reads no finer).
QJsonObject loudnessJson(const TLoudnessSnapshot& s) {
    const auto figure = [](const std::optional<double>& v) {
        // Rounds to one decimal: -14.26 becomes round(-142.6)/10 = -14.3. An unset figure becomes
        // JSON null, not 0.
        return v ? QJsonValue(std::round(*v * 10.0) / 10.0) : QJsonValue(QJsonValue::Null);
    };
    return {{QStringLiteral("momentary"), figure(s.momentary)},
            {QStringLiteral("short_term"), figure(s.shortTerm)},
            {QStringLiteral("integrated"), figure(s.integrated)},
            {QStringLiteral("range"), figure(s.range)},
            {QStringLiteral("true_peak"), figure(s.truePeak)}};
}

} // namespace

QByteArray StatusJson(const TForm1& form) {
    const TMainForm& f = form.Model.Form1;
    const TBroadcaster& b = form.Broadcaster;
    const TAudioEngine& engine = form.AudioEngine();
    // While a broadcast runs, what it was started with; otherwise what the fields say.
    const bool active = b.isActive();
    const TStreamDescription& d = b.Description;
    const TPlayerStatus player = form.PlayerStatus();
    const TListenerCounts& l = form.Listeners;
    // While a retry waits: when the show went off air (empty before it was ever on), when the next
    // attempt comes and why the last one failed.
    const TShowRun& show = b.show();
    // The object exists only while Timer7 is running. Its since field is an ISO date string, or
    // empty when the show is not running.
    const QJsonValue retry =
        b.Timer7.isActive()
            ? QJsonValue(QJsonObject{{QStringLiteral("in"), b.retryInSeconds()},
                                     {QStringLiteral("since"),
                                      show.running() ? show.offAirSince().toString(Qt::ISODate) : QString()},
                                     {QStringLiteral("reason"), show.reason()}})
            : QJsonValue(QJsonValue::Null);
    // The ducking gain is a linear factor written in decibels: 0.5 gives 20·log10(0.5) ≈ -6.02,
    // shown as -6.0. The factor is clamped to at least 1e-6 first, so a zero gain gives -120.0
    // instead of minus infinity. The limiter's reduction is rounded to a tenth the same way.
    const QJsonObject status{
        {QStringLiteral("on_air"), b.isOnAir()},
        {QStringLiteral("offline"), active ? b.isOffline() : f.SpeedOfflineMode.down()},
        {QStringLiteral("server"), active ? d.Host : f.EditServer.text()},
        {QStringLiteral("port"), active ? int(d.Port) : f.SpinPort.value()},
        {QStringLiteral("mount"), active ? d.MountPoint : f.EditMount.text()},
        {QStringLiteral("title"), f.EditMetaData.text()},
        {QStringLiteral("listen_url"), f.EditCast.text()},
        {QStringLiteral("bytes_sent"), qint64(b.totalBytesSent())},
        {QStringLiteral("show_seconds"), b.showSeconds()},
        {QStringLiteral("drops"), show.drops()},
        {QStringLiteral("off_air_seconds"), show.offAirSeconds(QDateTime::currentDateTime())},
        {QStringLiteral("retry"), retry},
        {QStringLiteral("recording"), form.Recorder.isRecording()},
        {QStringLiteral("recording_file"), form.Recorder.currentFile()},
        {QStringLiteral("listeners"), QJsonObject{{QStringLiteral("current"), l.current},
                                                  {QStringLiteral("total"), l.total},
                                                  {QStringLiteral("max"), l.max},
                                                  {QStringLiteral("listed"), l.listed}}},
        {QStringLiteral("player"), QJsonObject{{QStringLiteral("track"), player.track},
                                               {QStringLiteral("artist"), player.artist},
                                               {QStringLiteral("title"), player.title},
                                               {QStringLiteral("position"), player.positionSeconds},
                                               {QStringLiteral("length"), player.lengthSeconds},
                                               {QStringLiteral("playing"), player.playing}}},
        {QStringLiteral("silence"),
         QJsonObject{{QStringLiteral("active"), form.Silence.active()},
                     {QStringLiteral("seconds"), int(form.Silence.silentSeconds())}}},
        {QStringLiteral("loudness"), loudnessJson(form.Loudness.snapshot())},
        {QStringLiteral("limiter"),
         QJsonObject{{QStringLiteral("on"), engine.Limiter.enabled()},
                     {QStringLiteral("ceiling"), engine.Limiter.ceilingDb()},
                     {QStringLiteral("reduction"), std::round(engine.Limiter.gainReductionDb() * 10) / 10}}},
        {QStringLiteral("ducking"),
         QJsonObject{{QStringLiteral("on"), engine.Ducker.enabled()},
                     {QStringLiteral("gain"),
                      std::round(20 * std::log10(std::max(1e-6f, engine.Ducker.gain())) * 10) / 10}}},
        {QStringLiteral("destinations"), destinationsJson(b)},
        {QStringLiteral("encoders"), b.runningEncoders()},
    };
    // Compact output holds no newlines, so the whole document is a single line.
    return QJsonDocument(status).toJson(QJsonDocument::Compact);
}

} // namespace kz
