/*
 * Tests the upload and download routes of FileTransfers over an HttpServer listening on loopback.
 * The fixture installs the routes before starting the server. It also creates a page with an
 * upload widget limited to 16 bytes, on the session's queue, and records every completed upload.
 * postMultipart sends a two-part body and then settles the session, so the completion handler has
 * run before the assertions. The tests cover stored file names, query-named raw uploads, size
 * limits, which URLs are accepted, and downloads that belong to one session and are removed with
 * it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "framework/Files.hpp"
#include "framework/http/HttpServer.hpp"
#include "framework/widgets/TUniFileUpload.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "support/HttpClient.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using namespace corvane::framework;
namespace fs = std::filesystem;

namespace {

http::HttpServer::Options loopback() {
    http::HttpServer::Options options;
    options.address = "127.0.0.1";
    return options;
}

// One completion reported by onCompleted: the client's file name, the stored path and the size in
// bytes.
struct Uploaded {
    std::string name;
    std::string path;
    std::uint64_t size = 0;
};

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Counts the entries in the folder, so a refused upload can be shown to leave no file behind.
std::size_t filesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class FilesTest : public ::testing::Test {
  protected:
    FilesTest() {
        // The routes go in before start so that the first request finds them.
        transfers.install(server);
        server.start();
        base = "http://127.0.0.1:" + std::to_string(server.port());
        ts.run([&] {
            auto& page = ts.session().createRoot<TUniPage>("MainForm");
            auto& upload = page.create<TUniFileUpload>("uplArquivo");
            upload.setMaxBytes(16);
            upload.onCompleted([this](const std::string& name, const std::string& path, std::uint64_t size) {
                uploads.push_back({name, path, size});
            });
            // Tests post to this URL; the check ties it to the address the widget itself reports.
            url = uploadUrl(upload);
            EXPECT_EQ(url, upload.url()) << "the widget posts where the route listens";
        });
    }
    // Stops the server before the members it uses are destroyed.
    ~FilesTest() override { server.stop(); }

    test::HttpReply postMultipart(const std::string& url, const std::string& fileName,
                                  const std::string& content) {
        // Boundary XyZ. The first part is a plain field named "outro", so the upload that is
        // handed over has to come from the part that carries a filename.
        const std::string body =
            "--XyZ\r\nContent-Disposition: form-data; name=\"outro\"\r\n\r\nvalor\r\n"
            "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
            fileName + "\"\r\nContent-Type: text/csv\r\n\r\n" + content + "\r\n--XyZ--\r\n";
        auto reply = test::httpExchange("POST", base + url, body,
                                        {{"Content-Type", "multipart/form-data; boundary=XyZ"}});
        ts.settle();  // the completion handler runs on the session's queue
        return reply;
    }

    test::TestSession ts;
    // Declaration order matters: transfers takes ts.registry() and server takes workers, so both
    // must already be built.
    WorkerPool workers{4};
    FileTransfers transfers{ts.registry()};
    http::HttpServer server{loopback(), workers};
    std::string base;
    std::string url;  // of uplArquivo
    std::vector<Uploaded> uploads;
};

TEST_F(FilesTest, UploadIsStoredUnderOurOwnNameAndHandedOverWithoutClientFolders) {
    // A Windows-style client path; the content "a;b\r\n1;2" is 8 bytes, the size checked below.
    const auto reply = postMultipart(url, "C:\\Users\\ana\\relatório.csv", "a;b\r\n1;2");
    ASSERT_EQ(reply.status, 200) << reply.body;
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].name, "relatório.csv");
    EXPECT_EQ(uploads[0].size, 8u);
    const fs::path stored = uploads[0].path;
    EXPECT_EQ(stored.parent_path(), ts.tempFolder());
    // The stored file gets a generated name, not the client's name.
    EXPECT_EQ(stored.filename().string().find("relat"), std::string::npos) << "a name of ours";
    EXPECT_EQ(readAll(stored), "a;b\r\n1;2");
}

TEST_F(FilesTest, RawUploadTakesItsNameFromTheQueryAndNoPathFromIt) {
    // The %2F escapes decode to slashes, so "../../etc/passwd" is reduced to "passwd" and stored
    // in the session's temp folder.
    const auto reply = test::httpExchange("POST", base + url + "?name=..%2F..%2Fetc%2Fpasswd", "conteudo");
    ts.settle();
    ASSERT_EQ(reply.status, 200) << reply.body;
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].name, "passwd");
    EXPECT_EQ(fs::path(uploads[0].path).parent_path(), ts.tempFolder());
}

TEST_F(FilesTest, UploadAboveTheWidgetsLimitIsRefusedAndNothingIsKept) {
    // Exactly 16 bytes, the widget's limit, is accepted; 17 bytes below gets 413.
    EXPECT_EQ(postMultipart(url, "a.txt", std::string(16, 'x')).status, 200);
    const auto before = filesIn(ts.tempFolder());
    const auto reply = postMultipart(url, "b.txt", std::string(17, 'x'));
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(reply.body, "O arquivo excede o tamanho máximo permitido.");
    EXPECT_EQ(uploads.size(), 1u);
    EXPECT_EQ(filesIn(ts.tempFolder()), before);
}

TEST_F(FilesTest, WithoutItsOwnLimitAnUploadMayHaveTwentyMebibytes) {
    std::string unlimited;
    ts.run([&] {
        // A second upload widget with no setMaxBytes, so the default limit kDefaultUploadLimit
        // applies.
        unlimited = uploadUrl(ts.session().findByName("MainForm")->create<TUniFileUpload>("uplSemLimite"));
    });
    EXPECT_EQ(postMultipart(unlimited, "a.txt", std::string(17, 'x')).status, 200);
    // Above the 64 KiB that routes without a limit of their own take.
    EXPECT_EQ(postMultipart(unlimited, "c.bin", std::string(1u << 20, 'x')).status, 200);
    // One byte over the default limit is refused.
    EXPECT_EQ(postMultipart(unlimited, "b.bin", std::string(kDefaultUploadLimit + 1, 'x')).status, 413);
}

TEST_F(FilesTest, UploadNeedsALiveSessionAndAnEnabledUploadWidget) {
    const std::string page = ts.widget("MainForm").handle();
    const std::string sid = ts.session().id();
    const struct {
        std::string url;
        long status;
    } cases[] = {
        {"/upload/" + std::string(64, 'f') + "/" + ts.widget("uplArquivo").handle(), 404},
        {"/upload/" + sid + "/" + page, 404},
        {"/upload/" + sid + "/w999", 404},
        {"/upload/" + sid, 404},
    };
    for (const auto& c : cases) EXPECT_EQ(postMultipart(c.url, "a.txt", "x").status, c.status) << c.url;

    ts.run([&] { ts.session().findByName("uplArquivo")->setEnabled(false); });
    // A disabled widget is treated like an unknown one.
    EXPECT_EQ(postMultipart(url, "a.txt", "x").status, 404);
    // GET on an upload URL gets 405.
    EXPECT_EQ(test::httpExchange("GET", base + url).status, 405);
    EXPECT_TRUE(uploads.empty());
}

TEST_F(FilesTest, DownloadServesOnlyTheSessionsOwnFilesAndTheyGoWithTheSession) {
    // One file inside the session's temp folder and one outside it, to show which of the two are
    // deleted when the session ends.
    const fs::path generated = ts.tempFolder() / "gerado.xlsx";
    std::ofstream(generated) << "planilha";
    const fs::path kept = fs::temp_directory_path() / ("corvane-kept-" + ts.session().id());
    std::ofstream(kept) << "modelo";
    ts.run([&] {
        ts.session().sendFile(generated, "Relatório de vendas.xlsx");
        ts.session().sendFile(kept, "modelo.txt");
    });
    const auto downloads = ts.ops("download");
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[0]["filename"], "Relatório de vendas.xlsx");
    const std::string url = downloads[0]["url"];

    const auto reply = test::httpExchange("GET", base + url);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "planilha");
    // The plain filename replaces the two UTF-8 bytes of "ó" with two underscores; filename*
    // carries the exact name percent-encoded as UTF-8.
    EXPECT_EQ(reply.header("content-disposition"),
              "attachment; filename=\"Relat__rio de vendas.xlsx\"; "
              "filename*=UTF-8''Relat%C3%B3rio%20de%20vendas.xlsx");

    auto other = ts.registry().create({}, [](std::string) {});
    // The download token is the last path segment; reused under another session's id it gets 404.
    const std::string token = url.substr(url.rfind('/') + 1);
    EXPECT_EQ(test::httpExchange("GET", base + "/download/" + other->id() + "/" + token).status, 404)
        << "another session's token";
    EXPECT_EQ(test::httpExchange("GET", base + "/download/" + ts.session().id() + "/" + std::string(64, '0'))
                  .status,
              404);

    // Ending the session removes its download routes and deletes the file in its temp folder, but
    // leaves the outside file alone.
    ts.session().requestEnd("");
    ts.settle();
    EXPECT_EQ(test::httpExchange("GET", base + url).status, 404);
    EXPECT_FALSE(fs::exists(generated)) << "generated for the session";
    EXPECT_TRUE(fs::exists(kept)) << "not ours to remove";
    fs::remove(kept);
}

TEST(ClientFileName, KeepsOnlyTheLastComponent) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.txt", "a.txt"},
        {"C:\\fakepath\\a.txt", "a.txt"},
        {"/home/ana/a.txt", "a.txt"},
        {"..\\../x/y\\z.csv", "z.csv"},
        {"pasta/", ""},
    };
    // Splits on both "/" and "\", so a trailing separator leaves an empty name.
    for (const auto& [given, kept] : cases) EXPECT_EQ(clientFileName(given), kept) << given;
}

}  // namespace
