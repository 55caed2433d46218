/*
 * Routes FFmpeg's log to one sink function: an atomic level chooses what passes, and a mutex
 * guards the sink, because FFmpeg may log from any thread. Each line is formatted, trimmed and
 * passed through printable() before the sink gets it.
 */
#include "avlog.h"

#include "displaytext.h"

#include <atomic>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace {

std::mutex sinkLock;
std::function<void(const QString &)> &sink()
{
    static std::function<void(const QString &)> s;
    return s;
}

std::atomic<int> shown{AV_LOG_ERROR};

void callback(void *object, int level, const char *format, va_list args)
{
    // FFmpeg's more severe levels have lower numbers, so anything above the threshold is dropped
    // before the lock is taken.
    if (level > shown.load())
        return;
    // A message may come in pieces; FFmpeg keeps the prefix state across calls.
    static int printPrefix = 1;
    char line[1024];
    // The lock also covers the formatting, so the static printPrefix is changed by only one thread
    // at a time.
    std::lock_guard lock(sinkLock);
    av_log_format_line2(object, level, format, args, line, sizeof line, &printPrefix);
    const QString text = QString::fromUtf8(line).trimmed();
    if (!text.isEmpty() && sink())
        sink()(printable(text));
}

} // namespace

void AvLog::route(std::function<void(const QString &line)> to, bool warnings)
{
    shown = warnings ? AV_LOG_WARNING : AV_LOG_ERROR;
    {
        std::lock_guard lock(sinkLock);
        sink() = std::move(to);
    }
    // The callback is installed after the sink is set; calling route again replaces the sink and
    // the level.
    av_log_set_callback(callback);
}
