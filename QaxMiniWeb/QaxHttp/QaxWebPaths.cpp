/*
 * Storage for the process-wide paths; the three pointers start as none.
 */
#include "QaxWebPaths.h"

char* g_WorkPath = nullptr;
char* g_AppPath = nullptr;
char* g_TmpPath = nullptr;

char g_szQaxServerPath[QAX_SERVER_PATH_SIZE] = {0};
