#pragma once

#include <cstdarg>

// Name of an FFmpeg log level ("AV_LOG_ERROR" ...), "AV_LOG_UNKNOWN" for others.
const char* FFLogLevelName(int level);

// An av_log_set_callback callback that sends FFmpeg's messages to the engine's
// trace output. Not installed by default: FFmpeg's own output is left alone.
void FFLogCallback(void* context, int level, const char* format, va_list args);
