#pragma once
// qiro-sim stands in for every service the client needs and that does not
// exist here. Each role is one entry point; "qiro-sim ROLE [args]" runs it.
// A role that needs its own engine instance (the engine keeps process-wide
// state) runs in a process of its own.

struct stSimRole {
    const char* pName;
    const char* pUsage; // one line: arguments and what the role does
    int (*pMain)(int argc, char** argv); // argv[0] is the role name
};

// The application's JSON service (HTTP on 127.0.0.1).
int SimJsonMain(int argc, char** argv);
extern const char* g_SimJsonUsage;

// The live side: command server (tracker), middleman, block sources, peers.
int SimLiveMain(int argc, char** argv);
extern const char* g_SimLiveUsage;

// Makes the media the JSON service serves under /media/ (when missing).
int SimMediaMain(int argc, char** argv);
extern const char* g_SimMediaUsage;
