#pragma once
// The engine's exported functions, with plain symbol names, as the
// application calls them. Every function may be called from any thread.
#ifdef __cplusplus
extern "C" {
#endif

// Sets the work, application and temporary paths (each may be none; a path
// that is not given keeps the one set before, except the work path, which
// becomes empty). The server's web root is the work path + "WWWROOT".
void SetMiniWebWorkPath(const char* workPath, const char* appPath, const char* tmpPath);
// Starts the UDP stack on the given local IPv4 address and the local HTTP
// server with the live module. 0 started; -1 another start or stop is under
// way; 1-5 the UDP stack failed; -1999, -1001, -1002 the server failed.
int MiniWebStart(const char* localAddr);
// 1 while the engine runs, else 0.
int GetMiniWebRunState(void);
// The local server's port; 8090 before any start.
int GetMiniWebPort(void);
// Stops the server, unloads the live module and brings the UDP stack down.
void MiniWebStop(void);
// A text command ("GetBufferState:ClientID=..&ChannelID=..", "GetWebPort:",
// "StopChannel:..."); its integer answer. 300: not started; 801: starting;
// 301: longer than 2047 bytes.
int GetP2PState(const char* command, int length);

#ifdef __cplusplus
}
#endif
