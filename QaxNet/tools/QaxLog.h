#pragma once
// Console output of the engine. Texts are cut at 999 characters.

void LogPrint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void qPrint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void DispInfo(int a, int b, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Builds the "hh:mm:ss:mmm# " prefix for a wall-clock time (UTC) into out,
// which must hold at least 32 bytes. Shared by LogPrint and its tests.
void QaxLogPrefix(char* out, long seconds, long microseconds);
