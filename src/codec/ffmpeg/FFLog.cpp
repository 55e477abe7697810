/*
 * Formats an FFmpeg log call into one bounded line and traces it behind the name of its level.
 */
#include "ffmpeg/FFLog.h"

#include "DebugLog.h"

extern "C" {
#include <libavutil/log.h>
}

const char* FFLogLevelName(int level) {
    switch (level) {
    case AV_LOG_PANIC:
        return "AV_LOG_PANIC";
    case AV_LOG_FATAL:
        return "AV_LOG_FATAL";
    case AV_LOG_ERROR:
        return "AV_LOG_ERROR";
    case AV_LOG_WARNING:
        return "AV_LOG_WARNING";
    case AV_LOG_INFO:
        return "AV_LOG_INFO";
    case AV_LOG_VERBOSE:
        return "AV_LOG_VERBOSE";
    case AV_LOG_DEBUG:
        return "AV_LOG_DEBUG";
    default:
        return "AV_LOG_UNKNOWN";
    }
}

void FFLogCallback(void* context, int level, const char* format, va_list args) {
    char message[512];
    // Zero on entry keeps libavutil from putting its own context prefix before the text.
    int printPrefix = 0;
    // A longer message is cut to 511 characters and a terminating zero.
    if (av_log_format_line2(context, level, format, args, message, sizeof message, &printPrefix) < 0) {
        return;
    }
    DEBUG_TRACE("FFMpeg - %s: %s \n", FFLogLevelName(level), message);
}
