/*
 * Wraps libpulse introspection requests as blocking calls that return plain values. Each public
 * function puts a Reply on its stack and hands run() a lambda that records the connection in the
 * Reply and starts the operation. A static callback fills the Reply on the mainloop thread and
 * signals when done. run() holds the lock, waits within the request time limit and turns a failure
 * into an error message. Lists are built from per-entry callbacks ended by an eol call; single
 * answers come from one callback.
 */
#include "audio/devices/pulseintrospect.h"

#include "audio/devices/pulsecontext.h"

#include <pulse/introspect.h>

#include <algorithm>
#include <functional>

namespace kz::pulse {

namespace {

// What one request's callbacks fill in; lives on the waiting caller's stack, which the callbacks
// never outlive (a request that times out is cancelled before the wait returns).
template <typename T> struct Reply {
    // Set by the request lambda before the operation starts, since every callback signals through
    // it.
    TPulseContext* context = nullptr;
    // Value-initialised, so a number starts at 0 and a list starts empty until the callbacks fill
    // it.
    T value{};
    bool failed = false;
};

// Runs one request under the connection's lock and waits for it. `request` starts the operation.
bool run(const char* what, TAudioError* error, const std::function<pa_operation*(TPulseContext&)>& request,
         const bool& failed) {
    // failed refers to the Reply's flag and is read only after the wait, once the callbacks have
    // set it.
    const auto context = TPulseContext::shared(error);
    if (!context) return false;
    TPulseContext::Lock lock(*context);
    pa_operation* operation = request(*context);
    // On false the operation has been cancelled, so the callbacks do not touch the Reply after run
    // returns.
    const bool done = context->waitForOperation(operation);
    if (done && !failed) return true;
    if (error) {
        // An operation that started but did not finish while the connection is still up means the
        // server stopped answering; otherwise the connection's own error is reported.
        const bool silent = operation && !done && context->isReady();
        error->message = QStringLiteral("%1: %2").arg(
            QString::fromLatin1(what),
            silent ? QStringLiteral("no answer from the sound server") : context->lastError());
    }
    return false;
}

// Null C strings from libpulse become a null QString.
QString text(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

QString property(pa_proplist* list, const char* key) {
    return list ? text(pa_proplist_gets(list, key)) : QString();
}

// Completion callback for the requests that only report success: move, volume and unload.
void onSuccess(pa_context*, int success, void* userdata) {
    auto* reply = static_cast<Reply<bool>*>(userdata);
    reply->failed = !success;
    reply->context->signal();
}

} // namespace

std::optional<QList<TSinkInfo>> listSinks(TAudioError* error) {
    Reply<QList<TSinkInfo>> reply;
    // A captureless lambda converts to the plain function pointer libpulse takes; its state
    // travels through userdata.
    const auto onInfo = [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* r = static_cast<Reply<QList<TSinkInfo>>*>(userdata);
        if (eol < 0) r->failed = true;
        if (eol == 0 && info) {
            const QString name = text(info->name);
            const QString description = text(info->description);
            // An empty description falls back to the sink's name.
            r->value.append({info->index, name, description.isEmpty() ? name : description,
                             text(info->monitor_source_name), info->owner_module});
        }
        if (eol != 0) r->context->signal();
    };
    const bool ok = run(
        "cannot list the outputs", error,
        [&](TPulseContext& c) {
            reply.context = &c;
            return pa_context_get_sink_info_list(c.context(), onInfo, &reply);
        },
        reply.failed);
    if (!ok) return std::nullopt;
    return reply.value;
}

std::optional<QString> defaultSinkName(TAudioError* error) {
    Reply<QString> reply;
    const auto onInfo = [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* r = static_cast<Reply<QString>*>(userdata);
        // The server-info callback is called once, with no eol, so it signals unconditionally.
        if (info) r->value = text(info->default_sink_name);
        r->context->signal();
    };
    const bool ok = run(
        "cannot ask for the default output", error,
        [&](TPulseContext& c) {
            reply.context = &c;
            return pa_context_get_server_info(c.context(), onInfo, &reply);
        },
        reply.failed);
    if (!ok) return std::nullopt;
    return reply.value;
}

std::optional<QList<TSinkInputInfo>> listSinkInputs(TAudioError* error) {
    Reply<QList<TSinkInputInfo>> reply;
    const auto onInfo = [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
        auto* r = static_cast<Reply<QList<TSinkInputInfo>>*>(userdata);
        if (eol < 0) r->failed = true;
        // A missing or non-numeric process id reads as 0 through toLongLong; hasClient is false
        // when the stream has no client index.
        if (eol == 0 && info)
            r->value.append(
                {info->index, info->sink, property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY),
                 property(info->proplist, PA_PROP_APPLICATION_NAME),
                 property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID).toLongLong(), info->owner_module,
                 property(info->proplist, PA_PROP_MEDIA_NAME), info->client != PA_INVALID_INDEX});
        if (eol != 0) r->context->signal();
    };
    const bool ok = run(
        "cannot list the playing streams", error,
        [&](TPulseContext& c) {
            reply.context = &c;
            return pa_context_get_sink_input_info_list(c.context(), onInfo, &reply);
        },
        reply.failed);
    if (!ok) return std::nullopt;
    return reply.value;
}

