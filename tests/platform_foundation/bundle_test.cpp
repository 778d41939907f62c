// Bundle resources: string tables with the platform's syntax, images that
// prefer their double-resolution file on a scale-2 screen, info values.
#include <gtest/gtest.h>

#include "TempRoot.h"
#include "foundation/Bundle.h"

using fnd::Bundle;

// Checks lookups of strings, images and info values in a bundle directory that each test writes
// under its own temporary root. The queries go through Bundle::main(), so the root has to exist
// first. The string and info tests also call reload between writing their files and the first
// lookup.
TEST(Bundle, StringTablesFallBackToTheKey)
{
    TempRoot root;
    // Escapes pass two layers: C++ strips one, the table parser the other. The file holds \U4e2d,
    // which must come out as 中.
    root.write("Bundle/zh-CN.strings", "/* the alert title */\n\"prompt\" = \"提示\";\n"
                                       "// buttons\n\"ok\" = \"确定\";\n"
                                       "\"order_message\" = \"%@ 将在 %@ 播出\";\n"
                                       "\"escapes\" = \"a\\\"b\\\\c\\nd\\U4e2d\";\n"
                                       "bare_key = bare_value;\n");
    // The second entry never closes its quote. It is dropped, yet "prompt" before it must survive.
    root.write("Bundle/English.strings", "\"prompt\" = \"Prompt\";\n\"broken\" = \"no end");
    Bundle& b = Bundle::main();
    b.reload();
    struct Case {
        const char* table;
        const char* key;
        const char* value;
        const char* want;
    };
    const Case cases[] = {
        {"zh-CN", "prompt", "", "提示"},
        {"zh-CN", "ok", "", "确定"},
        {"zh-CN", "order_message", "", "%@ 将在 %@ 播出"},
        {"zh-CN", "escapes", "", "a\"b\\c\nd中"},
        {"zh-CN", "bare_key", "", "bare_value"},
        {"zh-CN", "missing_key", "", "missing_key"},
        {"zh-CN", "missing_key", "fallback", "fallback"},
        {"English", "prompt", "", "Prompt"},
        {"English", "broken", "", "broken"},
        {"NoSuchTable", "prompt", "", "prompt"},
    };
    // A miss gives the caller's value, or the key if that value is empty. An unknown table acts
    // like a missing key.
    for (const Case& c : cases)
        EXPECT_EQ(b.localizedString(c.key, c.value, c.table), c.want) << c.table << "/" << c.key;
}

TEST(Bundle, ImagesPreferTheirDoubleFileOnlyAtScaleTwo)
{
    TempRoot root;
    root.write("Bundle/a/b.png", "plain");
    root.write("Bundle/a/b@2x.png", "double");
    root.write("Bundle/only.png", "plain");
    struct Case {
        const char* name;
        double scale;
        const char* file; // relative to the bundle; "" for none
        double imageScale;
    };
    const Case cases[] = {
        {"a/b.png", 2.0, "a/b@2x.png", 2.0}, {"a/b.png", 1.0, "a/b.png", 1.0}, {"a/b.png", 3.0, "a/b.png", 1.0},
        {"only.png", 2.0, "only.png", 1.0},   {"none.png", 2.0, "", 0},
    };
    // The double file is taken at scale 2.0 but not at 3.0, which gets the plain one.
    for (const Case& c : cases) {
        auto img = Bundle::main().image(c.name, c.scale);
        if (!*c.file) {
            EXPECT_FALSE(img) << c.name;
            // Skips the checks below, which would dereference a null image.
            continue;
        }
        ASSERT_TRUE(img) << c.name;
        EXPECT_EQ(img->path, root.path() + "/Bundle/" + c.file) << c.name << " at " << c.scale;
        // This is the scale of the file found, not the one asked for: only.png requested at 2.0
        // reports 1.0.
        EXPECT_EQ(img->scale, c.imageScale);
    }
}

TEST(Bundle, InfoValuesComeFromInfoJson)
{
    TempRoot root;
    root.write("Bundle/Info.json", R"({"CFBundleVersion": "2.3.1", "versionCode": "231"})");
    Bundle& b = Bundle::main();
    b.reload();
    EXPECT_EQ(b.info("CFBundleVersion").asText(), "2.3.1");
    // The JSON holds the text "231", so asInt has to convert it.
    EXPECT_EQ(b.info("versionCode").asInt(), 231);
    EXPECT_TRUE(b.info("missing").isNull());
    EXPECT_EQ(b.pathFor("Info.json"), root.path() + "/Bundle/Info.json");
    // A name with no file gives an empty path, not the path it would have had.
    EXPECT_EQ(b.pathFor("nothing"), "");
}
