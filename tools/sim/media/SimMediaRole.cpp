// qiro-sim media [--dir DIR]: makes the media of the JSON service's /media/
// routes unless they exist (tests and benchmarks do it before they time
// anything) and prints "qiro-sim media: ready FOLDER".
#include <cstdio>
#include <string>

#include "SimMediaMake.h"
#include "SimRoles.h"

const char* g_SimMediaUsage = "[--dir DIR]  makes the HLS media the json role serves under /media/ (when missing)";

int SimMediaMain(int argc, char** argv)
{
    std::string dir = QIRO_SIM_MEDIA_DIR;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else {
            fprintf(stderr, "usage: qiro-sim media %s\n", g_SimMediaUsage);
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    std::string why;
    std::string root = simmedia::MakeMedia(dir, &why);
    if (root.empty()) {
        fprintf(stderr, "qiro-sim media: %s\n", why.c_str());
        return 1;
    }
    printf("qiro-sim media: ready %s\n", root.c_str());
    return 0;
}
