// The command line converts covers through the picture module beside the program; these tests
// load the one built into the program folder.
#include "cli/CoverPicture.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Errors.h"
#include "support/ImageBytes.h"
#include "support/TempDir.h"

namespace {

const std::string kModule = QV_PROGRAM_DIR "/quirevale-image.so";

// Every test of this program converts with the module of the program folder.
class PictureModuleOfProgramFolder : public testing::Environment {
  public:
    void SetUp() override { qv::cli::SetPictureModulePath(kModule); }
};

[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new PictureModuleOfProgramFolder);

// Restores the program folder's module when a test named another.
struct ModuleAt {
    explicit ModuleAt(const std::string& path) { qv::cli::SetPictureModulePath(path); }
    ~ModuleAt() { qv::cli::SetPictureModulePath(kModule); }
};

}  // namespace

TEST(CoverPicture, ConvertsThroughTheModule) {
    const std::string jpeg = qv::cli::CoverJpegOf(qv::test::RedGif(), "red.gif");
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
}

TEST(CoverPicture, RefusalComesBackAsTheModulesMessage) {
    try {
        qv::cli::CoverJpegOf("a text, not a picture", "notes.png");
        FAIL() << "a text was taken for a picture";
    } catch (const qv::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The picture \"notes.png\" cannot be read: it is not a JPEG, PNG, GIF or WebP "
                  "picture, or it is damaged.");
    }
}

TEST(CoverPicture, ModuleThatCannotBeLoadedIsAClearError) {
    qv::test::TempDir dir;
    const struct {
        std::string module;
        std::string says;
    } cases[] = {
        {dir.Path("none.so"), "(it is not beside the program)"},
        {dir.Write("text.so", "not a shared object"), "text.so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        ModuleAt module(c.module);
        try {
            qv::cli::CoverJpegOf(qv::test::RedGif(), "red.gif");
            FAIL() << "converted without a module";
        } catch (const qv::Error& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Pictures cannot be converted: the picture module "
                                    "quirevale-image.so cannot be loaded (",
                                    0),
                      0u)
                << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
        }
    }
    // With the module back, a conversion works again.
    qv::cli::SetPictureModulePath(kModule);
    EXPECT_EQ(qv::cli::CoverJpegOf(qv::test::RedGif(), "red.gif").substr(0, 2), "\xFF\xD8");
}
