#pragma once
// A running local server on port 8090 of the test's private network, with
// a web root of known files, the file-factory table the engine hands in and
// the test module bound under the live module's name (loaded at start).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CQaxFile.h"
#include "CQaxMiniWeb.h"
#include "FuncTable.h"
#include "MiniWebTestUtil.h"
#include "QaxSettings.h"
#include "TestModule.h"
#include "TestPrivateNet.h"

class MiniWebServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server listens on fixed ports of every address: only inside a
        // network namespace of the test's own.
        if (!QiroPrivateLoopback())
            GTEST_SKIP() << "needs root for a private network namespace";
        QaxSettings::Set("crash_handler", "0");
        testmod::Bind();
        memset(&m_Table, 0, sizeof(m_Table));
        m_Table.aEntry[0].pfnCreate = &CQaxCommFile::GetInstance;
        strcpy(m_Table.aEntry[0].szExt, ".htm");
        m_Root.Write("file.bin", mwtest::Pattern(1000));
        m_Root.Write("index.htm", "<html>root</html>");
        m_Root.Write("sub/index.htm", "<html>sub</html>");
        m_Root.Write("b", "bee");
        m_Root.Write("empty.bin", "");
        m_Root.Write("x.ts", mwtest::Pattern(188));
        m_Root.Write("live.m3u8", "#EXTM3U\n");
        m_Root.Write("INDEX.HTM", "upper");
        m_Root.Write("a.cmt.mp4", "cmt-media");
    }
    void TearDown() override
    {
        testmod::OpenGate();
        m_Server.Destroy();
    }
    // Starts as the engine does: create, then hand in the factory table.
    int Start(int port = 8090)
    {
        int rc = m_Server.Create(port, m_Root.Path().c_str());
        m_Server.SetAlloc(&m_Table);
        return rc;
    }

    mwtest::TempRoot m_Root;
    FuncTable m_Table;
    CQaxMiniWeb m_Server;
};
