// The uploader as a second line behind the control: a record naming a place
// through "." or "..", a folder's links and odd names, and files swapped for
// links after the pick. Nothing outside what was handed over is ever sent.

#include "tests/support/special_paths.h"
#include "tests/uploader/transfer_fixture.h"

namespace quenvara::uploader {
namespace {

namespace fs = std::filesystem;
using testing_transfer::readAll;
using testing_transfer::TransferTest;

class SourceChecksTest : public TransferTest {
  protected:
    bool anythingStoredFrom(const std::string& content) {
        for (const auto& s : service_->stored()) {
            if (readAll(s.path) == content) {
                return true;
            }
        }
        return false;
    }

    void SetUp() override {
        TransferTest::SetUp();
        secret_ = h.dir.write("secret/id_key", kSecret);
    }

    static constexpr std::string_view kSecret = "-----BEGIN PRIVATE KEY-----";
    fs::path secret_;
};

TEST_F(SourceChecksTest, ARecordThatNamesAPlaceThroughDotsIsARefusedRowNeverSent) {
    startService();
    const auto a = file("a.bin", 10);
    const std::string files = (h.dir / "files").string();
    struct Case {
        std::string parent, name;
        bool folder;
    };
    const Case cases[] = {
        {files + "/..\\secret/", "id_key", false},
        {files + "/./", "a.bin", false},
        {files + "\\..\\", "secret", true},
        {"files/", "a.bin", false},
    };
    for (const auto& c : cases) {
        auto r = tools::buildUploadJob(a, {});
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->setParentFolder(c.parent));
        ASSERT_TRUE(r->setItemName(c.name));
        ASSERT_TRUE(r->setFolderName(c.name));
        r->setItemKind(c.folder ? ItemKind::Folder : ItemKind::SingleFile);
        ASSERT_TRUE(h.window.onCopyData(handover::makeUploadJobMessage(*r)));
    }
    ASSERT_EQ(h.window.list().rowCount(), 4);

    h.window.onCommand(control::kStartStop);
    h.waitForEngine();
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(rowState(r), "오류") << r;
        EXPECT_TRUE(rowStatus(r).find("'.'") != std::string::npos ||
                    rowStatus(r).find("절대 경로") != std::string::npos)
            << rowStatus(r);
    }
    EXPECT_EQ(service_->conversations(1001), 0);
    EXPECT_TRUE(service_->stored().empty());
}

TEST_F(SourceChecksTest, AFoldersLinksAndNamesTheRecordsCannotCarryAreListedAsRefusedRows) {
    startService();
    const auto a = file("album/a.bin", 1000, 1);
    if (!quenvara::testing::makeLink(a, h.dir / "files" / "album" / "in-link")) {
        GTEST_SKIP() << "no symbolic links here";
    }
    fs::create_symlink(secret_, h.dir / "files" / "album" / "out-link");
    fs::create_directory_symlink(secret_.parent_path(), h.dir / "files" / "album" / "out-dir");
    file("album/back\\slash.bin", 20, 2);
    file("album/emoji-\xF0\x9F\x98\x80.bin", 30, 3);
    handOverFolder(h.dir / "files" / "album");
    runToEnd();
    EXPECT_EQ(rowNamed("a.bin").first, "완료");
    EXPECT_EQ(rowNamed("in-link").first, "완료");
    for (const auto* name : {"out-link", "back\\slash.bin", "emoji-\xF0\x9F\x98\x80.bin"}) {
        EXPECT_EQ(rowNamed(name).first, "오류") << name;
        EXPECT_FALSE(rowNamed(name).second.empty()) << name;
    }
    EXPECT_NE(rowNamed("out-link").second.find("링크"), std::string::npos);
    EXPECT_NE(rowNamed("emoji-\xF0\x9F\x98\x80.bin").second.find("CP949"), std::string::npos);
    EXPECT_EQ(rowNamed("id_key").first, "<no row>");
    EXPECT_FALSE(anythingStoredFrom(std::string(kSecret)));
    // The group is the files that can be sent, on one conversation.
    EXPECT_EQ(service_->stored().size(), 2u);
    EXPECT_EQ(service_->conversations(518), 1);
}

TEST_F(SourceChecksTest, FilesSwappedForLinksAfterThePickAreNotSent) {
    startService();
    file("album/a.bin", 100, 1);
    file("album/b.bin", 200, 2);
    file("other/c.bin", 300, 3);
    handOverFolder(h.dir / "files" / "album");
    handOverFolder(h.dir / "files" / "other");
    ASSERT_EQ(h.window.list().rowCount(), 3);
    // After the expansion: a file becomes a link to a private file, and a
    // whole folder becomes a link to the private folder.
    fs::remove(h.dir / "files" / "album" / "b.bin");
    if (!quenvara::testing::makeLink(secret_, h.dir / "files" / "album" / "b.bin")) {
        GTEST_SKIP() << "no symbolic links here";
    }
    fs::rename(h.dir / "files" / "other", h.dir / "files" / "other-was");
    fs::create_directory_symlink(secret_.parent_path(), h.dir / "files" / "other");
    h.dir.write("secret/c.bin", kSecret);
    runToEnd();
    EXPECT_EQ(rowNamed("a.bin").first, "완료");
    EXPECT_EQ(rowNamed("b.bin").first, "오류");
    EXPECT_NE(rowNamed("b.bin").second.find("밖을 가리키는 링크"), std::string::npos)
        << rowNamed("b.bin").second;
    EXPECT_EQ(rowNamed("c.bin").first, "오류");
    EXPECT_NE(rowNamed("c.bin").second.find("링크로 바뀌어"), std::string::npos)
        << rowNamed("c.bin").second;
    EXPECT_FALSE(anythingStoredFrom(std::string(kSecret)));
}

}  // namespace
}  // namespace quenvara::uploader
