#pragma once

#include <QString>

#include <functional>

// FFmpeg's own messages. By default libavformat writes to standard error, past the
// program's prefix; once routed, each line goes to the sink instead, from whatever thread
// logged it: its errors, and its warnings too when asked.
namespace AvLog {

void route(std::function<void(const QString &line)> sink, bool warnings);

} // namespace AvLog
