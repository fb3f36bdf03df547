// Preloaded into a program under test: a context of a PulseAudio threaded main loop that is
// disconnected or let go while the loop's thread runs, by a thread that holds neither the loop's
// lock nor is that thread, makes the program abort at once with a message. libpulse itself only
// notices such a call now and then, when the two threads happen to meet, and aborts far from it.
// Each call is handed on to libpulse; the program needs no change.
#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace {

template <typename Function>
Function next(Function, const char *name)
{
    void *symbol = ::dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "pulse-lock-check: %s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}
#define PULSE_NEXT(name) next(&name, #name)

// Never destroyed: libraries call into libpulse from their own finalizers, after this one's.
struct Loops {
    std::mutex mutex;
    std::unordered_map<const pa_mainloop_api *, pa_threaded_mainloop *> ofApi;
    std::unordered_map<const pa_context *, pa_threaded_mainloop *> ofContext;
    std::unordered_set<const pa_threaded_mainloop *> running;
};
Loops &loops()
{
    static auto *const instance = new Loops;
    return *instance;
}

// The loops whose lock this thread holds (trivially destructible: read until the process ends).
struct Held {
    const pa_threaded_mainloop *loop[16];
    int depth[16];
};
thread_local Held held{};

int &depthOf(const pa_threaded_mainloop *loop)
{
    for (int i = 0; i < 16; ++i) {
        if (held.loop[i] == loop)
            return held.depth[i];
    }
    for (int i = 0; i < 16; ++i) {
        if (held.depth[i] == 0) {
            held.loop[i] = loop;
            return held.depth[i];
        }
    }
    std::fprintf(stderr, "pulse-lock-check: too many main loops locked at once\n");
    std::abort();
}

void requireLock(const char *call, const pa_context *context)
{
    pa_threaded_mainloop *loop = nullptr;
    {
        std::lock_guard lock(loops().mutex);
        const auto found = loops().ofContext.find(context);
        if (found == loops().ofContext.end() || !loops().running.contains(found->second))
            return;
        loop = found->second;
    }
    if (depthOf(loop) > 0 || PULSE_NEXT(pa_threaded_mainloop_in_thread)(loop))
        return;
    std::fprintf(stderr, "pulse-lock-check: %s while its threaded main loop runs, without the loop's lock\n", call);
    std::fflush(stderr);
    std::abort();
}

void remember(const pa_context *context, const pa_mainloop_api *api)
{
    if (!context)
        return;
    std::lock_guard lock(loops().mutex);
    const auto found = loops().ofApi.find(api);
    if (found != loops().ofApi.end())
        loops().ofContext[context] = found->second;
}

} // namespace

extern "C" {

pa_mainloop_api *pa_threaded_mainloop_get_api(pa_threaded_mainloop *m)
{
    pa_mainloop_api *api = PULSE_NEXT(pa_threaded_mainloop_get_api)(m);
    std::lock_guard lock(loops().mutex);
    loops().ofApi[api] = m;
    return api;
}

int pa_threaded_mainloop_start(pa_threaded_mainloop *m)
{
    const int result = PULSE_NEXT(pa_threaded_mainloop_start)(m);
    if (result >= 0) {
        std::lock_guard lock(loops().mutex);
        loops().running.insert(m);
    }
    return result;
}

void pa_threaded_mainloop_stop(pa_threaded_mainloop *m)
{
    PULSE_NEXT(pa_threaded_mainloop_stop)(m);
    std::lock_guard lock(loops().mutex);
    loops().running.erase(m);
}

void pa_threaded_mainloop_lock(pa_threaded_mainloop *m)
{
    PULSE_NEXT(pa_threaded_mainloop_lock)(m);
    ++depthOf(m);
}

void pa_threaded_mainloop_unlock(pa_threaded_mainloop *m)
{
    --depthOf(m);
    PULSE_NEXT(pa_threaded_mainloop_unlock)(m);
}

pa_context *pa_context_new(pa_mainloop_api *api, const char *name)
{
    pa_context *context = PULSE_NEXT(pa_context_new)(api, name);
    remember(context, api);
    return context;
}

pa_context *pa_context_new_with_proplist(pa_mainloop_api *api, const char *name, const pa_proplist *proplist)
{
    pa_context *context = PULSE_NEXT(pa_context_new_with_proplist)(api, name, proplist);
    remember(context, api);
    return context;
}

void pa_context_disconnect(pa_context *c)
{
    requireLock("pa_context_disconnect", c);
    PULSE_NEXT(pa_context_disconnect)(c);
}

void pa_context_unref(pa_context *c)
{
    requireLock("pa_context_unref", c);
    PULSE_NEXT(pa_context_unref)(c);
}

} // extern "C"
