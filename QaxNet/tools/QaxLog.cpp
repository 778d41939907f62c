#include "QaxLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/time.h>

static const int kLogBuf = 1000;

// Formats into a zeroed buffer of kLogBuf bytes; longer text is cut at 999.
static void FormatText(char* text, const char* fmt, va_list ap)
{
    memset(text, 0, kLogBuf);
    vsnprintf(text, kLogBuf, fmt, ap);
}

void QaxLogPrefix(char* out, long seconds, long microseconds)
{
    snprintf(out, 32, "%.2ld:%.2ld:%.2ld:%.3d# ", (seconds / 3600) % 24, (seconds % 3600) / 60,
             seconds % 60, (int)(microseconds / 1000));
}

void LogPrint(const char* fmt, ...)
{
    char text[kLogBuf];
    va_list ap;
    va_start(ap, fmt);
    FormatText(text, fmt, ap);
    va_end(ap);

    timeval tv;
    gettimeofday(&tv, nullptr);
    char prefix[32];
    QaxLogPrefix(prefix, (long)tv.tv_sec, (long)tv.tv_usec);
    // One call per line so that lines from several threads do not interleave.
    fprintf(stdout, "%s%s", prefix, text);
    fflush(stdout);
}

void qPrint(const char* fmt, ...)
{
    char text[kLogBuf];
    va_list ap;
    va_start(ap, fmt);
    FormatText(text, fmt, ap);
    va_end(ap);
    fprintf(stdout, "%s", text);
    fflush(stdout);
}

void DispInfo(int, int, const char*, ...) {}