bool moveSinkInput(uint32_t sinkInput, uint32_t sink, TAudioError* error) {
    Reply<bool> reply;
    return run(
        "cannot move a playing stream", error,
        [&](TPulseContext& c) {
            reply.context = &c;
            return pa_context_move_sink_input_by_index(c.context(), sinkInput, sink, onSuccess, &reply);
        },
        reply.failed);
}

bool setSinkInputVolume(uint32_t sinkInput, double volume, TAudioError* error) {
    Reply<bool> reply;
    pa_cvolume levels;
    // The volume is clamped to 0..1 (1.5 becomes 1.0) and converted to the server's software
    // scale, where 1.0 maps to PA_VOLUME_NORM; levels holds one channel.
    pa_cvolume_set(&levels, 1, pa_sw_volume_from_linear(std::clamp(volume, 0.0, 1.0)));
    return run(
        "cannot set a playing stream's volume", error,
        [&](TPulseContext& c) {
            reply.context = &c;
            return pa_context_set_sink_input_volume(c.context(), sinkInput, &levels, onSuccess, &reply);
        },
        reply.failed);
}

std::optional<uint32_t> loadModule(const QString& name, const QString& arguments, TAudioError* error) {
    Reply<uint32_t> reply;
    // These UTF-8 copies stay alive until run returns, which covers the request that reads them.
    const QByteArray moduleName = name.toUtf8();
    const QByteArray moduleArguments = arguments.toUtf8();
    const auto onIndex = [](pa_context*, uint32_t index, void* userdata) {
        auto* r = static_cast<Reply<uint32_t>*>(userdata);
        r->value = index;
        // A PA_INVALID_INDEX answer is taken as a failed load.
        r->failed = index == PA_INVALID_INDEX;
        r->context->signal();
    };
    const bool ok = run(
        "cannot load a sound-server module", error,
        [&](TPulseContext& c) {
            reply.context = &c;
            return pa_context_load_module(c.context(), moduleName.constData(), moduleArguments.constData(),
                                          onIndex, &reply);
        },
        reply.failed);
    if (!ok) return std::nullopt;
    return reply.value;
}

bool unloadModule(uint32_t module, TAudioError* error) {
    Reply<bool> reply;
    return run(
        "cannot unload a sound-server module", error,
        [&](TPulseContext& c) {
            reply.context = &c;
            return pa_context_unload_module(c.context(), module, onSuccess, &reply);
        },
        reply.failed);
}

std::optional<QList<TModuleInfo>> listModules(TAudioError* error) {
    Reply<QList<TModuleInfo>> reply;
    const auto onInfo = [](pa_context*, const pa_module_info* info, int eol, void* userdata) {
        auto* r = static_cast<Reply<QList<TModuleInfo>>*>(userdata);
        if (eol < 0) r->failed = true;
        if (eol == 0 && info) r->value.append({info->index, text(info->name), text(info->argument)});
        if (eol != 0) r->context->signal();
    };
    const bool ok = run(
        "cannot list the sound-server modules", error,
        [&](TPulseContext& c) {
            reply.context = &c;
            return pa_context_get_module_info_list(c.context(), onInfo, &reply);
        },
        reply.failed);
    if (!ok) return std::nullopt;
    return reply.value;
}

} // namespace kz::pulse
