#pragma once
// Process-wide paths of the local server. The exported start-up functions
// fill the three path buffers (260 bytes each, or none); the server copies
// its web root into the 1024-byte server path when it starts. The static-file
// responder and the module calls read them.

// Work path (handed to every module call), application path, temporary
// path (where "lanuser.xml" is looked for when the web root lacks it).
extern char* g_WorkPath;
extern char* g_AppPath;
extern char* g_TmpPath;

enum { QAX_SERVER_PATH_SIZE = 1024 };

// The running server's web root; every static request path is appended to it.
extern char g_szQaxServerPath[QAX_SERVER_PATH_SIZE];
