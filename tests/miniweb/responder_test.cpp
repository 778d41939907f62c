// Content types by extension and the file abstraction under the responder.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "CQaxFile.h"
#include "CQaxHttProcess.h"
#include "MiniWebTestUtil.h"
#include "QaxMimeTable.h"

using namespace mwtest;

// Checks how a request target becomes a content type and how a web path becomes an open file. Both
// parts run tables of cases: targets go straight to the static GetConType, while paths are opened
// on files written into a temporary root. The type lookup is also run over g_QaxMimeTable itself,
// so a changed table is checked without new cases. The file part ends by reading one file through
// to its end, where each step depends on the position left by the one before.
TEST(HttpResponder, ContentTypeIsTheFirstExactlyEqualRow)
{
    struct {
        const char* target;
        const char* type;
    } cases[] = {
        {"/live.m3u8", "application/x-mpegURL"},
        {"/7.ts", "video/MP2T"},
        {"/x.ts?ChannelID=1", "text/html; charset=utf-8"}, // the query is part of the extension text
        {"/INDEX.HTM", "text/html; charset=utf-8"},        // case matters
        {"/a.htm", "text/html; charset=utf-8"},
        {"/a.rtf", "application/rtf"},                     // listed twice: the first row wins
        {"/a.arj", "application/x-arj"},
        {"/a.tar.gz", "application/x-gzip"},
        {"/style.css", "text/css"},
        {"/x.php", "wwwserver/isapi"},                     // the last row
        {"/dir.d/noext", "text/html; charset=utf-8"},
        {"/noext", "text/html; charset=utf-8"},
        {"/trailing.", "text/html; charset=utf-8"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.type, CQaxHttProcess::GetConType(c.target)) << c.target;
    EXPECT_STREQ("text/html; charset=utf-8", CQaxHttProcess::GetConType(nullptr));

    // Every row is reachable except the second row of a repeated extension.
    std::set<std::string> seen;
    // insert().second is true only the first time an extension turns up. A repeat must carry a
    // different type from the one returned, so a row copied with the same type fails here.
    for (const stQaxMimeRow& row : g_QaxMimeTable) {
        std::string target = std::string("/f.") + row.szExt;
        const char* got = CQaxHttProcess::GetConType(target.c_str());
        if (seen.insert(row.szExt).second)
            EXPECT_STREQ(row.szType, got) << row.szExt;
        else
            EXPECT_STRNE(row.szType, got) << row.szExt << " is answered by its first row";
    }
    // Counts distinct extensions: a row with a new extension changes this number, a repeated one
    // does not.
    EXPECT_EQ(77u, seen.size());
}

TEST(HttpResponder, FilesOpenByWebRules)
{
    TempRoot root;
    root.Write("a.ts", Pattern(1000));
    root.Write("sub/index.htm", "<p>sub</p>");
    root.Write("empty.bin", "");
    const std::string r = root.Path();
    // Cutting "a.ts?ChannelID=1&x=?y" at its last '?' leaves "a.ts?ChannelID=1&x=", which names no
    // file.
    struct {
        std::string path;
        bool comm; // through CQaxCommFile
        int opened;
        uint64_t length;
    } cases[] = {
        {r + "/a.ts", false, 1, 1000},
        {r + "/a.ts?ChannelID=1&x=?y", false, 0, 0}, // cut at the last '?' only
        {r + "/a.ts?ChannelID=1", false, 1, 1000},
        {r + "/sub/", true, 1, 10},                   // a directory is served by its index.htm
        {r + "/sub/?q=1", true, 1, 10},
        {r + "/sub", true, 0, 0},                     // the directory itself is not a file
        {r + "/sub/", false, 0, 0},
        {r + "/missing", true, 0, 0},
        {r + "/empty.bin", true, 1, 0},
        {"", true, 0, 0},
        {r + "/" + std::string(300, 'x'), false, 0, 0},
    };
    for (const auto& c : cases) {
        CQaxFile plain;
        CQaxCommFile comm;
        CQaxFile& f = c.comm ? (CQaxFile&)comm : plain;
        EXPECT_EQ(c.opened, f.Open(c.path.c_str())) << c.path;
        // Checked after failed opens too, where the length must be 0.
        EXPECT_EQ(c.length, f.GetLength()) << c.path;
    }

    CQaxFile f;
    EXPECT_EQ(-1, f.Read(nullptr, 10));
    EXPECT_EQ(-1, f.IsEOF());
    EXPECT_EQ(0u, f.GetLength());
    ASSERT_EQ(1, f.Open((r + "/a.ts").c_str()));
    EXPECT_EQ(1000u, f.GetLength());
    EXPECT_EQ(100u, f.SeekPosition(100));
    char buf[2000];
    // Asks for 2000 bytes from position 100 of 1000, so the short count 900 is success.
    EXPECT_EQ(900, f.Read(buf, sizeof(buf)));
    EXPECT_EQ(Pattern(1000).substr(100), std::string(buf, 900));
    EXPECT_EQ(0, f.Read(buf, sizeof(buf)));
    EXPECT_EQ(1, f.IsEOF());
    // The 7 is a marker that shows ReadHead leaves the length untouched when it returns null.
    int len = 7;
    EXPECT_EQ(nullptr, f.ReadHead(&len));
    EXPECT_EQ(7, len);
}
