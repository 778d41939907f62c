// The settings file: the documented file matches the compiled defaults, and
// bad files or arguments are refused with a clear message.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "QaxSettings.h"

namespace {

// Creates a uniquely named file holding the text and returns its path; the caller removes the
// file. The path must be a writable array because mkstemp replaces the X characters in place.
// fdopen takes over the descriptor, so fclose closes both.
std::string TempFile(const std::string& text)
{
    char path[] = "/tmp/qiro_settings_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    fputs(text.c_str(), f);
    fclose(f);
    return path;
}

} // namespace

// Compares the file and the compiled table in both directions: the counts must be equal and each
// table key must be in the file, so an extra key on either side fails.
TEST(Settings, DocumentedFileListsEveryDefault)
{
    // Read the documented file as plain "key = value" lines.
    std::ifstream in(std::string(QIRO_SOURCE_DIR) + "/qiro.settings");
    ASSERT_TRUE(in);
    std::map<std::string, std::string> file;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // The separator is exactly " = ", three characters, so the value starts at eq + 3. For "a
        // = b", eq is 1 and the value starts at index 4.
        size_t eq = line.find(" = ");
        ASSERT_NE(eq, std::string::npos) << line;
        file[line.substr(0, eq)] = line.substr(eq + 3);
    }
    int n = 0;
    const stQaxSettingDef* table = QaxSettings::Table(&n);
    ASSERT_EQ((size_t)n, file.size());
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(file.count(table[i].pKey)) << table[i].pKey << " missing from qiro.settings";
        EXPECT_EQ(file[table[i].pKey], table[i].pDefault) << table[i].pKey;
    }
    // The documented file loads as it stands.
    QaxSettings::Reset();
    std::string err;
    EXPECT_EQ(QaxSettings::Load((std::string(QIRO_SOURCE_DIR) + "/qiro.settings").c_str(), &err), 0) << err;
}

TEST(Settings, LoadSetAndReset)
{
    QaxSettings::Reset();
    // One input covers a comment, an empty line, spaces around key and value, a trailing comment,
    // and a line with no spaces around the equals sign.
    std::string path = TempFile("# comment\n\n tracker_host =  10.0.0.7  # trailing\ntracker_port=9002\n");
    EXPECT_EQ(QaxSettings::Load(path.c_str()), 0);
    EXPECT_EQ(QaxSettings::Get("tracker_host"), "10.0.0.7");
    EXPECT_EQ(QaxSettings::GetInt("tracker_port"), 9002);
    EXPECT_EQ(QaxSettings::SetArg("tracker_port=8003"), 0);
    EXPECT_EQ(QaxSettings::GetInt("tracker_port"), 8003);
    QaxSettings::Reset();
    EXPECT_EQ(QaxSettings::Get("tracker_host"), "127.0.0.2");
    EXPECT_EQ(QaxSettings::Get("no_such_key"), "");
    remove(path.c_str());
}

TEST(Settings, BadInputIsRefusedWithItsLine)
{
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"tracker_host = a\nno_such_key = 1\n", ":2: unknown setting \"no_such_key\""},
        {"just words\n", ":1: not a \"key = value\" line"},
    };
    for (auto& c : cases) {
        std::string path = TempFile(c.text), err;
        // Refused content gives -2, while a file that cannot be opened gives -1 below. The error
        // is matched as a substring, so text before the line number is not compared.
        EXPECT_EQ(QaxSettings::Load(path.c_str(), &err), -2) << c.text;
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
        remove(path.c_str());
    }
    std::string err;
    EXPECT_EQ(QaxSettings::Load("/nonexistent/qiro.settings", &err), -1);
    EXPECT_EQ(QaxSettings::SetArg("tracker_port"), -1);
    EXPECT_EQ(QaxSettings::SetArg("bogus=1"), -1);
    EXPECT_EQ(QaxSettings::Set("", "1"), -1);
}

TEST(Settings, TakeArgsRemovesOnlyItsOwn)
{
    QaxSettings::Reset();
    char a0[] = "prog", a1[] = "--set", a2[] = "tracker_port=7000", a3[] = "--channel", a4[] = "cctv1";
    char* argv[] = {a0, a1, a2, a3, a4, nullptr};
    int argc = 5;
    std::string err;
    ASSERT_EQ(QaxSettings::TakeArgs(&argc, argv, &err), 0) << err;
    // Five arguments less the pair "--set" and its value leave three, and the later ones move down
    // to indexes 1 and 2.
    ASSERT_EQ(argc, 3);
    EXPECT_STREQ(argv[1], "--channel");
    EXPECT_STREQ(argv[2], "cctv1");
    EXPECT_EQ(QaxSettings::GetInt("tracker_port"), 7000);

    char b1[] = "--settings";
    char* argv2[] = {a0, b1, nullptr};
    argc = 2;
    EXPECT_EQ(QaxSettings::TakeArgs(&argc, argv2, &err), -1);
    EXPECT_NE(err.find("needs a value"), std::string::npos);
    // Settings are static and outlive the test, so the changed port must not reach the next one.
    QaxSettings::Reset();
}
