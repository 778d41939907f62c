#pragma once
// The process-wide crash report: on SIGSEGV or SIGABRT a short stack trace
// goes to standard error and the process ends with status 1. The setting
// "crash_handler" (1 by default) decides whether the server installs it;
// tests turn it off so the sanitizers keep their own handlers.

void PellucorSegvHandler(int sig);

// Installs the handler for SIGSEGV and SIGABRT when the setting allows it.
// Answers 1 installed, 0 left alone.
int QaxInstallCrashHandler();
